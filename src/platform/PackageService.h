#pragma once

#include <optional>
#include <utility>

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "platform/DpkgOwnerQuery.h"

class QTimer;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace platform {

// How one request to the system's package service ended.
struct PackageOutcome
{
    enum class Kind {
        succeeded,
        // The user (or the policy) did not authorize it.
        refused,
        // Cancelled on request.
        cancelled,
        // The service reported a failure, dropped the request or left the bus.
        failed,
        // Nothing came from the service for too long.
        timedOut,
    };

    Kind kind = Kind::failed;
    // The service's own words on failure (or ours when it gave none).
    QString message;
    // The service's code for the failure, 0 when none was reported.
    uint errorCode = 0;
    // The packages the service named while working ("name;version;arch;data"):
    // for a search, the packages that own the file.
    QStringList packageIds;

    bool succeeded() const { return kind == Kind::succeeded; }
};

QString packageOutcomeKindString(PackageOutcome::Kind kind); // "succeeded", "refused", …

// The parts of a package id "name;version;arch;data".
struct PackageId
{
    QString name;
    QString version;
    QString arch;
    QString data;

    static PackageId parse(const QString &id);
};

// Whether `name` is a Debian package name (optionally with ":arch"): only
// such a name is ever put into a command shown to the user.
bool isPackageName(const QString &name);

// One figure for a whole transaction, 0…100, that only rises. PackageKit's
// "Percentage" starts again at each stage of a transaction (loading its
// cache, downloading, unpacking), so passed through it runs 0 → 100 → 0 →
// 40 → 80. Each kind of stage that "Status" names takes its own span of the
// whole, in the order a transaction goes through them; a service that names
// no stage gives its figure as it is. Never a step back.
class PackageProgress
{
public:
    // Each returns the new figure when it rose.
    std::optional<int> status(uint status);
    std::optional<int> percentage(uint percentage);

private:
    enum class Stage { unnamed, preparing, downloading, changing };
    // The part of the whole the current stage fills.
    std::pair<double, double> span() const;
    std::optional<int> show(double figure);

    Stage m_stage = Stage::unnamed;
    int m_shown = -1;
};

// One request in flight. It always ends with finished() exactly once, never
// before the caller had the chance to connect (at the earliest on the next
// turn of the event loop), and deletes itself afterwards.
class PackageJob : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Asks the service to stop; the job then ends as cancelled, or as the
    // service decides when the work can no longer be stopped.
    virtual void cancel() = 0;
    bool isFinished() const { return m_finished; }
    const PackageOutcome &outcome() const { return m_outcome; }

signals:
    // How far the whole request is, 0…100, when the service knows: it
    // only rises (see PackageProgress).
    void progressChanged(int percent);
    void finished(const platform::PackageOutcome &outcome);

protected:
    void finish(PackageOutcome outcome);

private:
    bool m_finished = false;
    PackageOutcome m_outcome;
};

// The system's package service: installs a local package file, tells which
// installed package owns a file, removes a package.
class PackageService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The service is on the bus, or the bus starts it on demand.
    virtual bool isAvailable() const = 0;
    virtual PackageJob *installFile(const QString &path) = 0;
    // The installed packages that own `path` (a file or a bundle's folder):
    // only packages whose own file list holds exactly this path.
    virtual PackageJob *searchOwner(const QString &path) = 0;
    virtual PackageJob *removePackage(const QString &packageId) = 0;
};

// PackageKit on the system bus, the service GNOME Software and Discover use.
// Each request is one transaction: created, given its method, followed
// through its signals until Finished. Authorization is asked by the service
// itself through polkit.
class PackageKitService final : public PackageService
{
    Q_OBJECT

public:
    static constexpr const char *defaultServiceName = "org.freedesktop.PackageKit";
    // A transaction that sends nothing for this long ends as timed out. It
    // also covers the user's time in the authorization dialog, so it is long.
    static constexpr int defaultIdleTimeoutMs = 5 * 60 * 1000;

    explicit PackageKitService(QObject *parent = nullptr);
    // Another bus or name (tests: a stand-in service on a private bus).
    PackageKitService(const QDBusConnection &bus, const QString &serviceName, QObject *parent = nullptr);

    bool isAvailable() const override;
    PackageJob *installFile(const QString &path) override;
    PackageJob *searchOwner(const QString &path) override;
    PackageJob *removePackage(const QString &packageId) override;

    int idleTimeoutMs = defaultIdleTimeoutMs;

private:
    QDBusConnection m_bus;
    QString m_serviceName;
};

// The transaction of one PackageKit request.
class PackageKitJob final : public PackageJob, protected QDBusContext
{
    Q_OBJECT

public:
    enum class Request { installFile, searchOwner, removePackage };

    PackageKitJob(const QDBusConnection &bus, const QString &serviceName, Request request, QString argument,
                  int idleTimeoutMs, QObject *parent);
    void cancel() override;

private slots:
    void onErrorCode(uint code, const QString &details);
    void onFinished(uint exit, uint runtime);
    void onDestroy();
    void onPackage(uint info, const QString &packageId, const QString &summary);
    void onFiles(const QString &packageId, const QStringList &files);
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void start();
    void transactionCreated(QDBusPendingCallWatcher *watcher);
    void callMethod();
    void end(PackageOutcome::Kind kind, const QString &message);
    void heard();
    void disconnectSignals();
    // Whether the signal being handled comes from the transaction followed
    // now: one already under way when the search moved on to a second
    // transaction may still arrive.
    bool fromCurrentTransaction() const;

    QDBusConnection m_bus;
    QString m_serviceName;
    Request m_request;
    QString m_argument;
    QString m_path;
    QTimer *m_idle = nullptr;
    QDBusServiceWatcher *m_vanished = nullptr;
    bool m_cancelRequested = false;
    uint m_errorCode = 0;
    QString m_errorDetails;
    QStringList m_packageIds;
    PackageProgress m_progress;
    // installFile: the service said it waits for the package manager's
    // lock; a package then "not found" is asked for again, a few times.
    static constexpr int maxLockRetries = 3;
    bool m_waitedForLock = false;
    int m_lockRetries = 0;
    // searchOwner: the service's search reads the path as a pattern, so the
    // packages it names are then asked for their file lists; only those
    // that list the path itself are kept.
    bool m_confirming = false;
    QStringList m_candidates;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::PackageOutcome)
