/*
 * Lists this user's running processes and reports the ones that end, through one shared
 * RunningApplications object: a /proc-backed default made on first use, or a replacement installed
 * with setShared. Observers bracket their interest with beginObserving and endObserving, and the
 * count's first and last transitions call observingChanged. The /proc version uses that to start
 * and stop a one-second poll that compares snapshots keyed by pid and start time and emits
 * applicationTerminated for each process that vanished. The in-memory version keeps a list under a
 * mutex and emits on terminate only while observed.
 */
#include "platform/RunningApplications.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace platform {

namespace {

// Set through setShared and cleared by a replacement's destructor; null means shared() returns the
// default instance.
std::atomic<RunningApplications *> replacement{nullptr};

RunningApplications *defaultInstance()
{
    // Made once and kept for the life of the process; it lives on the main
    // thread whichever thread asked first, so its poll timer runs there.
    static RunningApplications *const instance = [] {
        auto *made = new ProcRunningApplications;
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return instance;
}

// /proc files report a size of 0, so they are read up to a fixed 64 KiB bound; empty when the file
// cannot be opened.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(64 * 1024);
}

QString baseName(const QString &path)
{
    // Takes whichever separator comes last: "C:\\x\\y.exe" gives "y.exe", and a name with neither
    // comes back whole.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The fields of /proc/<pid>/stat after the name, which may itself hold
// blanks and parentheses: state is the first, start time the twentieth.
QList<QByteArray> statFields(const QByteArray &stat)
{
    // The last ')' is used because the name in parentheses may itself contain ')' or blanks.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 1).trimmed().split(' ');
}

// The real user id on the "Uid:" line of /proc/<pid>/status.
std::optional<uint> processUser(const QByteArray &status)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // Example: "Uid:\t1000\t1000\t1000\t1000" simplifies to "1000 1000 1000 1000" and the
        // first, the real user, is taken.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint uid = ids.value(0).toUInt(&ok);
        return ok ? std::optional<uint>(uid) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

RunningApplications::RunningApplications(QObject *parent)
    : QObject(parent)
{
    // Registered so a RunningApplication can travel in a QVariant or through a queued connection.
    qRegisterMetaType<platform::RunningApplication>();
}

RunningApplications::~RunningApplications()
{
    // Clears the shared replacement only when it is this object, so shared() never hands out a
    // destroyed one and another replacement is left alone.
    RunningApplications *self = this;
    replacement.compare_exchange_strong(self, nullptr);
}

void RunningApplications::beginObserving()
{
    // Only the first of any number of nested begins switches observing on.
    if (m_observers++ == 0)
        observingChanged(true);
}

void RunningApplications::endObserving()
{
    // An unbalanced extra end is ignored instead of letting the count go below zero.
    if (m_observers == 0)
        return;
    if (--m_observers == 0)
        observingChanged(false);
}

RunningApplications &RunningApplications::shared()
{
    if (RunningApplications *set = replacement.load())
        return *set;
    return *defaultInstance();
}

void RunningApplications::setShared(RunningApplications *applications) { replacement.store(applications); }

std::optional<QString> RunningApplications::bundleIdentifierFor(const QString &processName)
{
    // Two process names get fixed identifiers, the first by prefix and the second by exact name
    // with or without ".exe"; every other name gets none.
    if (processName.startsWith(QLatin1String("Ableton Live")))
        return QStringLiteral("com.ableton.live");
    if (processName == QLatin1String("Max") || processName == QLatin1String("Max.exe"))
        return QStringLiteral("com.cycling74.Max");
    return std::nullopt;
}

QString RunningApplications::displayName(const QString &processName)
{
    // Example: "Tool.EXE" becomes "Tool"; the test ignores case.
    if (processName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return processName.chopped(4);
    return processName;
}

RunningApplication RunningApplications::fromProcessName(qint64 pid, const QString &processName)
{
    RunningApplication application;
    application.pid = pid;
    application.localizedName = displayName(processName);
    application.bundleIdentifier = bundleIdentifierFor(processName);
    return application;
}

// ---- /proc ----

ProcRunningApplications::ProcRunningApplications(QObject *parent)
    : RunningApplications(parent)
{
}

std::optional<RunningApplication> ProcRunningApplications::readProcess(qint64 pid)
{
    const QString folder = QStringLiteral("/proc/") + QString::number(pid);
    // Only this user's own processes count: another user's host never reads
    // this user's folders, and their process names are not ours to act on.
    // The real user from "status" (the folder's owner turns root for a
    // process that is not dumpable).
    if (processUser(readSmallFile(folder + QStringLiteral("/status"))) != std::optional<uint>(::geteuid()))
        return std::nullopt;
    const QList<QByteArray> fields = statFields(readSmallFile(folder + QStringLiteral("/stat")));
    // A zombie (Z) or dead (X) process is left out, as is one whose stat could not be read.
    if (fields.isEmpty() || fields.first() == "Z" || fields.first() == "X")
        return std::nullopt;

    const QByteArray commandLine = readSmallFile(folder + QStringLiteral("/cmdline"));
    // The command line up to its first NUL is the program path; when there is no NUL the whole
    // text is used. An empty command line, as a kernel thread has, falls back to comm.
    QString name = baseName(QString::fromLocal8Bit(commandLine.left(commandLine.indexOf('\0'))));
    if (name.isEmpty())
        name = QString::fromLocal8Bit(readSmallFile(folder + QStringLiteral("/comm"))).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return fromProcessName(pid, name);
}

QHash<qint64, ProcRunningApplications::Seen> ProcRunningApplications::snapshot()
{
    QHash<qint64, Seen> seen;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        const auto application = readProcess(pid);
        if (!application)
            continue;
        const QList<QByteArray> fields =
            statFields(readSmallFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat")));
        // Index 19 of the fields after the name is the start time; an empty string stands in when
        // stat has fewer fields.
        seen.insert(pid, Seen{*application, fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString()});
    }
    return seen;
}

QList<RunningApplication> ProcRunningApplications::runningApplications() const
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (isNumber)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    QList<RunningApplication> applications;
    for (const qint64 pid : pids) {
        if (auto application = readProcess(pid))
            applications.append(*application);
    }
    return applications;
}

void ProcRunningApplications::observingChanged(bool observing)
{
    if (!observing) {
        if (m_poll)
            m_poll->stop();
        // Cleared so a later start takes a fresh baseline instead of reporting processes that
        // ended while nobody watched.
        m_seen.clear();
        return;
    }
    if (!m_poll) {
        // Made on first use as a child of this object, so it is deleted with it.
        m_poll = new QTimer(this);
        m_poll->setInterval(1000);
        connect(m_poll, &QTimer::timeout, this, &ProcRunningApplications::poll);
    }
    // The baseline taken now means only processes that end after observing starts are reported.
    m_seen = snapshot();
    m_poll->start();
}

void ProcRunningApplications::poll()
{
    const QHash<qint64, Seen> now = snapshot();
    QList<qint64> gone;
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it) {
        const auto still = now.constFind(it.key());
        // A pid that is still present but with another start time was reused by a new process, so
        // the old one counts as ended.
        if (still == now.cend() || still->startTime != it->startTime)
            gone.append(it.key());
    }
    std::sort(gone.begin(), gone.end());
    // m_seen takes the new snapshot before any emit, so a slot that stops or restarts observing
    // works on current state.
    const QHash<qint64, Seen> before = std::exchange(m_seen, now);
    for (const qint64 pid : gone) {
        RunningApplication application = before.value(pid).application;
        application.isTerminated = true;
        emit applicationTerminated(application);
        // A slot may end the observing; the remaining reports are then dropped.
        if (!isObserving())
            return;
    }
}

// ---- in memory ----

MemoryRunningApplications::MemoryRunningApplications(QObject *parent)
    : RunningApplications(parent)
{
}

QList<RunningApplication> MemoryRunningApplications::runningApplications() const
{
    // Locked because launch and terminate may run on other threads.
    QMutexLocker locker(&m_lock);
    return m_applications;
}

qint64 MemoryRunningApplications::launch(const QString &localizedName, const std::optional<QString> &bundleIdentifier)
{
    QMutexLocker locker(&m_lock);
    RunningApplication application;
    application.pid = m_nextPid++;
    application.localizedName = localizedName;
    application.bundleIdentifier = bundleIdentifier;
    m_applications.append(application);
    return application.pid;
}

void MemoryRunningApplications::terminate(qint64 pid)
{
    RunningApplication ended;
    {
        // The signal is emitted after the lock is released, so a slot may call
        // runningApplications() without deadlocking on the mutex.
        QMutexLocker locker(&m_lock);
        const auto it = std::find_if(m_applications.begin(), m_applications.end(),
                                     [pid](const RunningApplication &a) { return a.pid == pid; });
        if (it == m_applications.end())
            return;
        ended = *it;
        m_applications.erase(it);
    }
    ended.isTerminated = true;
    // Without observers nothing is emitted, matching the /proc version, which reports nothing
    // while unobserved.
    if (isObserving())
        emit applicationTerminated(ended);
}

} // namespace platform
