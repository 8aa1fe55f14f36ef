#include "platform/PackageService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLocale>
#include <QProcess>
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
constexpr uint errorTransactionCancelled = 17;
constexpr uint errorNotAuthorized = 48;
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

std::optional<QString> dpkgOwnerOf(const QString &path, int timeoutMs)
{
    QProcess query;
    query.setProgram(QStringLiteral("dpkg-query"));
    query.setArguments({QStringLiteral("-S"), QStringLiteral("--"), path});
    query.setStandardInputFile(QProcess::nullDevice());
    query.start();
    if (!query.waitForFinished(timeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    // "pkg[, pkg…]: /path" per line; the line that names exactly this path.
    const QString suffix = QStringLiteral(": ") + path;
    for (const QString &line : QString::fromUtf8(query.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.endsWith(suffix))
            continue;
        const QString owner = line.left(line.size() - suffix.size()).split(QStringLiteral(", ")).value(0).trimmed();
        if (isPackageName(owner))
            return owner;
    }
    return std::nullopt;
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

void PackageKitJob::heard()
{
    if (!isFinished())
        m_idle->start();
}

void PackageKitJob::onErrorCode(uint code, const QString &details)
{
    heard();
    m_errorCode = code;
    m_errorDetails = details.trimmed();
}

void PackageKitJob::onPackage(uint, const QString &packageId, const QString &)
{
    heard();
    if (!m_packageIds.contains(packageId))
        m_packageIds.append(packageId);
}

void PackageKitJob::onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    heard();
    if (interface != pkTransactionInterface)
        return;
    const auto percentage = changed.constFind(QStringLiteral("Percentage"));
    if (percentage == changed.constEnd())
        return;
    const uint value = percentage->toUInt();
    if (value != percentageUnknown && value <= 100)
        emit progressChanged(int(value));
}

void PackageKitJob::onFinished(uint exit, uint)
{
    if (isFinished())
        return;
    if (exit == exitSuccess) {
        end(PackageOutcome::Kind::succeeded, QString());
        return;
    }
    if (exit == exitCancelled || exit == exitCancelledPriority || m_errorCode == errorTransactionCancelled) {
        end(PackageOutcome::Kind::cancelled, m_errorDetails.isEmpty() ? QStringLiteral("Cancelled.") : m_errorDetails);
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
