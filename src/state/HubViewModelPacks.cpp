// Sample packs and preset banks: the click, the queue's pack run, the
// completed state, partial files, the pack directory on demand, reveal, and
// the readings of the pack screens.
#include "state/HubViewModel.h"
#include "core/Cancellation.h"

#include <QDir>
#include <QFileInfo>

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "downloads/DownloadService.h"
#include "platform/Workspace.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackDownloadLedger.h"
#include "samples/data/HubPackLibrary.h"

namespace {

const QString noAddressText = QStringLiteral("Download link is not available yet.");

bool isPackCategory(const Product &product)
{
    return product.category == ProductCategory::samplePack || product.category == ProductCategory::presetBank;
}

} // namespace

void HubViewModel::setPackState(const QString &productId, const std::optional<DownloadItem::State> &state)
{
    const auto found = m_samplePackDownloadStatesByProductId.constFind(productId);
    if (!state) {
        if (found == m_samplePackDownloadStatesByProductId.constEnd())
            return;
        m_samplePackDownloadStatesByProductId.remove(productId);
    } else {
        if (found != m_samplePackDownloadStatesByProductId.constEnd() && *found == *state)
            return;
        m_samplePackDownloadStatesByProductId.insert(productId, *state);
    }
    emit samplePackDownloadStatesChanged();
}

void HubViewModel::downloadSamplePack(const Product &product)
{
    if (!isPackCategory(product))
        return;
    const QString id = product.id;
    HubFileLog::append(QStringLiteral("[SamplePackDownload] clicked product id: ") + id);
    cancelPackCompletionReset(id);
    if (isDownloading(product)) {
        cancelDownload(product);
        setPackState(id, DownloadItem::State::cancelled());
        return;
    }
    if (!packDownloadEndpoint(product) && !product.downloadURL) {
        HubFileLog::append(QStringLiteral("[SamplePackDownload] no address: neither downloadEndpoint nor download_url"));
        setPackState(id, DownloadItem::State::failed(noAddressText));
        return;
    }
    if (m_completedSamplePackDownloadsByProductId.remove(id))
        emit completedSamplePackDownloadsChanged();
    enqueueDownload(DownloadRequest::samplePack(product), product);
}

std::optional<QString> HubViewModel::packDownloadEndpoint(const Product &product) const
{
    if (product.downloadEndpoint && !product.downloadEndpoint->isEmpty())
        return product.downloadEndpoint;
    if (const auto entry = HubPackDirectory::shared().pack(product.id.toLower()))
        if (entry->downloadEndpoint && !entry->downloadEndpoint->isEmpty())
            return entry->downloadEndpoint;
    return std::nullopt;
}

QString HubViewModel::packGateMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        if (e.kind() == APIError::Kind::backendResponse && e.reason()) {
            const QString &reason = *e.reason();
            if (reason == QLatin1String("not_owned"))
                return QStringLiteral("This pack is not on your account yet.");
            if (reason == QLatin1String("refunded"))
                return QStringLiteral("This pack was refunded, so it can no longer be downloaded.");
            if (reason == QLatin1String("cdn_token_failed"))
                return QStringLiteral("The download address could not be produced. Try again shortly.");
        }
        if (e.kind() == APIError::Kind::unauthorized)
            return QStringLiteral("Sign in again to download this pack.");
    } catch (...) {
    }
    return friendlyDownloadMessage(error);
}

QCoro::Task<void> HubViewModel::runPackTask(QPointer<HubViewModel> self, Product product, DownloadItem item,
                                            HubTaskHandle run)
{
    if (!self)
        co_return;
    const QString id = product.id;
    co_await self->runPackDownload(product, item, run);
    if (self)
        self->releaseDownloadSlot(id, run);
}

void HubViewModel::endPackRun(const QString &productId, DownloadItem item, const DownloadItem::State &state)
{
    if (m_downloadProgressByProductId.remove(productId))
        emit downloadProgressChanged();
    m_downloadTasksByProductId.remove(productId);
    setPackState(productId, state);
    item.state = state;
    updateDownload(item);
}

QCoro::Task<void> HubViewModel::runPackDownload(Product product, DownloadItem item, HubTaskHandle run)
{
    QPointer<HubViewModel> self(this);
    const QString id = product.id;
    QUrl address;
    const std::optional<QString> endpoint = packDownloadEndpoint(product);
    if (endpoint) {
        std::exception_ptr gateError;
        try {
            APIClient *api = m_apiClient;
            const QString endpointText = *endpoint;
            const CancellationToken *token = run.get();
            address = co_await api->resolvePackDownloadURL(endpointText, PackAddressIntent::download, token);
        } catch (...) {
            gateError = std::current_exception();
        }
        if (!self || !isCurrentRun(id, run))
            co_return;
        if (gateError || run->isCancelled()) {
            if (run->isCancelled() || HubErrorClass::classify(gateError) == HubErrorClass::cancelled) {
                // A pause lands here too while the address was asked for: the
                // queue expects the pack paused with its last progress.
                if (m_pausedDownloadProductIds.remove(id)) {
                    const std::optional<DownloadProgress> progress = m_downloadProgressByProductId.contains(id)
                        ? std::optional<DownloadProgress>(m_downloadProgressByProductId.value(id))
                        : std::nullopt;
                    endPackRun(id, item, DownloadItem::State::paused(progress));
                    emit downloadQueueChanged();
                } else {
                    setPackState(id, DownloadItem::State::cancelled());
                    item.state = DownloadItem::State::cancelled();
                    updateDownload(item);
                }
                co_return;
            }
            const QString text = packGateMessage(gateError);
            HubFileLog::append(QStringLiteral("[SamplePackDownload] gate refused ") + id + QStringLiteral(": ") + text);
            endPackRun(id, item, DownloadItem::State::failed(text));
            setErrorMessage(text);
            co_return;
        }
        HubFileLog::append(QStringLiteral("[SamplePackDownload] gate granted: ") + id);
    } else if (product.downloadURL) {
        HubFileLog::append(QStringLiteral("[SamplePackDownload] no endpoint in catalogue, falling back to the published address"));
        address = *product.downloadURL;
    } else {
        endPackRun(id, item, DownloadItem::State::failed(noAddressText));
        co_return;
    }

    const QString destination = HubPackLibrary::destination(id, address);
    HubFileLog::append(QStringLiteral("[SamplePackDownload] destination: ") + destination);
    HubFileLog::append(QStringLiteral("[SamplePackDownload] started"));
    std::function<void(const DownloadProgress &)> onProgress = [self, id, run, item](const DownloadProgress &progress) mutable {
        if (!self || !self->isCurrentRun(id, run) || !self->shouldPublishProgress(id, progress))
            return;
        self->m_downloadProgressByProductId.insert(id, progress);
        emit self->downloadProgressChanged();
        self->setPackState(id, DownloadItem::State::downloading(progress));
        item.state = DownloadItem::State::downloading(progress);
        self->updateDownload(item);
    };
    std::optional<QString> saved;
    std::exception_ptr error;
    try {
        saved = co_await downloadSamplePackFile(address, destination, onProgress, run);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !isCurrentRun(id, run))
        co_return;
    if (!error && saved) {
        const QUrl file = QUrl::fromLocalFile(*saved);
        if (m_downloadProgressByProductId.remove(id))
            emit downloadProgressChanged();
        m_downloadTasksByProductId.remove(id);
        m_completedSamplePackDownloadsByProductId.insert(id, *saved);
        emit completedSamplePackDownloadsChanged();
        m_packDownloadLedger->noteDownload(id);
        setPackState(id, DownloadItem::State::completed(file));
        item.state = DownloadItem::State::completed(file);
        updateDownload(item);
        setErrorMessage(std::nullopt);
        HubFileLog::append(QStringLiteral("[SamplePackDownload] completed"));
        HubPackContents::shared().ensureLoaded(id, true);
        scheduleSamplePackCompletionReset(id, *saved);
        co_return;
    }
    cancelPackCompletionReset(id);
    if (isOperationCancelled(error) || run->isCancelled()) {
        const std::optional<DownloadProgress> progress = m_downloadProgressByProductId.contains(id)
            ? std::optional<DownloadProgress>(m_downloadProgressByProductId.value(id))
            : std::nullopt;
        if (m_pausedDownloadProductIds.remove(id)) {
            endPackRun(id, item, DownloadItem::State::paused(progress));
            emit downloadQueueChanged();
        } else {
            endPackRun(id, item, DownloadItem::State::cancelled());
        }
        setErrorMessage(std::nullopt);
        co_return;
    }
    const QString text = friendlyDownloadMessage(error);
    endPackRun(id, item, DownloadItem::State::failed(text));
    setErrorMessage(text);
    HubFileLog::append(QStringLiteral("[SamplePackDownload] failed error: ") + text);
}

QCoro::Task<QString> HubViewModel::downloadSamplePackFile(QUrl from, QString destination,
                                                          std::function<void(const DownloadProgress &)> onProgress,
                                                          HubTaskHandle run)
{
    // The downloader logs a failed attempt's error, address (redacted) and
    // destination itself.
    DownloadService *service = m_downloadService;
    Clock *clock = m_clock;
    std::exception_ptr first;
    try {
        co_return co_await service->downloadFile(from, destination, onProgress, run);
    } catch (...) {
        first = std::current_exception();
    }
    if (isOperationCancelled(first) || run->isCancelled())
        throw OperationCancelled();
    const CancellationToken *token = run.get();
    const std::chrono::milliseconds delay = packTransferRetryDelay;
    const bool waited = co_await clock->sleep(delay, token);
    if (!waited || run->isCancelled())
        throw OperationCancelled();
    std::exception_ptr second;
    try {
        co_return co_await service->downloadFile(from, destination, onProgress, run);
    } catch (...) {
        second = std::current_exception();
    }
    if (isOperationCancelled(second) || run->isCancelled())
        throw OperationCancelled();
    std::rethrow_exception(second);
}

void HubViewModel::cancelPackCompletionReset(const QString &productId)
{
    if (const HubTaskHandle task = m_samplePackCompletionResetTasksByProductId.take(productId))
        task->cancel();
}

void HubViewModel::scheduleSamplePackCompletionReset(const QString &productId, const QString &savedPath)
{
    cancelPackCompletionReset(productId);
    auto task = std::make_shared<CancellationToken>();
    m_samplePackCompletionResetTasksByProductId.insert(productId, task);
    runPackCompletionReset(QPointer<HubViewModel>(this), task, productId, savedPath, m_clock);
}

QCoro::Task<void> HubViewModel::runPackCompletionReset(QPointer<HubViewModel> self, HubTaskHandle task,
                                                       QString productId, QString savedPath, Clock *clock)
{
    const std::chrono::milliseconds delay = packCompletionResetDelay;
    const CancellationToken *token = task.get();
    co_await clock->sleep(delay, token);
    if (!self || task->isCancelled())
        co_return;
    const auto state = self->m_samplePackDownloadStatesByProductId.constFind(productId);
    if (state != self->m_samplePackDownloadStatesByProductId.constEnd()
        && *state == DownloadItem::State::completed(QUrl::fromLocalFile(savedPath)))
        self->setPackState(productId, std::nullopt);
    if (self->m_samplePackCompletionResetTasksByProductId.value(productId) == task)
        self->m_samplePackCompletionResetTasksByProductId.remove(productId);
}

void HubViewModel::deletePackPartials(const QString &packId)
{
    const QDir folder(HubPackLibrary::packFolder(packId));
    if (!folder.exists())
        return;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().endsWith(QLatin1String(".part")))
            continue;
        // A link is removed itself, never followed; a folder of that name stays.
        if (entry.isSymLink())
            QFile::remove(entry.filePath());
        else if (entry.isFile())
            ResumableDownloadTaskRunner::removePartial(entry.filePath());
    }
}

void HubViewModel::ensurePackDirectory()
{
    if (!HubPackDirectory::shared().packs().isEmpty() || m_packDirectoryFetchInFlight)
        return;
    m_packDirectoryFetchInFlight = true;
    emit packDirectoryFetchInFlightChanged();
    runPackDirectoryFetch(QPointer<HubViewModel>(this), m_apiClient);
}

QCoro::Task<void> HubViewModel::runPackDirectoryFetch(QPointer<HubViewModel> self, APIClient *api)
{
    HubFetchResult<QList<SamplePackIndex>> result = HubFetchResult<QList<SamplePackIndex>>::failure(nullptr);
    try {
        const QList<SamplePackIndex> packs = co_await api->getPackDirectory();
        result = HubFetchResult<QList<SamplePackIndex>>::success(packs);
    } catch (...) {
        result = HubFetchResult<QList<SamplePackIndex>>::failure(std::current_exception());
    }
    if (!self)
        co_return;
    self->applyPackDirectory(result);
    if (self->m_packDirectoryFetchInFlight) {
        self->m_packDirectoryFetchInFlight = false;
        emit self->packDirectoryFetchInFlightChanged();
    }
}

void HubViewModel::revealSamplePackDownload(const Product &product)
{
    const QString folder = HubPackLibrary::packFolder(product.id);
    if (HubPackContents::shared().materialisedCount(product.id) > 0 && QFileInfo(folder).isDir()) {
        m_workspace->openPath(folder);
        return;
    }
    if (const auto archive = completedSamplePackDownloadURL(product)) {
        m_workspace->revealPath(*archive);
        return;
    }
    m_workspace->revealPath(HubPackLibrary::rootURL());
}

HubViewModel::HubPackBadge HubViewModel::packBadge(const ProductItem &item) const
{
    const Product &product = item.product;
    const QString id = product.id;
    const bool onDisk = HubPackLibrary::isOnThisDisk(id);
    const bool owned = product.isBackendOwned || product.isFree();
    if (HubPackDirectory::shared().state().kind == HubLoadState::Kind::loading
        || m_packDownloadLedger->state().kind == HubLoadState::Kind::loading)
        return HubPackBadge::checking;
    if (m_packDownloadLedger->record(id.toLower()))
        return onDisk ? HubPackBadge::onThisMac : HubPackBadge::notOnThisMac;
    if (owned)
        return onDisk ? HubPackBadge::onThisMac : HubPackBadge::notDownloaded;
    return HubPackBadge::notOwned;
}

QString HubViewModel::packDownloadWord(HubPackBadge badge)
{
    return badge == HubPackBadge::notOnThisMac ? QStringLiteral("RE-DOWNLOAD") : QStringLiteral("DOWNLOAD");
}

std::optional<DownloadItem::State> HubViewModel::samplePackDownloadState(const Product &product) const
{
    const auto found = m_samplePackDownloadStatesByProductId.constFind(product.id);
    if (found == m_samplePackDownloadStatesByProductId.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> HubViewModel::completedSamplePackDownloadURL(const Product &product) const
{
    const auto found = m_completedSamplePackDownloadsByProductId.constFind(product.id);
    if (found != m_completedSamplePackDownloadsByProductId.constEnd() && QFileInfo(*found).isFile())
        return *found;
    return HubPackLibrary::downloadedArchive(product.id);
}

void HubViewModel::clearPackData()
{
    for (const HubTaskHandle &task : std::as_const(m_samplePackCompletionResetTasksByProductId))
        task->cancel();
    m_samplePackCompletionResetTasksByProductId.clear();
    if (!m_samplePackDownloadStatesByProductId.isEmpty()) {
        m_samplePackDownloadStatesByProductId.clear();
        emit samplePackDownloadStatesChanged();
    }
    if (!m_completedSamplePackDownloadsByProductId.isEmpty()) {
        m_completedSamplePackDownloadsByProductId.clear();
        emit completedSamplePackDownloadsChanged();
    }
}
