// The download queue: one transfer at a time, pause, resume, cancel, the
// progress throttle and the installer run.
#include "state/HubViewModel.h"
#include "core/Cancellation.h"

#include <QDir>
#include <QTemporaryDir>

#include "core/APIClient.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "downloads/BrellPackageInstalling.h"
#include "downloads/DownloadService.h"
#include "downloads/HubOrsel.h"

namespace {

// Builds the log suffix " (running N/slots)". For example, one running transfer with two slots
// gives " (running 1/2)".
QString slotText(int running)
{
    return QStringLiteral(" (running ") + QString::number(running) + QStringLiteral("/")
        + QString::number(HubViewModel::downloadSlotCount) + QStringLiteral(")");
}

// Queued, downloading and paused entries are live. Only these are updated by
// setDownloadEntryState, and only these survive clearDownloadCache.
bool isLiveState(const DownloadItem::State &state)
{
    const auto kind = state.kind();
    return kind == DownloadItem::State::Case::queued || kind == DownloadItem::State::Case::downloading
        || kind == DownloadItem::State::Case::paused;
}

} // namespace

// Converts the clock's elapsed count to seconds by dividing by 1000. The progress throttle
// measures time with this value.
double HubViewModel::uptimeSeconds() const
{
    return double(m_clock->elapsed().count()) / 1000.0;
}

// Free slots are derived from the entry states, not from a separate counter. Any change that moves
// an entry out of downloading frees a slot for pumpDownloadQueue.
int HubViewModel::runningDownloadCount() const
{
    int count = 0;
    for (const DownloadItem &item : m_downloads)
        if (item.state.kind() == DownloadItem::State::Case::downloading)
            ++count;
    return count;
}

// Works as a toggle. A product already running or queued is cancelled. "brell" goes to the device
// package installer. A failed package-service install is retried with the kept file when possible.
// Everything else starts a new queued download.
QCoro::Task<void> HubViewModel::installOrUpdate(ProductItem item)
{
    const Product product = item.product;
    // A second press on a running or queued download cancels it instead of starting another.
    if (isDownloading(product)) {
        cancelDownload(product);
        co_return;
    }
    // "brell" never enters the download queue. Without an installer, the request is only logged.
    if (product.id.toLower() == QLatin1String("brell")) {
        if (m_brellInstaller) {
            // The raw pointer is copied before the await.
            BrellPackageInstalling *installer = m_brellInstaller;
            co_await installer->installBrellPackage();
        } else {
            HubFileLog::append(QStringLiteral("[Install] brell: the device package installer is not available"));
        }
        co_return;
    }
    // RETRY after the package service failed: the package kept on disk
    // goes to the service again, without a new download, once a copy of it
    // passed its check again.
    if (const auto notice = packageNotice(product.id); notice && notice->failed) {
        // The kept file must still exist and the package service must be in use. Otherwise a fresh
        // download starts.
        const auto kept = m_readyInstallerURLByProductId.constFind(product.id);
        if (kept != m_readyInstallerURLByProductId.constEnd() && QFileInfo(*kept).isFile() && usesPackageService()) {
            handOverReadyInstaller(product);
            co_return;
        }
    }
    startInstallerDownload(product);
}

// Ignores products already running or queued. A product without linuxInstallerURL is only logged,
// so the user sees no error line. Otherwise the product's package notice is cleared and an
// installer request is queued.
void HubViewModel::startInstallerDownload(const Product &product)
{
    if (isDownloading(product) || m_downloadQueue.contains(product.id))
        return;
    // Without an address no request is made and nothing enters the queue.
    if (!product.linuxInstallerURL) {
        HubFileLog::append(QStringLiteral("[Install] İSTEK ATILMADI — installer adresi tanımsız: product=") + product.id
                           + QStringLiteral(" platformInstallerURL=nil"));
        return;
    }
    // A stale notice from an earlier attempt would otherwise stay beside the new download.
    setPackageNotice(product.id, std::nullopt);
    enqueueDownload(DownloadRequest::installer(product), product);
}

// Records the request, overwriting any earlier one for the product. It then adds a new queued
// entry at the front, puts the product in the queue once and starts whatever the free slots allow.
void HubViewModel::enqueueDownload(const DownloadRequest &request, const Product &product)
{
    // Clearing the pause mark matters because finishInstallerRun reads it to tell a pause from a
    // cancel. A stale mark would turn a later cancellation into a pause.
    if (m_pausedDownloadProductIds.remove(product.id))
        emit downloadQueueChanged();
    m_downloadRequestsByProductId.insert(product.id, request);
    DownloadItem item;
    item.id = QUuid::createUuid();
    item.productId = product.id;
    item.productName = product.name;
    item.artworkURL = product.imageURL ? product.imageURL : product.thumbnailURL;
    item.state = DownloadItem::State::queued();
    // Prepending keeps the list newest first. Older entries of the same product stay as history.
    m_downloads.prepend(item);
    emit downloadsChanged();
    // Sample packs mirror their entry's state onto the pack's own screens.
    if (request.kind == DownloadRequest::Kind::samplePack)
        setPackState(product.id, DownloadItem::State::queued());
    // The queue holds each product at most once, even when several entries exist.
    if (!m_downloadQueue.contains(product.id))
        m_downloadQueue.append(product.id);
    emit downloadQueueChanged();
    // Starting a download clears any earlier error line.
    setErrorMessage(std::nullopt);
    HubFileLog::append(QStringLiteral("[Queue] ") + product.id + QStringLiteral(" queued at position ")
                       + QString::number(m_downloadQueue.size()) + slotText(runningDownloadCount()));
    pumpDownloadQueue();
}

// Starts queued products while runningDownloadCount is below downloadSlotCount. Each popped id is
// matched to its first queued entry, which is the newest because the list is newest first. Ids
// with no queued entry or no stored request are dropped from the queue without starting. For
// example, with 2 slots, 1 running and a queue of [a, b], a starts and b waits.
void HubViewModel::pumpDownloadQueue()
{
    while (runningDownloadCount() < downloadSlotCount) {
        if (m_downloadQueue.isEmpty())
            return;
        // The id leaves the queue before it is checked, so a skipped id is not retried.
        const QString id = m_downloadQueue.takeFirst();
        emit downloadQueueChanged();
        qsizetype index = -1;
        for (qsizetype i = 0; i < m_downloads.size(); ++i) {
            if (m_downloads[i].productId == id && m_downloads[i].state.kind() == DownloadItem::State::Case::queued) {
                index = i;
                break;
            }
        }
        // For example, an id whose entry was paused or cancelled has no queued entry and is
        // skipped.
        if (index < 0 || !m_downloadRequestsByProductId.contains(id))
            continue;
        const DownloadRequest request = m_downloadRequestsByProductId.value(id);
        m_downloads[index].state = DownloadItem::State::downloading(DownloadProgress{});
        m_downloadProgressByProductId.insert(id, DownloadProgress{});
        clearDownloadReading(id);
        emit downloadsChanged();
        emit downloadProgressChanged();
        // The coroutine gets a copy because m_downloads can be prepended to or cleared while it
        // runs.
        const DownloadItem copy = m_downloads[index];
        auto run = std::make_shared<CancellationToken>();
        // One token goes into two maps. The task map entry is taken on pause and cancel and
        // removed when the run finishes, so only that map cancels. The run map entry stays and
        // tells later callbacks whether they belong to the newest run.
        m_downloadTasksByProductId.insert(id, run);
        m_downloadRunByProductId.insert(id, run);
        if (request.kind == DownloadRequest::Kind::samplePack)
            setPackState(id, DownloadItem::State::downloading(DownloadProgress{}));
        startDownloadRun(id, request, copy, run);
    }
}

// Dispatches the run by request kind. Installers go to runInstallerTask; every other kind goes to
// runPackTask.
void HubViewModel::startDownloadRun(const QString &productId, const DownloadRequest &request, const DownloadItem &item,
                                    const HubTaskHandle &run)
{
    if (request.kind == DownloadRequest::Kind::installer) {
        HubFileLog::append(QStringLiteral("[Queue] ") + productId + QStringLiteral(" starts (installer)"));
        runInstallerTask(QPointer<HubViewModel>(this), request.product, item, run);
        return;
    }
    HubFileLog::append(QStringLiteral("[Queue] ") + productId + QStringLiteral(" starts (pack)"));
    runPackTask(QPointer<HubViewModel>(this), request.product, item, run);
}

// Awaits the installer download and then frees the slot. This happens for every outcome while the
// object exists.
QCoro::Task<void> HubViewModel::runInstallerTask(QPointer<HubViewModel> self, Product product, DownloadItem item,
                                                 HubTaskHandle run)
{
    if (!self)
        co_return;
    const QString id = product.id;
    co_await self->downloadInstaller(product, item, run);
    // If the object was destroyed during the download, the slot bookkeeping is left alone.
    if (self)
        self->releaseDownloadSlot(id, run);
}

// Compares by shared_ptr identity. value() yields a null handle for an unknown id, so after the
// maps are cleared every real run is stale.
bool HubViewModel::isCurrentRun(const QString &productId, const HubTaskHandle &run) const
{
    return m_downloadRunByProductId.value(productId) == run;
}

// Clears readings only if this run is still current, so a newer run's samples survive. It then
// pumps the queue to fill the slot.
void HubViewModel::releaseDownloadSlot(const QString &productId, const HubTaskHandle &run)
{
    // A stale run must not wipe the readings of the run that replaced it.
    if (isCurrentRun(productId, run))
        clearDownloadReading(productId);
    HubFileLog::append(QStringLiteral("[Queue] ") + productId + QStringLiteral(" ended, ")
                       + QString::number(m_downloadQueue.size()) + QStringLiteral(" waiting"));
    // The entry has already left downloading at this point, so its slot counts as free.
    pumpDownloadQueue();
}

// Updates only the first live entry of the product, which is the newest. Finished history stays
// untouched. downloadsChanged fires only on a real change, but a pack's state is forwarded either
// way.
void HubViewModel::setDownloadEntryState(const QString &productId, const DownloadItem::State &state)
{
    for (DownloadItem &item : m_downloads) {
        // Only the first live match is touched, because the loop returns after it.
        if (item.productId == productId && isLiveState(item.state)) {
            if (item.state != state) {
                item.state = state;
                emit downloadsChanged();
            }
            // A pack's screens follow its entry through pause, resume and cancel.
            if (m_downloadRequestsByProductId.value(productId).kind == DownloadRequest::Kind::samplePack)
                setPackState(productId, state);
            return;
        }
    }
}

// Takes the last published progress, removes the product from the queue, sets the pause mark and
// cancels the run's token. The entry becomes paused with that progress, and the freed slot is
// refilled at once.
void HubViewModel::pauseDownload(const QString &productId)
{
    // Progress is captured before anything is cleared, so the paused entry keeps its fraction and
    // size.
    const std::optional<DownloadProgress> progress = m_downloadProgressByProductId.contains(productId)
        ? std::optional<DownloadProgress>(m_downloadProgressByProductId.value(productId))
        : std::nullopt;
    HubFileLog::append(QStringLiteral("[Download] paused at bytes: ")
                       + QString::number(progress ? progress->downloadedBytes : 0));
    dequeueDownload(productId);
    // finishInstallerRun later sees the cancellation, consumes this mark and keeps the entry
    // paused rather than cancelled.
    m_pausedDownloadProductIds.insert(productId);
    // Cancelling stops the transfer and closes its partial file at once.
    if (const HubTaskHandle task = m_downloadTasksByProductId.take(productId))
        task->cancel();
    // The reading and both throttle timestamps go, so a resumed run begins a fresh sampling
    // window.
    clearDownloadReading(productId);
    // Marking the entry paused is what frees its slot before the cancelled coroutine has unwound.
    setDownloadEntryState(productId, DownloadItem::State::paused(progress));
    setErrorMessage(std::nullopt);
    emit downloadQueueChanged();
    // Another queued product can start in the freed slot right away.
    pumpDownloadQueue();
}

// Puts a paused product back at the end of the queue. Only products with a stored request can
// resume. pumpDownloadQueue gives the resumed run a new token, so callbacks of the paused run stop
// publishing.
void HubViewModel::resumeDownload(const QString &productId)
{
    // A product whose request was cleared, for example by clearDownloadData, cannot be resumed.
    if (!m_downloadRequestsByProductId.contains(productId))
        return;
    m_pausedDownloadProductIds.remove(productId);
    // The live entry goes back to queued, which pumpDownloadQueue requires before it will start
    // it.
    setDownloadEntryState(productId, DownloadItem::State::queued());
    if (!m_downloadQueue.contains(productId))
        m_downloadQueue.append(productId);
    emit downloadQueueChanged();
    HubFileLog::append(QStringLiteral("[Queue] ") + productId + QStringLiteral(" resumed into position ")
                       + QString::number(m_downloadQueue.size()) + slotText(runningDownloadCount()));
    pumpDownloadQueue();
}

// Removes the product from the queue and drops its pause mark, so the run ends as cancelled. It
// then cancels the token, drops progress and readings, deletes the partial file and marks the live
// entry cancelled. The stored request is kept.
void HubViewModel::cancelDownload(const QString &productId)
{
    dequeueDownload(productId);
    m_pausedDownloadProductIds.remove(productId);
    if (const HubTaskHandle task = m_downloadTasksByProductId.take(productId))
        task->cancel();
    if (m_downloadProgressByProductId.remove(productId))
        emit downloadProgressChanged();
    clearDownloadReading(productId);
    // This runs before the entry changes, using the stored request to locate the file.
    deletePartialDownloadIfNeeded(productId);
    setDownloadEntryState(productId, DownloadItem::State::cancelled());
    setErrorMessage(std::nullopt);
    emit downloadQueueChanged();
    pumpDownloadQueue();
}

// Sets the pack state by product category rather than by request kind, so preset banks are marked
// cancelled too.
void HubViewModel::cancelDownload(const Product &product)
{
    cancelDownload(product.id);
    // This repeats the state for sample packs, which setDownloadEntryState already forwarded.
    if (product.category == ProductCategory::samplePack || product.category == ProductCategory::presetBank)
        setPackState(product.id, DownloadItem::State::cancelled());
}

// Emits only when something was actually removed.
void HubViewModel::dequeueDownload(const QString &productId)
{
    if (m_downloadQueue.removeAll(productId) > 0)
        emit downloadQueueChanged();
}

// The signal fires only when a reading existed. The timestamps are cleared silently.
void HubViewModel::clearDownloadReading(const QString &productId)
{
    const bool changed = m_downloadReadingByProductId.remove(productId);
    // Without a window start, the next progress call opens a new one-second window instead of
    // comparing against the old run's time.
    m_lastProgressPublishByProductId.remove(productId);
    m_readingWindowStartByProductId.remove(productId);
    if (changed)
        emit downloadReadingChanged();
}

// Deletes a cancelled download's partial data. Sample packs go to deletePackPartials. Installers
// rebuild the target path from name, version and address, the same way DownloadService names them.
// Nothing happens without a stored request.
void HubViewModel::deletePartialDownloadIfNeeded(const QString &productId)
{
    if (!m_downloadRequestsByProductId.contains(productId))
        return;
    const DownloadRequest request = m_downloadRequestsByProductId.value(productId);
    if (request.kind == DownloadRequest::Kind::samplePack) {
        deletePackPartials(productId);
        return;
    }
    // An installer request without an address never started a file, so there is nothing to delete.
    if (request.kind != DownloadRequest::Kind::installer || !request.product.linuxInstallerURL)
        return;
    // The path must match the one the service wrote, or the partial file would be left behind.
    const QString target = QDir(m_downloadService->installerDirectory())
                               .filePath(DownloadService::installerFileName(request.product.name,
                                                                            request.product.latestVersion,
                                                                            *request.product.linuxInstallerURL));
    m_downloadService->deletePartialDownload(target);
}

// Replaces the entry with the same id. The completion card is shown even when the entry was
// already equal to the new one.
void HubViewModel::updateDownload(const DownloadItem &item)
{
    for (DownloadItem &entry : m_downloads) {
        if (entry.id == item.id) {
            // Entries are matched by id, not by product, so history entries of the same product
            // are never overwritten.
            const bool changed = entry != item;
            if (changed)
                entry = item;
            // The card comes before the list's change: whoever watches the
            // list never sees a moment with no row and no card, which would
            // take the dock away only to bring it back.
            if (item.state.kind() == DownloadItem::State::Case::completed)
                showCompletedDownload(item);
            if (changed)
                emit downloadsChanged();
            return;
        }
    }
}

bool HubViewModel::shouldPublishProgress(const QString &productId, const DownloadProgress &progress)
{
    // A run with no task, because it was paused, cancelled or finished, publishes nothing.
    if (!m_downloadTasksByProductId.contains(productId))
        return false;
    const double now = uptimeSeconds();
    const auto start = m_readingWindowStartByProductId.constFind(productId);
    if (start != m_readingWindowStartByProductId.constEnd()) {
        // The window restarts at the moment a reading is stored, not at a fixed cadence.
        if (now - *start >= 1.0) {
            m_downloadReadingByProductId.insert(productId, progress);
            m_readingWindowStartByProductId.insert(productId, now);
            emit downloadReadingChanged();
        }
    } else {
        // Opening the window stores no reading, so the card keeps showing "STARTING..." for the
        // first second.
        m_readingWindowStartByProductId.insert(productId, now);
    }
    const auto last = m_lastProgressPublishByProductId.constFind(productId);
    // The rate limit is computed per product, so two transfers do not throttle each other.
    if (last != m_lastProgressPublishByProductId.constEnd() && now - *last < 1.0 / 60.0)
        return false;
    m_lastProgressPublishByProductId.insert(productId, now);
    return true;
}

// Returns the published checksum to verify the installer against. HubOrsel's own answer wins when
// present. Otherwise the version record supplies the SHA-256 and URL, and the source label says
// whether the record carried a checksum.
QCoro::Task<PluginInstallerDigest::Published> HubViewModel::publishedInstallerDigest(Product product)
{
    // When HubOrsel answers, no request goes to the API.
    if (const auto orsel = HubOrsel::publishedDigest(product))
        co_return *orsel;
    APIClient *client = m_apiClient;
    const QString id = product.id;
    try {
        const HubVersionRecord record = co_await client->getProductVersion(id);
        // A missing checksum still returns the record's URL, labelled "row-without-sha256".
        const std::optional<QString> sha = record.linuxSha256();
        co_return PluginInstallerDigest::Published{
            sha, record.linuxDownloadURL(), sha ? QStringLiteral("plugin_versions") : QStringLiteral("row-without-sha256")};
    } catch (...) {
        HubFileLog::append(QStringLiteral("[PluginDigest] product=") + id + QStringLiteral(" getVersion unreadable: ")
                           + cleanMessage(std::current_exception()));
    }
    // Reached only after a failed request. The result has no checksum and no URL, with the
    // "getVersion-unreadable" label.
    co_return PluginInstallerDigest::Published{std::nullopt, std::nullopt, QStringLiteral("getVersion-unreadable")};
}

// Fetches the published checksum and refuses to download when the record is unreadable. It then
// downloads with a verify callback and a throttled progress callback, records the accepted verdict
// and finishes the entry. Only a successful current run is handed to the installer step.
QCoro::Task<void> HubViewModel::downloadInstaller(Product product, DownloadItem item, HubTaskHandle run)
{
    QPointer<HubViewModel> self(this);
    const QString id = product.id;
    const QUrl address = product.linuxInstallerURL.value_or(QUrl());
    std::optional<QString> path;
    std::exception_ptr error;
    // The verdict is shared between the verify callback and this frame, so the result written
    // during the download is visible after it.
    auto accepted = std::make_shared<PluginInstallerDigest::Accepted>();
    try {
        const PluginInstallerDigest::Published published = co_await publishedInstallerDigest(product);
        if (!self)
            co_return;
        // A pause or cancel during the checksum lookup becomes OperationCancelled, so
        // finishInstallerRun handles it like any other cancellation.
        if (run->isCancelled())
            throw OperationCancelled();
        // Only the RecordUnreadable path is logged here; the download is never attempted.
        if (published.isUnreadable()) {
            // Nothing to check the installer against: it is not fetched.
            PluginInstallerDigest::log(id, address, published, PluginInstallerDigest::Verdict::unpublished());
            throw PluginInstallerDigest::RecordUnreadable();
        }
        // The callback captures copies of id, address and published data, so it stays valid
        // whatever happens to the caller.
        DownloadService::VerifyFn verify = [id, address, published, accepted](const QString &file, qint64 size) {
            *accepted = PluginInstallerDigest::verify(file, size, id, address, published);
        };
        // The lambda is mutable so its copy of the entry carries each new progress into
        // updateDownload. Stale runs and throttled updates are dropped.
        DownloadService::ProgressFn onProgress = [self, id, run, item](const DownloadProgress &progress) mutable {
            if (!self || !self->isCurrentRun(id, run) || !self->shouldPublishProgress(id, progress))
                return;
            self->m_downloadProgressByProductId.insert(id, progress);
            emit self->downloadProgressChanged();
            item.state = DownloadItem::State::downloading(progress);
            self->updateDownload(item);
        };
        DownloadService *service = m_downloadService;
        const QString name = product.name;
        const QString version = product.latestVersion;
        path = co_await service->downloadInstaller(address, name, version, verify, onProgress, run);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // A handover requires a download that succeeded, a path and a run that is still current. A
    // stale run's file is never handed over.
    const bool handOver = !error && path && isCurrentRun(id, run);
    if (handOver)
        m_acceptedInstallerByProductId.insert(id, *accepted);
    // The entry is completed and the ready maps are filled before the handover begins.
    finishInstallerRun(id, item, run, path, error);
    // To the package service when there is one, else to the desktop.
    if (handOver)
        handOverReadyInstaller(product);
}

// Records one of three outcomes on the entry: completed and ready, paused or cancelled, or failed
// with user text. A run replaced by a newer one changes nothing.
void HubViewModel::finishInstallerRun(const QString &productId, DownloadItem item, const HubTaskHandle &run,
                                      const std::optional<QString> &path, const std::exception_ptr &error)
{
    // The token comparison makes a late finish from an older run harmless.
    if (!isCurrentRun(productId, run))
        return; // a newer run of the product owns the entry and the maps now
    if (!error && path) {
        item.state = DownloadItem::State::completed(QUrl::fromLocalFile(*path));
        updateDownload(item);
        m_downloadProgressByProductId.remove(productId);
        m_downloadTasksByProductId.remove(productId);
        emit downloadProgressChanged();
        m_readyInstallerURLByProductId.insert(productId, *path);
        // The product moves to the end of the ready order, without duplicates.
        m_readyInstallerOrder.removeAll(productId);
        m_readyInstallerOrder.append(productId);
        emit readyInstallersChanged();
        HubFileLog::append(QStringLiteral("[Install] ") + productId
                           + QStringLiteral(": installer on disk -> READY TO INSTALL while its wizard is closed (")
                           + QFileInfo(*path).fileName() + QStringLiteral(")"));
        return;
    }
    // The pause mark decides the outcome. It is set, so the entry stays paused with its last
    // progress; it is absent, so the entry is cancelled.
    if (isOperationCancelled(error)) {
        if (m_pausedDownloadProductIds.remove(productId)) {
            item.state = DownloadItem::State::paused(
                m_downloadProgressByProductId.contains(productId)
                    ? std::optional<DownloadProgress>(m_downloadProgressByProductId.value(productId))
                    : std::nullopt);
        } else {
            item.state = DownloadItem::State::cancelled();
        }
        updateDownload(item);
        m_downloadProgressByProductId.remove(productId);
        m_downloadTasksByProductId.remove(productId);
        emit downloadProgressChanged();
        setErrorMessage(std::nullopt);
        return;
    }
    // The friendly text goes both into the failed entry and into the global error line.
    const QString text = friendlyDownloadMessage(error);
    item.state = DownloadItem::State::failed(text);
    updateDownload(item);
    m_downloadProgressByProductId.remove(productId);
    m_downloadTasksByProductId.remove(productId);
    emit downloadProgressChanged();
    setErrorMessage(text);
}

// Asks the service to clear its cache. On a std::exception it shows an error and stops. Otherwise
// it drops finished history, keeps progress only for products that still have live entries,
// removes the completion card and its timer, and releases the copies named by command messages.
void HubViewModel::clearDownloadCache()
{
    try {
        m_downloadService->clearCache();
    } catch (const std::exception &e) {
        setErrorMessage(QStringLiteral("Download cache could not be cleared."));
        HubFileLog::append(QStringLiteral("Clear cache failed: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Only finished history goes: entries still queued, running or paused
    // keep the slot and the queue's bookkeeping true.
    const qsizetype before = m_downloads.size();
    // Only finished entries go. Queued, running and paused entries keep their slot and queue
    // bookkeeping.
    m_downloads.removeIf([](const DownloadItem &item) { return !isLiveState(item.state); });
    if (m_downloads.size() != before)
        emit downloadsChanged();
    // The map is rebuilt rather than trimmed in place, and the signal fires only if the result
    // differs.
    QHash<QString, DownloadProgress> kept;
    for (const DownloadItem &item : std::as_const(m_downloads))
        if (m_downloadProgressByProductId.contains(item.productId))
            kept.insert(item.productId, m_downloadProgressByProductId.value(item.productId));
    if (kept != m_downloadProgressByProductId) {
        m_downloadProgressByProductId = kept;
        emit downloadProgressChanged();
    }
    // The card may point at history that was just removed, so it goes too.
    if (m_lastCompletedDownload) {
        m_lastCompletedDownload.reset();
        emit lastCompletedDownloadChanged();
    }
    // The handle is cancelled and then dropped, so a later card starts a fresh timer.
    if (m_downloadCompletionDismissTask)
        m_downloadCompletionDismissTask->cancel();
    m_downloadCompletionDismissTask.reset();
    // The copies by-hand install lines name are cache too.
    for (const QString &id : m_commandMessagesByProductId.keys())
        releaseCommandMessage(id);
    setErrorMessage(std::nullopt);
}

// Cancels every running download and every install task, then empties all download, install and
// handover state. Every signal is emitted, changed or not.
void HubViewModel::clearDownloadData()
{
    // Tokens are cancelled before the maps are cleared. Their coroutines then fail isCurrentRun
    // against the empty run map and skip finishing.
    for (const HubTaskHandle &task : std::as_const(m_downloadTasksByProductId))
        task->cancel();
    m_downloadTasksByProductId.clear();
    // With the run map empty, late callbacks from the cancelled runs change no entry.
    m_downloadRunByProductId.clear();
    m_downloads.clear();
    m_downloadQueue.clear();
    m_downloadRequestsByProductId.clear();
    m_downloadProgressByProductId.clear();
    m_downloadReadingByProductId.clear();
    m_lastProgressPublishByProductId.clear();
    m_readingWindowStartByProductId.clear();
    m_pausedDownloadProductIds.clear();
    if (m_downloadCompletionDismissTask)
        m_downloadCompletionDismissTask->cancel();
    m_downloadCompletionDismissTask.reset();
    m_lastCompletedDownload.reset();
    for (const HubTaskHandle &task : std::as_const(m_installRefreshTasksByProductId))
        task->cancel();
    for (const HubTaskHandle &task : std::as_const(m_installerExitTasksByProductId))
        task->cancel();
    m_installRefreshTasksByProductId.clear();
    m_installerExitTasksByProductId.clear();
    m_installerAppsByProductId.clear();
    m_readyInstallerURLByProductId.clear();
    m_readyInstallerOrder.clear();
    m_acceptedInstallerByProductId.clear();
    // Copies that were being handed over go; the by-hand install lines'
    // copies stay for the user to run (their folder stays with them).
    for (const QString &id : m_handOverCopyByProductId.keys())
        dropHandOverCopy(id);
    // Products mid-handover are forgotten once their copies are dropped.
    m_handingOverIds.clear();
    m_installWatchBaselineByProductId.clear();
    m_installLadderEndedIds.clear();
    m_installerOpenOutcomeByPath.clear();
    m_installerOpenAwaitedByPath.clear();
    m_packageInstallPercentByProductId.clear();
    m_packageInstallingIds.clear();
    m_packageNoticeByProductId.clear();
    // Signals go out unconditionally, because nearly every map was just emptied.
    emit downloadsChanged();
    emit downloadQueueChanged();
    emit downloadProgressChanged();
    emit downloadReadingChanged();
    emit lastCompletedDownloadChanged();
    emit readyInstallersChanged();
    emit installWatchesChanged();
}
