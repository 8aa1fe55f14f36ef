#include "update/HubUpdateChecker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/AppConfiguration.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/SemanticVersion.h"
#include "downloads/DownloadService.h"
#include "downloads/ResumableDownloadTaskRunner.h"
#include "core/PackageSignature.h"
#include "core/SafeZipExtractor.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "core/HubWorker.h"
#include "core/HubUpdateVerification.h"

namespace {

// Removes what stands at `path`: a symbolic link as the link alone (never
// the folder it points to), a folder with everything in it (links inside
// are removed as links too), anything else as a file. False when something
// stayed.
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    if (info.isDir())
        return QDir(path).removeRecursively();
    if (info.exists())
        return QFile::remove(path);
    return true;
}

const QString remindKey = QStringLiteral("HubUpdateRemindAfter");
const QString productName = QStringLiteral("Kimbet Hub");

void logLine(const QString &text) { HubFileLog::append(QStringLiteral("[SelfUpdate] ") + text); }

std::optional<QString> installedVersion()
{
    return HubBootStamp::string(QStringLiteral("CFBundleShortVersionString"));
}

// The relaunch helper: waits for the old process ("$1"), then starts the new
// executable ("$2"). Nothing from outside is ever part of the script text.
const char relaunchScript[] = "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done\n"
                              "/bin/sleep 0.5\n"
                              "exec \"$2\"\n";

// The user-facing sentence of an attempt's error.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DownloadHTTPError &e) {
        return QStringLiteral("HTTP ") + QString::number(e.statusCode());
    } catch (const HubUpdateVerification::Failure &e) {
        return e.description();
    } catch (const HubUpdateInstallError &e) {
        return e.description();
    } catch (const DownloadFileError &e) {
        return e.description();
    } catch (const APIError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("The update failed.");
}

} // namespace

HubUpdateInstallError::HubUpdateInstallError(int status, QString detail)
    : m_status(status)
    , m_detail(std::move(detail))
    , m_utf8(description().toUtf8())
{
}

QString HubUpdateInstallError::description() const
{
    if (!m_detail.isEmpty())
        return m_detail;
    return QStringLiteral("The installer could not finish (code ") + QString::number(m_status) + QStringLiteral(").");
}

HubUpdateChecker::HubUpdateChecker(APIClient *apiClient, DownloadService *downloadService, Clock *clock,
                                   platform::Workspace *workspace, QObject *parent)
    : QObject(parent)
    , m_apiClient(apiClient)
    , m_downloadService(downloadService)
    , m_clock(clock)
    , m_workspace(workspace)
    , m_relaunchPid(QCoreApplication::applicationPid())
    , m_quit([] { QCoreApplication::quit(); })
{
}

HubUpdateChecker::~HubUpdateChecker()
{
    if (m_downloadToken)
        m_downloadToken->cancel();
}

void HubUpdateChecker::setRelaunchTarget(qint64 pid, std::function<void()> quit)
{
    m_relaunchPid = pid;
    m_quit = std::move(quit);
}

QString HubUpdateChecker::installRoot() { return QDir::homePath() + QStringLiteral("/.local/opt"); }
QString HubUpdateChecker::installedBundlePath() { return installRoot() + QStringLiteral("/Kimbet Hub"); }
QString HubUpdateChecker::stagingPath() { return installRoot() + QStringLiteral("/.kimbet-staging"); }

// ---- launch check

QCoro::Task<> HubUpdateChecker::checkOnLaunch()
{
    if (m_hasChecked)
        co_return;
    m_hasChecked = true;
    co_await runCheck();
}

QCoro::Task<> HubUpdateChecker::runCheck()
{
    QPointer<HubUpdateChecker> self(this);
    const std::optional<QString> installed = installedVersion();
    const std::optional<qint64> installedBuild =
        HubBuildNumber::parse(HubBootStamp::string(QStringLiteral("CFBundleVersion")));

    HubVersionRecord record;
    try {
        const QString product = QStringLiteral("hub");
        record = co_await m_apiClient->getProductVersion(product);
    } catch (...) {
        if (self)
            logLine(QStringLiteral("kontrol sessizce geçildi: ") + HubLog::redact(messageOf(std::current_exception())));
        co_return;
    }
    if (!self)
        co_return;

    const QString latest = record.effectiveVersion().trimmed();
    const std::optional<qint64> publishedBuild = record.macBuildNumber();
    const QString buildText = (installedBuild ? QString::number(*installedBuild) : QStringLiteral("?"))
        + QChar(0x2192) + (publishedBuild ? QString::number(*publishedBuild) : QStringLiteral("?"));

    if (latest.isEmpty() || !installed || installed->isEmpty()) {
        logLine(QStringLiteral("atlandı — sürüm okunamadı: installed=") + installed.value_or(QString())
                + QStringLiteral(" latest=") + latest);
        co_return;
    }

    const SemanticVersion installedVersionValue(*installed);
    const SemanticVersion latestValue(latest);
    bool available = installedVersionValue < latestValue;
    if (!available && !(latestValue < installedVersionValue) && installedBuild && publishedBuild)
        available = *installedBuild < *publishedBuild;
    if (!available) {
        logLine(QStringLiteral("güncel: installed=") + *installed + QStringLiteral(" latest=") + latest
                + QStringLiteral(" build=") + buildText);
        co_return;
    }
    const std::optional<QUrl> address = record.linuxDownloadURL();
    if (!address) {
        logLine(QStringLiteral("BAR ÇİZİLMEDİ — linux_download_url boş: latest=") + latest);
        co_return;
    }
    logLine(QStringLiteral("güncelleme var: installed=") + *installed + QStringLiteral(" latest=") + latest
            + QStringLiteral(" build=") + buildText + QStringLiteral(" url=")
            + HubLog::redact(address->toString(QUrl::FullyEncoded)));
    setUpdate(record);
}

// ---- visibility and putting off

bool HubUpdateChecker::isBarVisible() const { return m_update && !m_isDismissedForSession; }

bool HubUpdateChecker::isMandatory() const
{
    if (!m_update || !m_update->macMinSupportedVersion)
        return false;
    const QString floor = m_update->macMinSupportedVersion->trimmed();
    const std::optional<QString> installed = installedVersion();
    if (floor.isEmpty() || !installed || installed->isEmpty())
        return false;
    return SemanticVersion(*installed) < SemanticVersion(floor);
}

bool HubUpdateChecker::remindWindowOpen() const
{
    if (isMandatory())
        return false;
    bool ok = false;
    const double until = platform::UserDefaults::value(remindKey, 0.0).toDouble(&ok);
    if (!ok || !(until > 0))
        return false;
    return double(m_clock->now().toMSecsSinceEpoch()) / 1000.0 < until;
}

bool HubUpdateChecker::isOverlayVisible() const
{
    return m_update && !m_isOverlayDismissed && !remindWindowOpen() && !m_deliveryFailure;
}

void HubUpdateChecker::remindMeLater()
{
    if (isMandatory()) {
        logLine(QStringLiteral("LATER refused -- installed ") + installedVersion().value_or(QString())
                + QStringLiteral(" is below the floor"));
        return;
    }
    const QDateTime now = m_clock->now();
    const double until = double(now.toMSecsSinceEpoch()) / 1000.0 + remindInterval;
    platform::UserDefaults::setValue(remindKey, until);
    platform::UserDefaults::sync();
    m_isOverlayDismissed = true;
    logLine(QStringLiteral("REMIND ME LATER -- overlay silenced until ")
            + QDateTime::fromSecsSinceEpoch(qint64(until), Qt::UTC).toString(Qt::ISODate));
    emit visibilityChanged();
}

void HubUpdateChecker::dismissForSession()
{
    logLine(QStringLiteral("LATER — bar bu oturum için kapatıldı"));
    if (m_downloadToken) {
        m_downloadToken->cancel();
        m_downloadToken.reset();
    }
    const bool changed = !m_isDismissedForSession;
    m_isDismissedForSession = true;
    if (changed)
        emit visibilityChanged();
    setPhase(HubUpdatePhase::idle());
}

void HubUpdateChecker::setPhase(const HubUpdatePhase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void HubUpdateChecker::setUpdate(const HubVersionRecord &record)
{
    if (m_update == record)
        return;
    m_update = record;
    emit updateChanged();
    emit visibilityChanged();
}

// ---- download, gates, install, relaunch

void HubUpdateChecker::updateNow() { start(true); }
// The bar's DOWNLOAD: on Linux there is no separate installer to hand the
// package to, so it runs the same verified install and relaunch as UPDATE NOW.
void HubUpdateChecker::downloadUpdate() { start(false); }

void HubUpdateChecker::start(bool fromOverlay)
{
    if (!m_update || m_downloadToken)
        return;
    const std::optional<QUrl> address = m_update->linuxDownloadURL();
    if (!address)
        return;
    setPhase(HubUpdatePhase::downloading());
    auto token = std::make_shared<CancellationToken>();
    m_downloadToken = token;
    const HubVersionRecord record = *m_update;
    runAttempt(fromOverlay, *address, record, token);
}

QCoro::Task<> HubUpdateChecker::runAttempt(bool fromOverlay, QUrl address, HubVersionRecord record,
                                           std::shared_ptr<CancellationToken> token)
{
    QPointer<HubUpdateChecker> self(this);
    // The attempt is over for the checker once it is replaced or cancelled
    // (LATER). The gates run to their end, but a user who said LATER keeps
    // working: nothing is installed and nothing restarts until UPDATE is
    // chosen again.
    auto finish = [self, token] {
        if (self && self->m_downloadToken == token)
            self->m_downloadToken.reset();
    };
    QString package;
    try {
        // Download stage: the only part that reacts to cancellation.
        DownloadService::ProgressFn onProgress = [self, token](const DownloadProgress &progress) {
            if (self && !token->isCancelled())
                self->setPhase(HubUpdatePhase::downloading(progress));
        };
        const QString version = record.effectiveVersion();
        const QString name = productName;
        // What the transfers wrote: the private copies below take no more,
        // and refuse a file of another size standing under the names.
        auto packageSize = std::make_shared<qint64>(-1);
        auto signatureSize = std::make_shared<qint64>(-1);
        DownloadService::VerifyFn measurePackage = [packageSize](const QString &, qint64 size) { *packageSize = size; };
        DownloadService::VerifyFn measureSignature = [signatureSize](const QString &, qint64 size) {
            *signatureSize = size;
        };
        package = co_await m_downloadService->downloadInstaller(address, name, version, measurePackage, onProgress, token);
        if (token->isCancelled())
            throw OperationCancelled();
        // The detached signature rides beside the package, fetched from the
        // same address with ".sig" added to its path.
        QUrl signatureAddress = address;
        signatureAddress.setPath(address.path() + QStringLiteral(".sig"));
        const QString signatureFile = PackageSignature::signaturePath(package);
        DownloadService::ProgressFn noProgress;
        try {
            co_await m_downloadService->downloadFile(signatureAddress, signatureFile, noProgress, token, measureSignature);
        } catch (const DownloadHTTPError &error) {
            // No signature published: the signature gate refuses the package.
            logLine(QStringLiteral("no signature beside the package: ") + error.description());
            QFile::remove(signatureFile);
        }
        if (!self)
            co_return;
        if (token->isCancelled())
            throw OperationCancelled();

        logLine(QStringLiteral("package downloaded: ") + package);
        setPhase(HubUpdatePhase::of(HubUpdatePhase::Kind::verifying));

        // The Downloads folder may be one others can write: the package and
        // its signature are copied into a folder only this user can open,
        // and that one copy is checked and unpacked.
        QString copyError;
        const std::unique_ptr<QTemporaryDir> privateFolder = platform::PrivateFiles::transferFolder(&copyError);
        if (!privateFolder)
            throw DownloadFileError(QStringLiteral("The update could not be checked: ") + copyError);
        const QString checked = privateFolder->filePath(QFileInfo(package).fileName());
        auto copyPrivately = [&](const QString &from, const QString &to, qint64 size) {
            qint64 found = -1;
            if (platform::PrivateFiles::copyFile(from, to, size, &copyError, &found))
                return;
            if (found >= 0 && found != size) {
                // Not the file downloaded: it goes, as a refused package does.
                QFile::remove(package);
                QFile::remove(PackageSignature::signaturePath(package));
            }
            throw DownloadFileError(QStringLiteral("The update could not be checked: ") + copyError);
        };
        copyPrivately(package, checked, *packageSize);
        // Without a signature beside the package the copy has none either,
        // and the signature gate refuses it.
        if (*signatureSize >= 0 && QFileInfo(signatureFile).isFile())
            copyPrivately(signatureFile, PackageSignature::signaturePath(checked), *signatureSize);

        const std::optional<QString> digest = record.linuxSha256();
        auto gates = [package, checked, digest]() -> bool {
            try {
                HubUpdateVerification::verifyPackage(checked, digest);
            } catch (const HubUpdateVerification::Failure &) {
                // No refused file stays in Downloads under the official name.
                QFile::remove(package);
                QFile::remove(PackageSignature::signaturePath(package));
                throw;
            }
            return true;
        };
        co_await HubWorker::run(gates);
        if (!self)
            co_return;
        if (token->isCancelled())
            throw OperationCancelled();

        setPhase(HubUpdatePhase::of(HubUpdatePhase::Kind::installing));
        const QString previous = co_await install(checked);
        const QString bundle = installedBundlePath();
        try {
            HubUpdateVerification::verifyInstalledVersion(record.effectiveVersion(), record.macBuildNumber(), bundle);
        } catch (...) {
            rollBack(previous);
            throw;
        }
        commit(previous);
        if (!self)
            co_return;
        logLine(QStringLiteral("installed and verified, relaunching ") + bundle);
        setPhase(HubUpdatePhase::of(HubUpdatePhase::Kind::relaunching));
        relaunchAfterExit(bundle, m_relaunchPid);
        if (m_quit)
            m_quit();
        finish();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        if (isOperationCancelled(error) || token->isCancelled()) {
            // A newer attempt owns the phase; a cancelled one says nothing.
            if (!self->m_downloadToken || self->m_downloadToken == token)
                setPhase(HubUpdatePhase::idle());
        } else {
            const QString message = messageOf(error);
            if (fromOverlay) {
                logLine(QStringLiteral("update failed, overlay released: ") + message);
                const bool changed = m_deliveryFailure != message;
                m_deliveryFailure = message;
                if (changed)
                    emit visibilityChanged();
            } else {
                logLine(QStringLiteral("indirme düştü: ") + message);
            }
            setPhase(HubUpdatePhase::failed(message));
        }
        finish();
    }
}

QCoro::Task<QString> HubUpdateChecker::install(QString packagePath)
{
    const QString root = installRoot();
    const QString staging = stagingPath();
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString fresh = staging + QStringLiteral("/new-") + stamp;
    const QString previous = staging + QStringLiteral("/old-") + stamp;
    const QString installed = installedBundlePath();

    auto cleanStaging = [staging, fresh] {
        removeEntry(fresh);
        QDir().rmdir(staging);
    };
    if (!QDir().mkpath(staging))
        throw HubUpdateInstallError(-1, QStringLiteral("The update could not be unpacked: the folder ") + staging
                                            + QStringLiteral(" could not be made."));
    auto unpack = [packagePath, fresh]() -> SafeZipExtractor::Result {
        return SafeZipExtractor::extract(packagePath, fresh, SafeZipExtractor::Caps::packageDefaults());
    };
    const SafeZipExtractor::Result unpacked = co_await HubWorker::run(unpack);
    if (!unpacked.ok()) {
        cleanStaging();
        logLine(QStringLiteral("unpacking failed: ") + unpacked.detail);
        throw HubUpdateInstallError(-1, QStringLiteral("The update could not be unpacked: ") + unpacked.detail);
    }
    const QString unpackedBundle = fresh + QLatin1Char('/') + HubUpdateVerification::packageTopFolder();
    const bool hadPrevious = QFileInfo::exists(installed) || QFileInfo(installed).isSymLink();
    if (hadPrevious && !QDir().rename(installed, previous)) {
        cleanStaging();
        throw HubUpdateInstallError(-1, QStringLiteral("The update could not be installed: the Hub at ") + installed
                                            + QStringLiteral(" could not be moved aside."));
    }
    if (!QDir().rename(unpackedBundle, installed)) {
        if (hadPrevious)
            QDir().rename(previous, installed);
        cleanStaging();
        throw HubUpdateInstallError(-1, QStringLiteral("The update could not be installed: the new Hub could not "
                                                       "be moved to ")
                                            + installed + QStringLiteral("."));
    }
    removeEntry(fresh);
    logLine(QStringLiteral("installed into ") + installed);
    co_return hadPrevious ? previous : QString();
}

void HubUpdateChecker::rollBack(const QString &previousPath)
{
    const QString installed = installedBundlePath();
    removeEntry(installed);
    if (!previousPath.isEmpty()) {
        if (QDir().rename(previousPath, installed))
            logLine(QStringLiteral("rolled back to the previous install"));
        else
            logLine(QStringLiteral("rollback failed: the previous install stays at ") + previousPath);
    }
    QDir().rmdir(stagingPath());
}

void HubUpdateChecker::commit(const QString &previousPath)
{
    if (!previousPath.isEmpty())
        removeEntry(previousPath);
    QDir().rmdir(stagingPath());
}

void HubUpdateChecker::relaunchAfterExit(const QString &bundlePath, qint64 pid)
{
    const QString executable = bundlePath + QLatin1Char('/') + HubUpdateVerification::executableRelativePath();
    const QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(relaunchScript),
                                QStringLiteral("kimbet-hub-relaunch"), QString::number(pid), executable};
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments))
        logLine(QStringLiteral("relaunch helper could not start: /bin/sh did not start"));
}
