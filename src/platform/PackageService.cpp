#include "platform/PackageService.h"

#include <algorithm>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

namespace platform {

namespace {

const QString pkRootPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString pkRootInterface = QStringLiteral("org.freedesktop.PackageKit");
const QString pkTransactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");
const QString pkPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// PackageKit's enumerations, as far as they are read here.
constexpr quint64 transactionFlagNone = 0;
constexpr quint64 filterInstalled = quint64(1) << 2;
constexpr uint exitSuccess = 1;
constexpr uint exitCancelled = 3;
constexpr uint exitCancelledPriority = 9;
constexpr uint errorPackageNotFound = 8;
constexpr uint errorTransactionCancelled = 17;
constexpr uint errorNotAuthorized = 48;
constexpr uint statusWaitingForLock = 30;
// "Percentage" is 101 while the service does not know it.
constexpr uint percentageUnknown = 101;

} // namespace

QString packageOutcomeKindString(PackageOutcome::Kind kind)
{
    switch (kind) {
    case PackageOutcome::Kind::succeeded:
        return QStringLiteral("succeeded");
    case PackageOutcome::Kind::refused:
        return QStringLiteral("refused");
    case PackageOutcome::Kind::cancelled:
        return QStringLiteral("cancelled");
    case PackageOutcome::Kind::failed:
        return QStringLiteral("failed");
    case PackageOutcome::Kind::timedOut:
        break;
    }
    return QStringLiteral("timedOut");
}

bool isPackageName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9+.-]+(:[a-z0-9-]+)?$"));
    return pattern.match(name).hasMatch();
}

std::optional<int> PackageProgress::status(uint status)
{
    // PackageKit's status enumeration, by the stage of the work it names.
    // Waiting, setting up, querying, refreshing and loading the cache,
    // resolving, checking signatures, test commit, waiting for the lock or
    // for authorization, scanning processes and files:
    static constexpr uint preparing[] = {1, 2, 4, 5, 7, 13, 14, 15, 17, 27, 30, 31, 32, 33, 34};
    // downloading packages and repository data:
    static constexpr uint downloading[] = {8, 20, 21, 22, 23, 24, 25};
    // removing, installing, updating, cleaning up, committing, repackaging,
    // scanning applications, listing packages, copying files, running hooks.
    static constexpr uint changing[] = {6, 9, 10, 11, 12, 16, 26, 28, 29, 35, 36};
    const auto in = [status](const auto &list) {
        return std::find(std::begin(list), std::end(list), status) != std::end(list);
    };
    Stage stage = Stage::unnamed;
    if (in(preparing))
        stage = Stage::preparing;
    else if (in(downloading))
        stage = Stage::downloading;
    else if (in(changing))
        stage = Stage::changing;
    // Running, finished, unknown: no stage of their own. Stages go forward
    // only: the cache read again before a download belongs to the download.
    if (int(stage) <= int(m_stage))
        return std::nullopt;
    m_stage = stage;
    // The stages before this one are done.
    return show(span().first);
}

std::optional<int> PackageProgress::percentage(uint percentage)
{
    if (percentage == percentageUnknown || percentage > 100)
        return std::nullopt;
    const auto [from, to] = span();
    return show(from + (to - from) * (percentage / 100.0));
}

std::pair<double, double> PackageProgress::span() const
{
    switch (m_stage) {
    case Stage::unnamed:
        break;
    case Stage::preparing:
        return {0, 20};
    case Stage::downloading:
        return {20, 40};
    case Stage::changing:
        return {40, 100};
    }
    return {0, 100};
}

std::optional<int> PackageProgress::show(double figure)
{
    const int value = std::clamp(int(figure), 0, 100);
    if (value <= m_shown)
        return std::nullopt;
    m_shown = value;
    return value;
}

PackageId PackageId::parse(const QString &id)
{
    const QStringList parts = id.split(QLatin1Char(';'));
    PackageId parsed;
    parsed.name = parts.value(0);
    parsed.version = parts.value(1);
    parsed.arch = parts.value(2);
    parsed.data = parts.value(3);
    return parsed;
}

void PackageJob::finish(PackageOutcome outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    m_outcome = std::move(outcome);
    emit finished(m_outcome);
    deleteLater();
}

PackageKitService::PackageKitService(QObject *parent)
    : PackageKitService(QDBusConnection::systemBus(), QString::fromLatin1(defaultServiceName), parent)
{
}

PackageKitService::PackageKitService(const QDBusConnection &bus, const QString &serviceName, QObject *parent)
    : PackageService(parent)
    , m_bus(bus)
    , m_serviceName(serviceName)
{
    qRegisterMetaType<platform::PackageOutcome>();
}

bool PackageKitService::isAvailable() const
{
    if (!m_bus.isConnected())
        return false;
    QDBusConnectionInterface *bus = m_bus.interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(m_serviceName).value())
        return true;
    const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(m_serviceName);
}

PackageJob *PackageKitService::installFile(const QString &path)
{
    return new PackageKitJob(m_bus, m_serviceName, PackageKitJob::Request::installFile, path, idleTimeoutMs, this);
}

PackageJob *PackageKitService::searchOwner(const QString &path)
{
    return new PackageKitJob(m_bus, m_serviceName, PackageKitJob::Request::searchOwner, path, idleTimeoutMs, this);
}

PackageJob *PackageKitService::removePackage(const QString &packageId)
{
    return new PackageKitJob(m_bus, m_serviceName, PackageKitJob::Request::removePackage, packageId, idleTimeoutMs,
                             this);
}

PackageKitJob::PackageKitJob(const QDBusConnection &bus, const QString &serviceName, Request request, QString argument,
                             int idleTimeoutMs, QObject *parent)
    : PackageJob(parent)
    , m_bus(bus)
    , m_serviceName(serviceName)
    , m_request(request)
    , m_argument(std::move(argument))
{
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(idleTimeoutMs);
    connect(m_idle, &QTimer::timeout, this, [this] {
        // Ask the service to drop it too, so nothing goes on behind the row.
        if (!m_path.isEmpty())
            m_bus.asyncCall(QDBusMessage::createMethodCall(m_serviceName, m_path, pkTransactionInterface,
                                                           QStringLiteral("Cancel")));
        end(PackageOutcome::Kind::timedOut,
            QStringLiteral("The package service did not answer for %1 s.").arg(m_idle->interval() / 1000.0));
    });
    m_vanished = new QDBusServiceWatcher(m_serviceName, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_vanished, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        end(PackageOutcome::Kind::failed, QStringLiteral("The package service stopped before it finished."));
    });
    // Started on the next turn of the event loop: the caller connects first.
    QTimer::singleShot(0, this, &PackageKitJob::start);
}

void PackageKitJob::start()
{
    if (isFinished())
        return;
    if (m_cancelRequested) {
        end(PackageOutcome::Kind::cancelled, QStringLiteral("Cancelled."));
        return;
    }
    if (!m_bus.isConnected()) {
        end(PackageOutcome::Kind::failed, QStringLiteral("The system bus is not reachable."));
        return;
    }
    m_idle->start();
    const QDBusMessage create =
        QDBusMessage::createMethodCall(m_serviceName, pkRootPath, pkRootInterface, QStringLiteral("CreateTransaction"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(create, m_idle->interval()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PackageKitJob::transactionCreated);
}

void PackageKitJob::transactionCreated(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    if (isFinished())
        return;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        end(PackageOutcome::Kind::failed, reply.error().message());
        return;
    }
    m_path = reply.value().path();
    heard();
    const auto listen = [this](const QString &interface, const char *name, const char *slot) {
        return m_bus.connect(m_serviceName, m_path, interface, QString::fromLatin1(name), this, slot);
    };
    const bool listening = listen(pkTransactionInterface, "ErrorCode", SLOT(onErrorCode(uint, QString)))
        && listen(pkTransactionInterface, "Finished", SLOT(onFinished(uint, uint)))
        && listen(pkTransactionInterface, "Destroy", SLOT(onDestroy()))
        && listen(pkTransactionInterface, "Package", SLOT(onPackage(uint, QString, QString)))
        && listen(pkTransactionInterface, "Files", SLOT(onFiles(QString, QStringList)))
        && listen(pkPropertiesInterface, "PropertiesChanged", SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    if (!listening) {
        end(PackageOutcome::Kind::failed, QStringLiteral("The package service's answers could not be followed."));
        return;
    }
    if (m_cancelRequested) {
        // Nothing was asked of the transaction yet.
        end(PackageOutcome::Kind::cancelled, QStringLiteral("Cancelled."));
        return;
    }
    callMethod();
}

void PackageKitJob::callMethod()
{
    const bool changesSystem = m_request != Request::searchOwner;
    if (changesSystem) {
        // Interactive: the service may ask the user to authorize it.
        QDBusMessage hints =
            QDBusMessage::createMethodCall(m_serviceName, m_path, pkTransactionInterface, QStringLiteral("SetHints"));
        hints << QStringList{QStringLiteral("interactive=true"),
                             QStringLiteral("locale=") + QLocale::system().name() + QStringLiteral(".UTF-8")};
        m_bus.asyncCall(hints);
    }
    QDBusMessage call;
    switch (m_request) {
    case Request::installFile:
        // Without "only trusted": a local package carries no repository
        // signature. Its bytes were checked against the published SHA-256
        // before it got here, and the service asks the user to authorize
        // installing an unsigned package.
        call = QDBusMessage::createMethodCall(m_serviceName, m_path, pkTransactionInterface, QStringLiteral("InstallFiles"));
        call << QVariant::fromValue(transactionFlagNone) << QStringList{m_argument};
        break;
    case Request::searchOwner:
        if (m_confirming) {
            call = QDBusMessage::createMethodCall(m_serviceName, m_path, pkTransactionInterface, QStringLiteral("GetFiles"));
            call << m_candidates;
            break;
        }
        call = QDBusMessage::createMethodCall(m_serviceName, m_path, pkTransactionInterface, QStringLiteral("SearchFiles"));
        call << QVariant::fromValue(filterInstalled) << QStringList{m_argument};
        break;
    case Request::removePackage:
        // Neither what depends on it nor what it pulled in goes with it.
        call = QDBusMessage::createMethodCall(m_serviceName, m_path, pkTransactionInterface,
                                              QStringLiteral("RemovePackages"));
        call << QVariant::fromValue(transactionFlagNone) << QStringList{m_argument} << false << false;
        break;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_idle->interval()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (reply.isError() && !isFinished())
            end(PackageOutcome::Kind::failed, reply.error().message());
    });
}

void PackageKitJob::cancel()
{
    if (isFinished() || m_cancelRequested)
        return;
    m_cancelRequested = true;
    if (m_path.isEmpty())
        return; // start() or transactionCreated() ends it
    // The service answers with Finished(cancelled), or goes on when the work
    // can no longer be stopped.
    m_bus.asyncCall(QDBusMessage::createMethodCall(m_serviceName, m_path, pkTransactionInterface, QStringLiteral("Cancel")));
}

bool PackageKitJob::fromCurrentTransaction() const
{
    return !calledFromDBus() || (!m_path.isEmpty() && message().path() == m_path);
}

void PackageKitJob::heard()
{
    if (!isFinished())
        m_idle->start();
}

void PackageKitJob::onErrorCode(uint code, const QString &details)
{
    if (!fromCurrentTransaction())
        return;
    heard();
    m_errorCode = code;
    m_errorDetails = details.trimmed();
}

void PackageKitJob::onPackage(uint, const QString &packageId, const QString &)
{
    if (!fromCurrentTransaction())
        return;
    heard();
    if (!m_confirming && !m_packageIds.contains(packageId))
        m_packageIds.append(packageId);
}

void PackageKitJob::onFiles(const QString &packageId, const QStringList &files)
{
    if (!fromCurrentTransaction())
        return;
    heard();
    if (!m_confirming || !m_candidates.contains(packageId) || m_packageIds.contains(packageId))
        return;
    const auto bare = [](QString path) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    };
    const QString wanted = bare(m_argument);
    if (std::any_of(files.begin(), files.end(), [&](const QString &file) { return bare(file) == wanted; }))
        m_packageIds.append(packageId);
}

void PackageKitJob::onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (!fromCurrentTransaction())
        return;
    heard();
    if (interface != pkTransactionInterface)
        return;
    // A stage named in the same message comes before its figure.
    std::optional<int> figure;
    const auto status = changed.constFind(QStringLiteral("Status"));
    if (status != changed.constEnd()) {
        if (status->toUInt() == statusWaitingForLock)
            m_waitedForLock = true;
        figure = m_progress.status(status->toUInt());
    }
    const auto percentage = changed.constFind(QStringLiteral("Percentage"));
    if (percentage != changed.constEnd()) {
        if (const auto risen = m_progress.percentage(percentage->toUInt()))
            figure = risen;
    }
    if (figure)
        emit progressChanged(*figure);
}

void PackageKitJob::onFinished(uint exit, uint)
{
    if (!fromCurrentTransaction())
        return;
    if (isFinished())
        return;
    if (exit == exitSuccess) {
        if (m_request == Request::searchOwner && !m_confirming && !m_packageIds.isEmpty()) {
            // The search is done; its transaction is over. A second one asks
            // the named packages for their files.
            disconnectSignals();
            m_path.clear();
            m_confirming = true;
            m_candidates = m_packageIds;
            m_packageIds.clear();
            start();
            return;
        }
        end(PackageOutcome::Kind::succeeded, QString());
        return;
    }
    if (exit == exitCancelled || exit == exitCancelledPriority || m_errorCode == errorTransactionCancelled) {
        end(PackageOutcome::Kind::cancelled, m_errorDetails.isEmpty() ? QStringLiteral("Cancelled.") : m_errorDetails);
        return;
    }
    if (m_request == Request::installFile && m_waitedForLock && m_errorCode == errorPackageNotFound
        && m_lockRetries < maxLockRetries && QFileInfo(m_argument).isFile()) {
        // PackageKit's apt backend forgets the package file it was given
        // when it has to wait for dpkg's lock (another package manager at
        // work), and then cannot find the package it was asked to install.
        // The file is still there: asked again, now that the lock was free
        // a moment ago, it installs. Should the lock be held for longer
        // than the service waits, it says so itself.
        ++m_lockRetries;
        disconnectSignals();
        m_path.clear();
        m_waitedForLock = false;
        m_errorCode = 0;
        m_errorDetails.clear();
        m_packageIds.clear();
        start();
        return;
    }
    if (m_errorCode == errorNotAuthorized) {
        end(PackageOutcome::Kind::refused,
            m_errorDetails.isEmpty() ? QStringLiteral("Not authorized.") : m_errorDetails);
        return;
    }
    end(PackageOutcome::Kind::failed, m_errorDetails.isEmpty()
                                          ? QStringLiteral("The package service failed (exit %1).").arg(exit)
                                          : m_errorDetails);
}

void PackageKitJob::onDestroy()
{
    if (!fromCurrentTransaction())
        return;
    // Destroy before Finished: the transaction went away without a result.
    end(PackageOutcome::Kind::failed, QStringLiteral("The package service dropped the request without a result."));
}

void PackageKitJob::disconnectSignals()
{
    if (m_path.isEmpty())
        return;
    const auto forget = [this](const QString &interface, const char *name, const char *slot) {
        m_bus.disconnect(m_serviceName, m_path, interface, QString::fromLatin1(name), this, slot);
    };
    forget(pkTransactionInterface, "ErrorCode", SLOT(onErrorCode(uint, QString)));
    forget(pkTransactionInterface, "Finished", SLOT(onFinished(uint, uint)));
    forget(pkTransactionInterface, "Destroy", SLOT(onDestroy()));
    forget(pkTransactionInterface, "Package", SLOT(onPackage(uint, QString, QString)));
    forget(pkTransactionInterface, "Files", SLOT(onFiles(QString, QStringList)));
    forget(pkPropertiesInterface, "PropertiesChanged", SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void PackageKitJob::end(PackageOutcome::Kind kind, const QString &message)
{
    if (isFinished())
        return;
    m_idle->stop();
    disconnectSignals();
    PackageOutcome outcome;
    outcome.kind = kind;
    outcome.message = message;
    outcome.errorCode = m_errorCode;
    outcome.packageIds = m_packageIds;
    finish(std::move(outcome));
}

} // namespace platform
