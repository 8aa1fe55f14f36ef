#include "platform/InstallerLauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace platform {

InstallerLauncher::Opened DesktopInstallerLauncher::open(const QString &path)
{
    Opened opened;
    if (QProcess::startDetached(opener, {path})) {
        opened.accepted = true;
        return opened;
    }
    opened.firstAttemptError = QStringLiteral("%1 could not be started").arg(opener);
    opened.accepted = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
        return opened;
    }
    m_children.append(child);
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
