#include "device/BrellV1Coordinator.h"

#include <cmath>
#include <variant>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include "core/APIError.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "device/BrellPackage.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/RunningApplications.h"
#include "core/FailureText.h"

namespace {

const QString tooManyText = QStringLiteral("Too many downloads right now. Try again in a few minutes.");
const QString notEntitledText =
    QStringLiteral("QUARLO is not part of your account. Buy QUARLO or All-Access to install it.");
const QString tryLaterText = QStringLiteral("QUARLO could not be downloaded. Try again later.");
const QString unverifiedText = QStringLiteral("QUARLO could not be verified. Try again later.");
const QString connectionText = QStringLiteral("QUARLO could not be downloaded. Check your connection and try again.");
const QString damagedText = QStringLiteral("The QUARLO download was damaged and was not installed. Try again.");
const QString installFailedText = QStringLiteral("QUARLO could not be installed. Try again.");

// A signature file is one short line.
constexpr qint64 maximumSignatureBytes = 4096;

void log(const QString &line) { HubFileLog::append(line); }

QString hostName(const platform::RunningApplication &host)
{
    return host.localizedName.isEmpty() ? QStringLiteral("Live") : host.localizedName;
}

// What the install step on the worker thread ended with.
struct InstallOutcome
{
    std::optional<BrellPackage::InstallResult> result;
    std::optional<BrellPackage::Failure> failure;
    QString otherError;
};

} // namespace

QString BrellNotice::message() const
{
    if (kind == Kind::engineDownload)
        return payload;
    return QStringLiteral("Close ") + payload + QStringLiteral(" to finish installing QUARLO. Kimbet Hub installs it as soon as ")
        + payload + QStringLiteral(" quits.");
}

QString BrellEngineInstall::homeDirectory() { return platform::Paths::userHomeDirectory(); }

BrellV1Coordinator::BrellV1Coordinator(Wiring wiring, HubNetwork &network, QObject *parent)
    : QObject(parent)
    , m_wiring(std::move(wiring))
    , m_network(network)
{
}

BrellV1Coordinator::~BrellV1Coordinator() { stopObservingHosts(); }

QString BrellV1Coordinator::installRoot() { return platform::Paths::maxPackages(); }

// ---- setters: notify only on change ----

void BrellV1Coordinator::setNotice(const std::optional<BrellNotice> &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

void BrellV1Coordinator::setInstallingEngine(bool on)
{
    if (m_isInstallingEngine == on)
        return;
    m_isInstallingEngine = on;
    emit isInstallingEngineChanged();
}

void BrellV1Coordinator::setInstallFraction(double fraction)
{
    if (m_installFraction == fraction)
        return;
    m_installFraction = fraction;
    emit installFractionChanged();
}

void BrellV1Coordinator::setInstallStage(const QString &word)
{
    if (m_installStage == word)
        return;
    m_installStage = word;
    emit installStageChanged();
}

void BrellV1Coordinator::setLastFailure(const std::optional<QString> &text)
{
    if (m_lastFailure == text)
        return;
    m_lastFailure = text;
    emit lastFailureChanged();
}

void BrellV1Coordinator::setWaitingForHost(const std::optional<QString> &name)
{
    if (m_waitingForHost == name)
        return;
    m_waitingForHost = name;
    emit waitingForHostChanged();
}

void BrellV1Coordinator::stage(const QString &word, double fraction)
{
    setInstallStage(word);
    setInstallFraction(std::max(fraction, m_installFraction));
    log(QStringLiteral("[BrellV1] pass: stage ") + word + QLatin1Char(' ')
        + QString::number(qRound(m_installFraction * 100)) + QLatin1Char('%'));
}

// ---- the pass ----

QCoro::Task<void> BrellV1Coordinator::installEngine()
{
    if (m_isInstallingEngine)
        co_return;
    setLastFailure(std::nullopt);
    if (m_notice && m_notice->kind == BrellNotice::Kind::engineDownload)
        setNotice(std::nullopt);

    if (const auto host = BrellPackage::runningHost()) {
        waitForHost(*host);
        co_return;
    }

    QPointer<BrellV1Coordinator> self(this);
    setInstallingEngine(true);
    setInstallFraction(0);
    setInstallStage(QStringLiteral("ASKING"));
    QElapsedTimer started;
    started.start();
    log(QStringLiteral("[BrellV1] pass: started (UPDATING/DOWNLOADING shown at 0%)"));

    std::optional<Downloaded> downloaded;
    QString archive;
    std::optional<QString> announced;
    bool haveArchive = false;
    const BrellPackage::Source source = BrellPackage::source();
    if (source.kind == BrellPackage::Source::Kind::worker) {
        downloaded = co_await downloadFromWorker();
        if (!self)
            co_return;
        if (downloaded) {
            archive = downloaded->archive;
            announced = downloaded->version;
            haveArchive = true;
        }
    } else {
        archive = source.path;
        haveArchive = true;
        log(QStringLiteral("[BrellV1] engine: source is the local package ") + QFileInfo(archive).fileName()
            + QStringLiteral(" (") + QString::fromLatin1(BrellPackage::sourceKey) + QStringLiteral(")"));
    }

    if (haveArchive) {
        stage(QStringLiteral("INSTALLING"), 0.92);
        const QString root = installRoot();
        // Unpacking, hashing every file and the swap run off the main thread.
        const auto installing = [archive, root] {
            InstallOutcome result;
            try {
                result.result = BrellPackage::install(archive, root);
            } catch (const BrellPackage::Failure &failure) {
                result.failure = failure;
            } catch (const std::exception &e) {
                result.otherError = QString::fromUtf8(e.what());
            } catch (...) {
                result.otherError = QStringLiteral("unknown error");
            }
            return result;
        };
        QFuture<InstallOutcome> work = QtConcurrent::run(installing);
        const InstallOutcome outcome = co_await work;
        if (!self)
            co_return;

        if (outcome.result) {
            const BrellPackage::InstallResult &r = *outcome.result;
            if (announced && *announced != r.version)
                log(QStringLiteral("[BrellV1] engine: Worker said ") + *announced + QStringLiteral(", package says ")
                    + r.version + QStringLiteral("; the package wins"));
            setNotice(std::nullopt);
            log(QStringLiteral("[BrellV1] engine: QUARLO ") + r.version + QStringLiteral(" installed (was ")
                + r.replaced.value_or(QStringLiteral("none")) + QStringLiteral(") at ") + root
                + QLatin1Char('/') + BrellPackage::packageName);
            if (m_wiring.packageChanged)
                m_wiring.packageChanged();
            if (!self)
                co_return;
            stage(QStringLiteral("DONE"), 1.0);
        } else if (outcome.failure) {
            const BrellPackage::Failure &f = *outcome.failure;
            log(QStringLiteral("[BrellV1] engine: install refused: ") + f.logText());
            using Case = BrellPackage::Failure::Case;
            switch (f.kind()) {
            case Case::notThePackage:
            case Case::integrity:
            case Case::signature:
                setNotice(BrellNotice::engineDownload(damagedText));
                break;
            case Case::hostRunning:
                if (const auto host = BrellPackage::runningHost()) {
                    waitForHost(*host);
                    break;
                }
                setNotice(BrellNotice::engineDownload(installFailedText));
                break;
            case Case::sourceMissing:
            case Case::unpackFailed:
            case Case::writeFailed:
                setNotice(BrellNotice::engineDownload(installFailedText));
                break;
            }
        } else {
            log(QStringLiteral("[BrellV1] engine: install failed: ") + HubLog::redact(outcome.otherError));
            setNotice(BrellNotice::engineDownload(installFailedText));
        }
    }

    // End of the pass.
    if (downloaded) {
        QFile::remove(downloaded->archive);
        QFile::remove(downloaded->archive + QStringLiteral(".sig"));
        downloaded->folder.reset();
    }
    setInstallingEngine(false);
    if (m_notice && m_notice->kind == BrellNotice::Kind::engineDownload)
        setLastFailure(m_notice->payload);
    QString ending;
    if (m_lastFailure)
        ending = QStringLiteral("FAILED (") + *m_lastFailure + QLatin1Char(')');
    else if (m_waitingForHost)
        ending = QStringLiteral("waiting for ") + *m_waitingForHost;
    else
        ending = QStringLiteral("installed");
    log(QStringLiteral("[BrellV1] pass: ended after ") + QString::number(started.elapsed()) + QStringLiteral(" ms -> ")
        + ending);
}

QCoro::Task<std::optional<BrellV1Coordinator::Downloaded>> BrellV1Coordinator::downloadFromWorker()
{
    QPointer<BrellV1Coordinator> self(this);
    BrellEngineRelease release;
    std::exception_ptr refused;
    try {
        if (!m_wiring.resolveEngine)
            throw APIError::invalidURL();
        release = co_await m_wiring.resolveEngine();
    } catch (...) {
        refused = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (refused) {
        std::optional<BrellNotice> notice = BrellNotice::engineDownload(tryLaterText);
        bool unauthorized = false;
        try {
            std::rethrow_exception(refused);
        } catch (const APIError &e) {
            if (e.kind() == APIError::Kind::unauthorized) {
                unauthorized = true;
                notice.reset();
            } else if (e.kind() == APIError::Kind::backendResponse && e.statusCode() == 429) {
                notice = BrellNotice::engineDownload(tooManyText);
            } else if (e.kind() == APIError::Kind::backendResponse && e.statusCode() == 403
                       && e.reason() == QStringLiteral("no_entitlement")) {
                notice = BrellNotice::engineDownload(notEntitledText);
            }
        } catch (...) {
        }
        log(QStringLiteral("[BrellV1] engine: address refused: ") + HubLog::redact(failureText(refused, QStringLiteral("unknown error"))));
        if (unauthorized) {
            if (m_wiring.onHubUnauthorized)
                m_wiring.onHubUnauthorized();
        } else if (self) {
            setNotice(notice);
        }
        co_return std::nullopt;
    }

    static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-f]{64}$"));
    if (!release.version || !BrellPackage::isWellFormedVersion(*release.version) || !release.sha256
        || !digestPattern.match(*release.sha256).hasMatch()) {
        log(QStringLiteral("[BrellV1] engine: version/sha256 header missing or malformed; not installed"));
        setNotice(BrellNotice::engineDownload(unverifiedText));
        co_return std::nullopt;
    }

    HttpRequest request;
    request.url = release.address;
    request.ignoreCaches = true;
    request.ephemeral = true;
    request.timeout = std::chrono::seconds(60);

    // The package and its signature go into a folder only this user can
    // open, made for this pass and removed with everything in it after it.
    QString folderError;
    std::shared_ptr<QTemporaryDir> folder = platform::PrivateFiles::transferFolder(&folderError);
    if (!folder) {
        log(QStringLiteral("[BrellV1] engine: download failed: ") + folderError);
        setNotice(BrellNotice::engineDownload(connectionText));
        co_return std::nullopt;
    }
    const QString destination = folder->filePath(QStringLiteral("kimbet-brell-")
                                                 + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                 + QStringLiteral(".zip"));
    stage(QStringLiteral("DOWNLOADING"), 0);

    const auto onBytes = [self](qint64 written, qint64 expected) {
        if (!self || expected <= 0)
            return;
        const double share = double(written) / double(expected);
        const double candidate = share > 1 ? downloadShare : downloadShare * share;
        self->setInstallFraction(std::max(self->m_installFraction, candidate));
    };

    int status = 0;
    std::exception_ptr failed;
    try {
        status = co_await run(request, destination, onBytes, m_maximumPackageBytes);
        if (self && status == 200) {
            // The detached signature lies at the package's address with
            // ".sig" added to its path; the installer checks it.
            HttpRequest signature = request;
            QUrl address = release.address;
            address.setPath(address.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
            signature.url = address;
            const QString signaturePath = destination + QStringLiteral(".sig");
            const std::function<void(qint64, qint64)> noProgress;
            const int signatureStatus = co_await run(signature, signaturePath, noProgress, maximumSignatureBytes);
            if (signatureStatus != 200)
                log(QStringLiteral("[BrellV1] engine: CDN answered ") + QString::number(signatureStatus)
                    + QStringLiteral(" for the signature"));
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (!self) {
        QFile::remove(destination);
        QFile::remove(destination + QStringLiteral(".sig"));
        co_return std::nullopt;
    }
    if (failed) {
        QFile::remove(destination);
        QFile::remove(destination + QStringLiteral(".sig"));
        log(QStringLiteral("[BrellV1] engine: download failed: ") + HubLog::redact(failureText(failed, QStringLiteral("unknown error"))));
        setNotice(BrellNotice::engineDownload(connectionText));
        co_return std::nullopt;
    }
    if (status != 200) {
        QFile::remove(destination);
        log(QStringLiteral("[BrellV1] engine: CDN answered ") + QString::number(status));
        setNotice(BrellNotice::engineDownload(tryLaterText));
        co_return std::nullopt;
    }

    stage(QStringLiteral("VERIFYING"), 0.88);
    // Temporaries are kept out of the co_await and co_return expressions:
    // the compiler has destroyed some of them twice there.
    const auto hash = [destination] { return BrellV1::sha256Hex(destination); };
    QFuture<std::optional<QString>> hashing = QtConcurrent::run(hash);
    const std::optional<QString> digest = co_await hashing;
    if (!self)
        co_return std::nullopt;
    if (digest && *digest == *release.sha256) {
        std::optional<Downloaded> found(std::in_place);
        found->archive = destination;
        found->version = release.version;
        found->folder = folder;
        co_return found;
    }

    QFuture<std::optional<QString>> rehashing = QtConcurrent::run(hash);
    const std::optional<QString> again = co_await rehashing;
    if (!self)
        co_return std::nullopt;
    log(QStringLiteral("[BrellV1] engine: sha256 mismatch (want ") + release.sha256->left(12) + QStringLiteral(" got ")
        + (again ? again->left(12) : QStringLiteral("none")) + QStringLiteral("); deleted"));
    QFile::remove(destination);
    QFile::remove(destination + QStringLiteral(".sig"));
    setNotice(BrellNotice::engineDownload(damagedText));
    co_return std::nullopt;
}

QCoro::Task<int> BrellV1Coordinator::run(HttpRequest request, QString destination,
                                         std::function<void(qint64, qint64)> onBytes, qint64 maximumBytes)
{
    // The file is made afresh (whatever stood there is removed, never
    // followed); a refused answer writes none.
    const HttpFileAnswer answer = co_await m_network.download(std::move(request), destination, std::move(onBytes),
                                                              maximumBytes);
    co_return answer.statusCode;
}

// ---- the host wait ----

void BrellV1Coordinator::waitForHost(const platform::RunningApplication &host)
{
    const QString name = hostName(host);
    setWaitingForHost(name);
    setNotice(BrellNotice::closeHost(name));
    log(QStringLiteral("[BrellV1] engine: ") + name + QStringLiteral(" is running; QUARLO waits for it to quit"));
    if (m_hostObserver)
        return;
    platform::RunningApplications &applications = platform::RunningApplications::shared();
    m_observed = &applications;
    QPointer<BrellV1Coordinator> self(this);
    m_hostObserver = connect(&applications, &platform::RunningApplications::applicationTerminated, this,
                             [self](const platform::RunningApplication &ended) {
                                 if (!BrellPackage::isHostRunning(ended))
                                     return;
                                 QTimer::singleShot(0, self.data(), [self] {
                                     if (self)
                                         self->hostQuit();
                                 });
                             });
    applications.beginObserving();
}

void BrellV1Coordinator::stopObservingHosts()
{
    if (!m_hostObserver)
        return;
    disconnect(m_hostObserver);
    m_hostObserver = {};
    if (m_observed)
        m_observed->endObserving();
    m_observed.clear();
}

QCoro::Task<void> BrellV1Coordinator::hostQuit()
{
    if (!m_waitingForHost)
        co_return;
    if (const auto host = BrellPackage::runningHost()) {
        const QString name = hostName(*host);
        setWaitingForHost(name);
        setNotice(BrellNotice::closeHost(name));
        co_return;
    }
    stopObservingHosts();
    setWaitingForHost(std::nullopt);
    setNotice(std::nullopt);
    log(QStringLiteral("[BrellV1] engine: the host quit; installing QUARLO now"));
    co_await installEngine();
}
