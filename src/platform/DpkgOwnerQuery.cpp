#include "platform/DpkgOwnerQuery.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QTimer>

#include "platform/PackageService.h"

namespace platform {

namespace {

// dpkg reads the argument as a pattern: "*", "?" and "[" are wildcards
// unless escaped with a backslash.
QString dpkgPattern(const QString &path)
{
    QString pattern;
    for (const QChar c : path) {
        if (c == u'\\' || c == u'*' || c == u'?' || c == u'[' || c == u']')
            pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

// Found on PATH as the system's own search finds a program: the first
// executable file of the name. Only when there is no file of the name at
// all is there no dpkg, and so none of its packages (`present` false); one
// that cannot be run (its rights) leaves the owner unknown.
QString findDpkgQuery(bool *present)
{
    const QString program = QStringLiteral("dpkg-query");
    *present = false;
    QString searched = qEnvironmentVariable("PATH");
    if (searched.isEmpty())
        searched = QStringLiteral("/bin:/usr/bin"); // the C library's own default
    for (const QString &folder : searched.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo candidate(QDir(folder).filePath(program));
        if (!candidate.exists())
            continue;
        *present = true;
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return {};
}

QStringList dpkgArguments(const QString &path)
{
    return {QStringLiteral("-S"), QStringLiteral("--"), dpkgPattern(path)};
}

// What a dpkg-query that ran to its end said.
DpkgOwner readDpkgAnswer(const QString &path, QProcess::ExitStatus status, int exitCode, const QByteArray &output)
{
    // Killed by a signal: nothing is known.
    if (status != QProcess::NormalExit)
        return {};
    // 1: no package owns a path matching the pattern.
    if (exitCode == 1)
        return {true, {}};
    if (exitCode != 0)
        return {};
    // "pkg[, pkg…]: /path" per line; the line that names exactly this path.
    const QString suffix = QStringLiteral(": ") + path;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        if (!line.endsWith(suffix))
            continue;
        const QString owner = line.left(line.size() - suffix.size()).split(QStringLiteral(", ")).value(0).trimmed();
        if (isPackageName(owner))
            return {true, owner};
    }
    return {true, {}};
}

} // namespace

DpkgOwner dpkgOwnerOf(const QString &path, int timeoutMs)
{
    bool present = false;
    const QString found = findDpkgQuery(&present);
    if (found.isEmpty())
        return present ? DpkgOwner{} : DpkgOwner{true, {}};
    QProcess query;
    query.setProgram(found);
    query.setArguments(dpkgArguments(path));
    query.setStandardInputFile(QProcess::nullDevice());
    query.start();
    if (!query.waitForStarted(timeoutMs))
        return {};
    if (!query.waitForFinished(timeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    return readDpkgAnswer(path, query.exitStatus(), query.exitCode(), query.readAllStandardOutput());
}

DpkgOwnerQuery::DpkgOwnerQuery(const QString &path, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_promise(std::make_unique<QPromise<DpkgOwner>>())
{
    m_promise->start();
    bool present = false;
    const QString found = findDpkgQuery(&present);
    if (found.isEmpty()) {
        answer(present ? DpkgOwner{} : DpkgOwner{true, {}});
        return;
    }
    m_process = new QProcess(this);
    m_process->setProgram(found);
    m_process->setArguments(dpkgArguments(path));
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Its complaints are not read; they would only fill a buffer.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &DpkgOwnerQuery::processFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a start that failed ends the query here; a crash or a kill
        // also reports finished().
        if (error == QProcess::FailedToStart)
            answer({});
    });
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] {
        if (m_answered)
            return;
        answer({});
        m_process->kill();
    });
    m_limit->start(timeoutMs);
    m_process->start();
}

DpkgOwnerQuery::~DpkgOwnerQuery()
{
    // Nobody waits for dpkg once the query is gone: the process is killed
    // (QProcess's own destructor), and whoever awaits hears "could not tell".
    answer({});
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->kill();
    }
}

QFuture<DpkgOwner> DpkgOwnerQuery::future() const
{
    return m_promise->future();
}

void DpkgOwnerQuery::processFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_answered)
        return;
    answer(readDpkgAnswer(m_path, status, exitCode, m_process->readAllStandardOutput()));
}

void DpkgOwnerQuery::answer(const DpkgOwner &owner)
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_limit)
        m_limit->stop();
    m_promise->addResult(owner);
    m_promise->finish();
}

} // namespace platform
