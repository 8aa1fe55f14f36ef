#include "downloads/ContentDownloadService.h"

#include <algorithm>
#include <cmath>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "core/APIClient.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/ContentError.h"
#include "core/FileDigest.h"
#include "core/HubLog.h"
#include "core/NetworkWait.h"
#include "downloads/ResumableDownloadTaskRunner.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

namespace {

// Removes a regular file or a link at `path`; a folder of that name stays.
void removeFileOnly(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
}

// Cancels `target` once the clock has run `limit`, unless `watch` is
// cancelled first; notes the expiry in `expired`.
QCoro::Task<void> watchDeadline(Clock *clock, std::chrono::milliseconds limit, std::shared_ptr<CancellationToken> watch,
                                std::shared_ptr<CancellationToken> target, std::shared_ptr<bool> expired)
{
    const bool ranOut = co_await clock->sleep(limit, watch.get());
    if (ranOut && !watch->isCancelled()) {
        *expired = true;
        target->cancel();
    }
}

void startDeadline(Clock *clock, std::chrono::milliseconds limit, const std::shared_ptr<CancellationToken> &watch,
                   const std::shared_ptr<CancellationToken> &target, const std::shared_ptr<bool> &expired)
{
    watchDeadline(clock, limit, watch, target, expired);
}

} // namespace

// ---- ProductContentLocation ------------------------------------------------

bool ProductContentLocation::isSafeComponent(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString ProductContentLocation::directory(const QString &productId)
{
    const QString key = productId.toLower();
    if (!isSafeComponent(key))
        return {};
    return platform::Paths::applicationSupport() + QStringLiteral("/Kimbet/") + key;
}

QString ProductContentLocation::stagingDirectory(const QString &productId)
{
    const QString key = productId.toLower();
    if (!isSafeComponent(key))
        return {};
    return platform::Paths::applicationSupport() + QStringLiteral("/Kimbet Partial/") + key;
}

QString ProductContentLocation::partialPath(const QString &stagingFolder, const QString &file)
{
    const QByteArray key = QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256).toHex();
    return stagingFolder + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".part");
}

QString ProductContentLocation::ensureDirectory(const QString &productId)
{
    const QString folder = directory(productId);
    if (folder.isEmpty())
        throw ContentError::downloadFailed(QStringLiteral("Could not open the download file for writing."));
    if (!QDir().mkpath(folder))
        throw DownloadFileError(QStringLiteral("The folder ") + folder + QStringLiteral(" could not be created."));
    return folder;
}

// ---- ResumableDownload -----------------------------------------------------

ResumableDownload::ResumableDownload(HubNetwork *network, Clock *clock, QString partPath, qint64 expectedSize,
                                     ProgressFn onProgress)
    : m_network(network)
    , m_clock(clock)
    , m_partPath(std::move(partPath))
    , m_expectedSize(expectedSize)
    , m_onProgress(std::move(onProgress))
{
}

qint64 ResumableDownload::fileSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return 0;
    return info.size();
}

QCoro::Task<void> ResumableDownload::start(QUrl url, std::shared_ptr<CancellationToken> token)
{
    if (token && token->isCancelled())
        throw OperationCancelled();
    {
        // The partial file can be written: reopened when it is a plain file,
        // else made afresh (a link there is removed, never followed).
        QFile probe;
        const bool writable = platform::PrivateFiles::isPlainFile(m_partPath)
            ? platform::PrivateFiles::openForAppend(probe, m_partPath)
            : platform::PrivateFiles::createNew(probe, m_partPath);
        if (!writable)
            throw ContentError::downloadFailed(QStringLiteral("Could not open the download file for writing."));
    }

    auto transfer = std::make_shared<CancellationToken>();
    if (token)
        QObject::connect(token.get(), &CancellationToken::cancelled, transfer.get(),
                         [t = transfer.get()] { t->cancel(); });
    auto watch = std::make_shared<CancellationToken>();
    auto expired = std::make_shared<bool>(false);
    startDeadline(m_clock, fileTimeLimit, watch, transfer, expired);

    const std::chrono::milliseconds startedAt = m_clock->elapsed();
    auto startOffset = std::make_shared<qint64>(fileSize(m_partPath));
    auto lastReport = std::make_shared<std::optional<std::chrono::milliseconds>>();
    Clock *clock = m_clock;
    const qint64 expected = m_expectedSize;
    ProgressFn onProgress = m_onProgress;
    ResumableDownloadTaskRunner::ProgressFn forward = [=](const DownloadProgress &progress) {
        const std::chrono::milliseconds now = clock->elapsed();
        const qint64 received = progress.downloadedBytes;
        if (received < *startOffset)
            *startOffset = 0; // the file is being written afresh
        if (*lastReport && now - **lastReport < reportInterval)
            return;
        *lastReport = now;
        const double elapsed = double((now - startedAt).count()) / 1000.0;
        const double speed = elapsed > 0.5 ? double(received - *startOffset) / elapsed : 0.0;
        std::optional<int> remaining;
        if (speed > 0)
            remaining = int(std::floor(double(std::max<qint64>(expected - received, 0)) / speed));
        if (onProgress)
            onProgress(received, speed, remaining);
    };

    std::exception_ptr failure;
    try {
        HubNetwork *network = m_network;
        const QString part = m_partPath;
        co_await ResumableDownloadTaskRunner::download(network, clock, url, part, forward, transfer,
                                                       expected > 0 ? expected : -1);
    } catch (...) {
        failure = std::current_exception();
    }
    watch->cancel();
    if (!failure)
        co_return;
    if (*expired)
        throw ContentError::downloadFailed(QStringLiteral("The content transfer took longer than a day."));
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled &) {
        throw;
    } catch (const DownloadHTTPError &e) {
        throw ContentError::downloadFailed(QStringLiteral("Content server returned ") + QString::number(e.statusCode())
                                           + QStringLiteral("."));
    } catch (const DownloadFileError &) {
        throw ContentError::downloadFailed(QStringLiteral("Writing to disk failed. Is there enough free space?"));
    } catch (const DownloadResponseError &) {
        throw ContentError::downloadFailed(QStringLiteral("Unexpected response from the content server."));
    } catch (const TransportError &e) {
        if (e.kind() == TransportError::Kind::cancelled)
            throw OperationCancelled();
        if (e.kind() == TransportError::Kind::tooLarge)
            removeFileOnly(m_partPath);
        throw ContentError::downloadFailed(e.description());
    } catch (const ContentError &) {
        throw;
    } catch (const std::exception &e) {
        throw ContentError::downloadFailed(QString::fromUtf8(e.what()));
    }
}

// ---- ContentDownloadService ------------------------------------------------

ContentDownloadService::ContentDownloadService(APIClient *api, HubNetwork *network, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_network(network)
    , m_clock(clock)
{
}

ContentDownloadService::~ContentDownloadService()
{
    m_onProgress = nullptr;
    cancel();
}

bool ContentDownloadService::isComplete(const BankManifestEntry &entry, const QString &folder)
{
    if (folder.isEmpty() || !ProductContentLocation::isSafeComponent(entry.file))
        return false;
    const QFileInfo info(folder + QLatin1Char('/') + entry.file);
    if (!info.exists() || info.isDir())
        return false;
    return entry.sizeBytes < 1 || entry.sizeBytes == info.size();
}

void ContentDownloadService::report()
{
    if (m_onProgress)
        m_onProgress(m_progress);
}

void ContentDownloadService::cancel()
{
    if (m_activeTask)
        m_activeTask->cancel();
    m_activeTask.reset();
}

QCoro::Task<void> ContentDownloadService::download(QString product, ProgressFn onProgress)
{
    if (m_activeTask)
        co_return;
    m_onProgress = std::move(onProgress);
    m_progress = ContentDownloadProgress{};
    m_progress.product = product;
    auto token = std::make_shared<CancellationToken>();
    m_activeTask = token;
    QPointer<ContentDownloadService> self(this);
    std::exception_ptr failure;
    try {
        co_await run(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw OperationCancelled();
    if (m_activeTask == token)
        m_activeTask.reset();
    m_onProgress = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

void ContentDownloadService::assertIntegrity(const QString &partPath, const BankManifestEntry &entry)
{
    const qint64 size = ResumableDownload::fileSize(partPath);
    if (entry.sizeBytes >= 1 && entry.sizeBytes != size) {
        removeFileOnly(partPath);
        throw ContentError::integrityFailed(QStringLiteral("Download ended at ") + QString::number(size)
                                            + QStringLiteral(" of ") + QString::number(entry.sizeBytes)
                                            + QStringLiteral(" bytes. Please retry."));
    }
    const QString wanted = entry.sha256.value_or(QString()).toLower();
    if (wanted.isEmpty())
        return;
    const std::optional<QString> digest = FileDigest::sha256Hex(partPath);
    if (!digest)
        throw ContentError::integrityFailed(QStringLiteral("Downloaded file could not be verified."));
    if (digest->toLower() != wanted) {
        removeFileOnly(partPath);
        throw ContentError::integrityFailed(QStringLiteral("Downloaded file was corrupted in transit. Please retry."));
    }
}

QCoro::Task<void> ContentDownloadService::run(std::shared_ptr<CancellationToken> token)
{
    const QString product = m_progress.product;
    report();
    QPointer<ContentDownloadService> self(this);
    APIClient *api = m_api;
    const QList<BankManifestEntry> listed = co_await api->getBankManifest(product, token.get());
    if (!self)
        throw OperationCancelled();
    if (listed.isEmpty())
        throw ContentError::noContent();
    // A listed name must be one file directly in the content folder.
    for (const BankManifestEntry &entry : listed)
        if (!ProductContentLocation::isSafeComponent(entry.file))
            throw ContentError::downloadFailed(QStringLiteral("Could not open the download file for writing."));
    const QString folder = ProductContentLocation::ensureDirectory(product);
    const QString staging = ProductContentLocation::stagingDirectory(product);
    if (!QDir().mkpath(staging))
        throw DownloadFileError(QStringLiteral("The folder ") + staging + QStringLiteral(" could not be created."));

    QList<BankManifestEntry> sorted = listed;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const BankManifestEntry &a, const BankManifestEntry &b) { return a.sizeBytes < b.sizeBytes; });
    QList<BankManifestEntry> toFetch;
    for (const BankManifestEntry &entry : std::as_const(sorted))
        if (!isComplete(entry, folder))
            toFetch.append(entry);
    HubFileLog::append(QStringLiteral("[Content] ") + product + QStringLiteral(": ") + QString::number(listed.size())
                       + QStringLiteral(" item(s), ") + QString::number(toFetch.size()) + QStringLiteral(" missing"));
    if (toFetch.isEmpty()) {
        m_progress.fileCount = 0;
        report();
        co_return;
    }
    m_progress.fileCount = int(toFetch.size());
    for (qsizetype i = 0; i < toFetch.size(); ++i) {
        const BankManifestEntry entry = toFetch[i];
        if (token->isCancelled())
            throw OperationCancelled();
        const QUrl url(entry.urlString, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            throw ContentError::downloadFailed(QStringLiteral("Content location is missing for ") + entry.bankId
                                               + QStringLiteral("."));
        m_progress.bankId = entry.bankId;
        m_progress.fileIndex = int(i) + 1;
        m_progress.received = 0;
        m_progress.total = entry.sizeBytes;
        m_progress.isVerifying = false;
        report();

        const QString destination = folder + QLatin1Char('/') + entry.file;
        const QString part = ProductContentLocation::partialPath(staging, entry.file);
        qint64 held = 0;
        if (!platform::PrivateFiles::isPlainFile(part, &held))
            held = 0;
        if (entry.sizeBytes >= 1 && held == entry.sizeBytes) {
            m_progress.received = entry.sizeBytes;
            m_progress.bytesPerSecond = 0;
            m_progress.etaSeconds = 0;
            report();
        } else {
            if (entry.sizeBytes > 0 && held > entry.sizeBytes)
                ResumableDownloadTaskRunner::removePartial(part);
            ResumableDownload::ProgressFn onTransfer = [self](qint64 received, double speed, std::optional<int> eta) {
                if (!self)
                    return;
                self->m_progress.received = received;
                self->m_progress.bytesPerSecond = speed;
                self->m_progress.etaSeconds = eta;
                self->report();
            };
            ResumableDownload transfer(m_network, m_clock, part, entry.sizeBytes, onTransfer);
            co_await transfer.start(url, token);
            if (!self)
                throw OperationCancelled();
        }
        assertIntegrity(part, entry);
        m_progress.isVerifying = true;
        m_progress.received = entry.sizeBytes;
        report();
        removeFileOnly(destination);
        if (!QFile::rename(part, destination))
            throw DownloadFileError(QStringLiteral("The file ") + entry.file
                                    + QStringLiteral(" could not be moved into place."));
        ResumableDownloadTaskRunner::removePartial(part);
        HubFileLog::append(QStringLiteral("[Content] ") + product + QStringLiteral("/") + entry.bankId
                           + QStringLiteral(": ready (") + QString::number(entry.sizeBytes) + QStringLiteral(" bytes)"));
    }
    m_progress.isVerifying = false;
    report();
}
