#include "platform/InstallerLauncher.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace platform {

DesktopInstallerLauncher::~DesktopInstallerLauncher()
{
    // An opener still running is the desktop's installer at work: it is left
    // to finish on its own.
    for (QProcess *child : std::as_const(m_openers)) {
        child->disconnect(this);
        child->setParent(nullptr);
    }
}

InstallerLauncher::Opened DesktopInstallerLauncher::open(const QString &path)
{
    Opened opened;
    auto *child = new QProcess(this);
    child->setProgram(opener);
    child->setArguments({path});
    child->setStandardInputFile(QProcess::nullDevice());
    child->setStandardOutputFile(QProcess::nullDevice());
    child->setStandardErrorFile(QProcess::nullDevice());
    child->start();
    if (!child->waitForStarted(5000)) {
        opened.firstAttemptError = QStringLiteral("%1 could not be started: %2").arg(opener, child->errorString());
        delete child;
        emit openSettled(path, false, *opened.firstAttemptError);
        return opened;
    }
    opened.accepted = true;
    m_openers.append(child);
    // The opener is handed back as the installer: the install watch stays
    // open while it runs (a desktop whose opener waits for its installer
    // keeps the row INSTALLING until that closes) and settles when it ends.
    auto app = std::make_shared<RunningInstaller>(child->processId(), QFileInfo(opener).fileName());
    opened.application = app;
    auto settled = std::make_shared<bool>(false);
    connect(child, &QProcess::finished, this, [this, child, path, settled, app](int code, QProcess::ExitStatus status) {
        m_openers.removeAll(child);
        child->deleteLater();
        app->markTerminated(status == QProcess::NormalExit && code == 0);
        // The outcome first: a package no application took closes the watch
        // with its own message before the exit would settle it.
        if (!*settled) {
            *settled = true;
            if (status == QProcess::NormalExit && code == 0)
                emit openSettled(path, true, QStringLiteral("%1 exited with status 0").arg(opener));
            else if (status != QProcess::NormalExit)
                emit openSettled(path, false, QStringLiteral("%1 crashed").arg(opener));
            else
                emit openSettled(path, false, QStringLiteral("%1 exited with status %2").arg(opener).arg(code));
        }
        emit applicationTerminated(app->pid());
    });
    // Timed on the launcher, not the child: the child outlives a launcher that
    // goes (it is the desktop's installer at work), the signal does not.
    QTimer::singleShot(settleDelayMs, this, [this, path, settled] {
        if (*settled)
            return;
        *settled = true;
        emit openSettled(path, true, QStringLiteral("%1 still running: the installer is open").arg(opener));
    });
    return opened;
}

CommandInstallerLauncher::CommandInstallerLauncher(QString program, QStringList arguments, QObject *parent)
    : InstallerLauncher(parent)
    , m_program(std::move(program))
    , m_arguments(std::move(arguments))
{
}

CommandInstallerLauncher::~CommandInstallerLauncher()
{
    for (QProcess *child : std::as_const(m_children)) {
        child->disconnect(this);
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(2000);
        }
        delete child;
    }
}

InstallerLauncher::Opened CommandInstallerLauncher::open(const QString &path)
{
    Opened opened;
    auto *child = new QProcess();
    child->setProgram(m_program);
    child->setArguments(m_arguments + QStringList{path});
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    child->start();
    if (!child->waitForStarted(5000)) {
        opened.firstAttemptError = child->errorString();
        delete child;
        emit openSettled(path, false, *opened.firstAttemptError);
        return opened;
    }
    m_children.append(child);
    emit openSettled(path, true, QStringLiteral("%1 started").arg(QFileInfo(m_program).fileName()));
    auto app = std::make_shared<RunningInstaller>(child->processId(), QFileInfo(m_program).fileName());
    opened.accepted = true;
    opened.application = app;
    connect(child, &QProcess::finished, this, [this, child, app] {
        app->markTerminated();
        m_children.removeAll(child);
        child->deleteLater();
        emit applicationTerminated(app->pid());
    });
    return opened;
}

} // namespace platform
