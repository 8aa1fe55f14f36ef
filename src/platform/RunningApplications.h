#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>

class QTimer;

namespace platform {

// One running application as the desktop would list it.
struct RunningApplication
{
    qint64 pid = 0;
    // What a person calls it: the process name without a trailing ".exe".
    QString localizedName;
    // A reverse-domain identifier for the applications we know by name (see
    // RunningApplications::bundleIdentifierFor); none for every other one.
    std::optional<QString> bundleIdentifier;
    bool isTerminated = false;

    bool operator==(const RunningApplication &) const = default;
};

// The applications this user runs on this computer, and word when one of
// them quits.
//
// The list may be read from any thread. Terminations are reported on the
// main thread, and only while at least one observation is held
// (beginObserving / endObserving, counted).
class RunningApplications : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningApplications)

public:
    explicit RunningApplications(QObject *parent = nullptr);
    ~RunningApplications() override;

    // In the order the system lists them (by process id).
    virtual QList<RunningApplication> runningApplications() const = 0;

    void beginObserving();
    void endObserving();
    bool isObserving() const { return m_observers > 0; }

    // The instance the application uses: the /proc reader unless a test put
    // another one in place. Never null.
    static RunningApplications &shared();
    // Replaces the shared instance (nullptr restores the /proc reader). The
    // caller keeps ownership and restores the default before deleting it.
    static void setShared(RunningApplications *applications);

    // The name table: names beginning "Ableton Live" are Live, "Max" and
    // "Max.exe" are Max (Live and Max reach Linux through a compatibility
    // layer, so their processes carry Windows names).
    static std::optional<QString> bundleIdentifierFor(const QString &processName);
    // The process name without a trailing ".exe".
    static QString displayName(const QString &processName);
    static RunningApplication fromProcessName(qint64 pid, const QString &processName);

signals:
    void applicationTerminated(const platform::RunningApplication &application);

protected:
    // Called on the main thread when the first observation begins (true) and
    // when the last one ends (false).
    virtual void observingChanged(bool observing) { Q_UNUSED(observing); }

private:
    int m_observers = 0;
};

// The real list, read from /proc: only this user's processes (another
// user's are neither listed nor watched). A process's name is the base name of its
// argv[0] (either kind of slash, as a compatibility layer passes Windows
// paths), else its "comm". Zombies count as terminated and are left out.
// Terminations are found by reading /proc once a second while observed.
class ProcRunningApplications final : public RunningApplications
{
    Q_OBJECT

public:
    explicit ProcRunningApplications(QObject *parent = nullptr);

    QList<RunningApplication> runningApplications() const override;

    // Reads one process; nothing when it is gone, a zombie or another
    // user's.
    static std::optional<RunningApplication> readProcess(qint64 pid);

protected:
    void observingChanged(bool observing) override;

private:
    struct Seen
    {
        RunningApplication application;
        QString startTime; // tells a reused process id from the process seen before
    };
    static QHash<qint64, Seen> snapshot();
    void poll();

    QTimer *m_poll = nullptr;
    QHash<qint64, Seen> m_seen;
};

// A list a test writes: applications are launched and terminated by hand.
// terminate() reports the termination at once while observed.
class MemoryRunningApplications final : public RunningApplications
{
    Q_OBJECT

public:
    explicit MemoryRunningApplications(QObject *parent = nullptr);

    QList<RunningApplication> runningApplications() const override;

    // Adds a running application at the end of the list; returns its pid.
    qint64 launch(const QString &localizedName, const std::optional<QString> &bundleIdentifier);
    // Takes it out of the list and reports it terminated.
    void terminate(qint64 pid);

private:
    mutable QMutex m_lock;
    QList<RunningApplication> m_applications;
    qint64 m_nextPid = 1000;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::RunningApplication)
