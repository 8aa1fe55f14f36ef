// What the dock, the top bar and the library read of the download queue.
#include "state/HubViewModel.h"

#include <algorithm>

#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "core/HubUpdateAdvice.h"
#include "core/NetworkWait.h"
#include "core/SemanticVersion.h"
#include "downloads/ResumableDownloadTaskRunner.h"

// Keeps only queued, downloading and paused entries. They are ordered downloading first, then
// queued, then paused. Within a rank, rows sort by queue position when there is one, else by index
// in m_downloads. Since m_downloads is newest first, running rows show newest first.
QList<DownloadTaskState> HubViewModel::activeDownloads() const
{
    struct Keyed
    {
        int rank;
        qint64 position;
        DownloadTaskState row;
    };
    QList<Keyed> rows;
    for (qsizetype i = 0; i < m_downloads.size(); ++i) {
        const DownloadItem &item = m_downloads[i];
        // Completed, failed and cancelled entries are history and never appear here.
        const auto kind = item.state.kind();
        if (kind != DownloadItem::State::Case::downloading && kind != DownloadItem::State::Case::queued
            && kind != DownloadItem::State::Case::paused)
            continue;
        const DownloadTaskState row = downloadTaskState(item);
        // The rank comes from the row's status, which matches the entry state that passed the
        // filter above.
        const int rank = row.status == DownloadTaskStatus::downloading ? 0 : row.status == DownloadTaskStatus::queued ? 1 : 2;
        // A queued row's position is 1-based and counts the running transfers ahead of it. Other
        // rows use their list index. The two scales are only compared within one rank.
        rows.append({rank, row.queuePosition.value_or(i), row});
    }
    // stable_sort keeps m_downloads order for rows that tie on both keys.
    std::stable_sort(rows.begin(), rows.end(), [](const Keyed &a, const Keyed &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.position < b.position;
    });
    QList<DownloadTaskState> out;
    for (const Keyed &k : rows)
        out.append(k.row);
    return out;
}

// Builds the row the dock shows for one entry. The product is found by exact id in m_products, or
// else in m_manifestProducts. Only the type name depends on it. Speed, remaining time and size
// come from the sampled reading when there is one. Queued rows get their live queue position.
DownloadTaskState HubViewModel::downloadTaskState(const DownloadItem &item) const
{
    std::optional<Product> product;
    for (const ProductItem &row : m_products)
        if (row.product.id == item.productId) {
            product = row.product;
            break;
        }
    // The manifest list is consulted only when the library rows lack the product.
    if (!product)
        for (const Product &p : m_manifestProducts)
            if (p.id == item.productId) {
                product = p;
                break;
            }
    DownloadTaskState row;
    row.id = item.id;
    row.productId = item.productId;
    row.productName = item.productName;
    row.type = downloadTypeName(item, product);
    // Readings are replaced at most once a second (see shouldPublishProgress). The speed and time
    // texts therefore change more slowly than the progress bar.
    const auto reading = m_downloadReadingByProductId.constFind(item.productId);
    const bool hasReading = reading != m_downloadReadingByProductId.constEnd();
    switch (item.state.kind()) {
    case DownloadItem::State::Case::downloading: {
        // An entry that reports downloading without a progress value shows a default (empty)
        // progress.
        const DownloadProgress p = item.state.progress().value_or(DownloadProgress{});
        row.status = DownloadTaskStatus::downloading;
        row.progress = p.fraction();
        if (hasReading) {
            const QString speed = reading->speedText();
            // Empty speed text leaves speedText unset rather than setting it to an empty string.
            if (!speed.isEmpty())
                row.speedText = speed;
            // Remaining time is shown only once the reading carries an estimate.
            if (reading->estimatedSecondsRemaining)
                row.remainingText = reading->remainingText();
            row.sizeText = reading->sizeText();
        } else {
            row.sizeText = p.sizeText();
        }
        break;
    }
    case DownloadItem::State::Case::paused:
        row.status = DownloadTaskStatus::paused;
        // A paused entry shows the fraction and size it held when paused, or nothing if no
        // progress was recorded.
        if (const auto &p = item.state.progress()) {
            row.progress = p->fraction();
            row.sizeText = p->sizeText();
        }
        break;
    case DownloadItem::State::Case::completed:
        row.status = DownloadTaskStatus::completed;
        row.progress = 1.0;
        break;
    case DownloadItem::State::Case::failed:
        row.status = DownloadTaskStatus::failed;
        break;
    case DownloadItem::State::Case::queued:
        row.status = DownloadTaskStatus::queued;
        row.queuePosition = queuePosition(item.productId);
        break;
    case DownloadItem::State::Case::cancelled:
        row.status = DownloadTaskStatus::cancelled;
        break;
    }
    return row;
}

// Returns the product's 1-based place in line, counting running transfers as ahead of it. For
// example, with two transfers running, the first waiting product is 3. A product not in the queue
// gives nullopt.
std::optional<qint64> HubViewModel::queuePosition(const QString &productId) const
{
    const qsizetype index = m_downloadQueue.indexOf(productId);
    if (index < 0)
        return std::nullopt;
    // The index is widened before the addition.
    return qint64(index) + runningDownloadCount() + 1;
}

// Names the download for the dock. A known product is named by its category, and any category
// other than sample pack or preset bank is an installer. An unknown product falls back to the
// stored request's kind. The result is an empty string when neither is known.
QString HubViewModel::downloadTypeName(const DownloadItem &item, const std::optional<Product> &product) const
{
    if (product) {
        switch (product->category) {
        case ProductCategory::samplePack:
            return QStringLiteral("Sample Pack");
        case ProductCategory::presetBank:
            return QStringLiteral("Preset Bank");
        default:
            return QStringLiteral("Plugin Installer");
        }
    }
    // Without a product, a preset bank cannot be told apart, because this branch maps every
    // non-samplePack request kind to "Plugin Installer".
    const auto request = m_downloadRequestsByProductId.constFind(item.productId);
    if (request == m_downloadRequestsByProductId.constEnd())
        return QString();
    return request->kind == DownloadRequest::Kind::samplePack ? QStringLiteral("Sample Pack")
                                                               : QStringLiteral("Plugin Installer");
}

std::optional<QString> HubViewModel::downloadSpeedText() const
{
    bool any = false;
    double sum = 0;
    for (const DownloadTaskState &row : activeDownloads()) {
        const auto reading = m_downloadReadingByProductId.constFind(row.productId);
        if (reading == m_downloadReadingByProductId.constEnd())
            continue;
        any = true;
        sum += reading->speedBytesPerSecond;
    }
    if (!any)
        return std::nullopt;
    // A progress value carrying only the summed speed reuses DownloadProgress's own speed
    // formatting.
    const QString text = DownloadProgress{0, std::nullopt, sum, std::nullopt}.speedText();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Takes the first remaining-time text in activeDownloads order, so a running transfer's estimate
// wins. Estimates are not combined.
std::optional<QString> HubViewModel::estimatedRemainingText() const
{
    for (const DownloadTaskState &row : activeDownloads())
        if (row.remainingText)
            return row.remainingText;
    return std::nullopt;
}

// Both counts come from activeDownloads, so they match what the dock lists.
int HubViewModel::runningDownloadTransfers() const
{
    const auto rows = activeDownloads();
    return int(std::count_if(rows.begin(), rows.end(),
                             [](const DownloadTaskState &r) { return r.status == DownloadTaskStatus::downloading; }));
}

int HubViewModel::queuedDownloadTransfers() const
{
    const auto rows = activeDownloads();
    return int(std::count_if(rows.begin(), rows.end(),
                             [](const DownloadTaskState &r) { return r.status == DownloadTaskStatus::queued; }));
}

// The average is taken over the same rows, so paused and queued rows count too.
std::optional<double> HubViewModel::overallDownloadProgress() const
{
    return meanProgress(activeDownloads());
}

// Returns the per-product progress that the 60-per-second throttle publishes, or nullopt when none
// is stored.
std::optional<DownloadProgress> HubViewModel::downloadProgress(const Product &product) const
{
    const auto it = m_downloadProgressByProductId.constFind(product.id);
    if (it == m_downloadProgressByProductId.constEnd())
        return std::nullopt;
    return *it;
}

// True while progress is stored for the product or the product waits in the queue.
bool HubViewModel::isDownloading(const Product &product) const
{
    return m_downloadProgressByProductId.contains(product.id) || m_downloadQueue.contains(product.id);
}

// Builds the library card's status line. The result is nullopt unless some entry of the product is
// downloading. It reads "STARTING..." until a reading gives a speed or an estimate. Otherwise the
// uppercase parts are joined by a spaced middle dot.
std::optional<QString> HubViewModel::downloadReadingLine(const QString &productId) const
{
    const bool running = std::any_of(m_downloads.begin(), m_downloads.end(), [&](const DownloadItem &item) {
        return item.productId == productId && item.state.kind() == DownloadItem::State::Case::downloading;
    });
    if (!running)
        return std::nullopt;
    const auto reading = m_downloadReadingByProductId.constFind(productId);
    // The first reading is stored only after a full one-second window, so every run starts with
    // this text.
    if (reading == m_downloadReadingByProductId.constEnd())
        return QStringLiteral("STARTING...");
    QStringList parts;
    const QString speed = reading->speedText();
    if (!speed.isEmpty())
        parts.append(speed.toUpper());
    if (reading->estimatedSecondsRemaining)
        parts.append(reading->remainingText().toUpper());
    if (parts.isEmpty())
        return QStringLiteral("STARTING...");
    // For example, a speed part and a remaining-time part become one line with a middle dot
    // between them.
    return parts.join(QStringLiteral("  \u00B7  "));
}

// Shows the completion card for this entry and restarts its dismiss timer.
void HubViewModel::showCompletedDownload(const DownloadItem &item)
{
    m_lastCompletedDownload = downloadTaskState(item);
    emit lastCompletedDownloadChanged();
    // The older timer is cancelled. Its coroutine still wakes, but it finds a different id on the
    // card and leaves it.
    if (m_downloadCompletionDismissTask)
        m_downloadCompletionDismissTask->cancel();
    auto task = std::make_shared<CancellationToken>();
    m_downloadCompletionDismissTask = task;
    runCompletionDismiss(QPointer<HubViewModel>(this), task, item.id, m_clock);
}

QCoro::Task<void> HubViewModel::runCompletionDismiss(QPointer<HubViewModel> self, HubTaskHandle task, QUuid id,
                                                     Clock *clock)
{
    // A cancelled wait ends at once and the card is looked at all the same:
    // a newer card has another id and stays.
    co_await clock->sleep(completionCardTime, task.get());
    if (!self)
        co_return;
    // The card is cleared only if it still shows the entry this timer was started for.
    if (self->m_lastCompletedDownload && self->m_lastCompletedDownload->id == id) {
        self->m_lastCompletedDownload.reset();
        emit self->lastCompletedDownloadChanged();
    }
}

// Rethrows the error to pick user-facing text by exception type. The first matching catch clause
// wins. Every path returns a sentence; unknown errors get the generic text.
QString HubViewModel::friendlyDownloadMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PluginInstallerDigest::Failure &) {
        return PluginInstallerDigest::Failure::userText();
    } catch (const PluginInstallerDigest::RecordUnreadable &) {
        return PluginInstallerDigest::RecordUnreadable::userText();
    } catch (const DownloadHTTPError &e) {
        return QStringLiteral("Download failed (HTTP ") + QString::number(e.statusCode())
            + QStringLiteral("). The link may have expired. Try again later.");
    } catch (const TransportError &e) {
        // A timeout is recognised either by the transport error's kind or by Qt's reply code,
        // before the remaining codes are examined.
        if (e.kind() == TransportError::Kind::timedOut || e.code() == QNetworkReply::TimeoutError)
            return QStringLiteral("Installer download timed out. Try again.");
        switch (e.code()) {
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
            return QStringLiteral("No internet connection. Check your connection and try again.");
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("Installer server could not be reached. Try again later.");
        default:
            return QStringLiteral("Installer could not be downloaded. Try again.");
        }
    } catch (...) {
        return QStringLiteral("Installer could not be downloaded. Try again.");
    }
}

int HubViewModel::updatesAvailableCount() const
{
    const auto &belowFloor = HubUpdateAdvice::shared()->belowFloor();
    int count = 0;
    for (const ProductItem &row : m_products) {
        if (!row.isInstalled || !row.installedVersion)
            continue;
        const QString installed = row.installedVersion->trimmed();
        if (installed.isEmpty() || row.product.id == QLatin1String("orsel"))
            continue;
        // The comparison uses the untrimmed version; trimming only decides whether the row is
        // blank.
        const bool older = SemanticVersion(*row.installedVersion) < SemanticVersion(row.product.latestVersion);
        const auto advised = belowFloor.constFind(row.product.id.toLower());
        // The advice is matched exactly, as a string, not as a semantic version.
        const bool below = advised != belowFloor.constEnd() && *advised == *row.installedVersion;
        if (older || below)
            ++count;
    }
    return count;
}

// Returns the first row whose id matches "vellor" regardless of case, or nullopt.
std::optional<ProductItem> HubViewModel::vellorItem() const
{
    for (const ProductItem &row : m_products)
        if (row.product.id.toLower() == QLatin1String("vellor"))
            return row;
    return std::nullopt;
}

// The inventory is scanned on every call; nothing is cached. The result is nullopt when the scan
// finds no components.
std::optional<QString> HubViewModel::vellorLooseFormats() const
{
    const InstallationState state = m_installationInventory.scan(QStringLiteral("vellor"),
                                                                 QStringLiteral("Kimbet VELLOR"), std::nullopt);
    if (state.components.isEmpty())
        return std::nullopt;
    return vellorFormatsText(state);
}
