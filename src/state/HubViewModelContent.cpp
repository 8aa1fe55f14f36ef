// Content files of plug-ins: which rows can carry them, their bank lists,
// one download per product, completeness and size.
#include "state/HubViewModel.h"
#include "core/Cancellation.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/ContentError.h"
#include "core/HubLog.h"

namespace {

// Rethrowing is how the code tests the dynamic type behind an exception_ptr. A ContentError
// supplies its own description. Any other exception is swallowed by the empty catch-all and falls
// through to cleanMessage.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ContentError &e) {
        return e.errorDescription();
    } catch (...) {
    }
    return HubViewModel::cleanMessage(error);
}

} // namespace

// Keeps the products in m_products, in their order, that can carry content files. A product
// qualifies only if it is a plugin, its id is not "orsel", and it is either backend-owned or free.
QList<ProductItem> HubViewModel::contentCapableProducts() const
{
    QList<ProductItem> rows;
    for (const ProductItem &row : m_products) {
        const Product &product = row.product;
        // Category and id are tested first, so a free or backend-owned product of another category
        // never qualifies.
        if (product.category != ProductCategory::plugin || product.id == QLatin1String("orsel"))
            continue;
        if (product.isBackendOwned || product.isFree())
            rows.append(row);
    }
    return rows;
}

// Fetches bank manifests one product at a time, in row order, within a single pass. While
// m_contentCatalogProbed is set, every later call returns at once. The flag is reset only by a
// cancelled pass, or by a pass that loaded nothing, hit a transport failure and still has attempts
// left. Nothing here schedules a retry: the next call starts the new pass. Without an access
// token, nothing happens.
QCoro::Task<void> HubViewModel::loadContentCatalogIfNeeded(HubTaskHandle token)
{
    if (!hasAccessToken() || m_contentCatalogProbed)
        co_return;
    // The flag is set before the first suspension. A second call that arrives while this pass
    // waits on the network therefore returns, and no parallel pass starts.
    m_contentCatalogProbed = true;
    ++m_contentCatalogAttempts;
    // The coroutine can outlive the object. The QPointer is checked after each await, and the
    // client pointer is read once before any suspension.
    QPointer<HubViewModel> self(this);
    APIClient *api = m_apiClient;
    // The rows are a copy, so changes to m_products during the awaits do not alter this loop.
    const QList<ProductItem> rows = contentCapableProducts();
    bool loadedAny = false;
    bool transportFailure = false;
    for (const ProductItem &row : rows) {
        // The lowercase id is the key used by every content map and lookup in this file.
        const QString key = row.product.id.toLower();
        std::exception_ptr error;
        QList<BankManifestEntry> banks;
        // After cancellation no request is sent, and the code drops straight into the cancellation
        // branch below.
        if (!token || !token->isCancelled()) {
            try {
                banks = co_await api->getBankManifest(key, token.get());
            } catch (...) {
                error = std::current_exception();
            }
        }
        // The object was destroyed while suspended, so no member may be touched.
        if (!self)
            co_return;
        if (token && token->isCancelled()) {
            // Whoever asked has gone: the next ask starts a fresh pass.
            m_contentCatalogProbed = false;
            // Undoing the increment keeps a cancelled pass from using up part of
            // contentCatalogPassLimit.
            --m_contentCatalogAttempts;
            co_return;
        }
        // A manifest that loads is stored even when it is empty. The signal fires per product, so
        // views update as each manifest arrives rather than at the end of the pass.
        if (!error) {
            m_contentCatalogByProductId.insert(key, banks);
            emit contentCatalogChanged();
            loadedAny = true;
            continue;
        }
        // A failed product keeps whatever catalog entry it already had. Only the redacted message
        // reaches the log.
        HubFileLog::append(QStringLiteral("[Content] ") + key + QStringLiteral(" catalog unavailable: ")
                           + HubLog::redact(cleanMessage(error)));
        // Only transient or cancelled errors count as transport failures. Any other kind leaves
        // the pass final.
        const auto kind = HubErrorClass::classify(error);
        if (kind == HubErrorClass::transient || kind == HubErrorClass::cancelled)
            transportFailure = true;
    }
    // With a limit of 3, attempts 1 and 2 satisfy attempts <= 2 and reopen the probe. After the
    // third failed pass, 3 > 2, so the flag stays set and no further passes run. A single loaded
    // manifest also makes the pass final.
    if (!loadedAny && transportFailure && m_contentCatalogAttempts <= contentCatalogPassLimit - 1) {
        m_contentCatalogProbed = false;
        HubFileLog::append(QStringLiteral("[Content] katalog turu geçici hatayla bitti — yeniden denenecek (")
                           + QString::number(m_contentCatalogAttempts) + QStringLiteral("/")
                           + QString::number(contentCatalogPassLimit) + QStringLiteral(")"));
    }
}

// Runs at most one download per product. A new ContentDownloadService and a cancellation token are
// registered under the lowercase id before the coroutine starts. The returned task is not awaited.
void HubViewModel::downloadContent(const Product &product)
{
    const QString key = product.id.toLower();
    // A running download for the product makes the call a no-op, so a second click neither
    // restarts nor duplicates it.
    if (m_contentTasksByProductId.contains(key))
        return;
    if (m_contentErrorByProductId.remove(key))
        emit contentErrorChanged();
    // The service is a child of this object, so it is deleted with it. Normally runContentDownload
    // releases it with deleteLater.
    auto *service = new ContentDownloadService(m_apiClient, m_network, m_clock, this);
    m_contentServicesByProductId.insert(key, service);
    auto task = std::make_shared<CancellationToken>();
    m_contentTasksByProductId.insert(key, task);
    emit contentTasksChanged();
    // The coroutine gets QPointers so it can tell whether the view model or the service died while
    // it was suspended.
    runContentDownload(QPointer<HubViewModel>(this), key, QPointer<ContentDownloadService>(service), task);
}

// Drives one product's download and then records the outcome. The token it holds identifies this
// particular download, so updates from an older download of the same product can be told apart
// from a newer one.
QCoro::Task<void> HubViewModel::runContentDownload(QPointer<HubViewModel> self, QString key,
                                                   QPointer<ContentDownloadService> service, HubTaskHandle task)
{
    if (!self || !service)
        co_return;
    // Progress is dropped once the object is gone, the token is cancelled, or the map holds a
    // different token for the key, meaning a newer download replaced this one. The comparison is
    // by shared_ptr identity.
    ContentDownloadService::ProgressFn onProgress = [self, key, task](const ContentDownloadProgress &progress) {
        if (!self || task->isCancelled() || self->m_contentTasksByProductId.value(key) != task)
            return;
        self->m_contentProgressByProductId.insert(key, progress);
        emit self->contentProgressChanged();
    };
    std::exception_ptr error;
    try {
        // The raw pointer is taken before the await. Afterwards only the QPointer is trusted.
        ContentDownloadService *running = service;
        co_await running->download(key, onProgress);
    } catch (...) {
        error = std::current_exception();
    }
    // The service is released on every outcome. deleteLater defers deletion to the event loop
    // rather than deleting it inside its own call chain.
    if (service)
        service->deleteLater();
    if (!self)
        co_return;
    if (!error) {
        HubFileLog::append(QStringLiteral("[Content] ") + key + QStringLiteral(": download finished"));
    } else if (isOperationCancelled(error)) {
        HubFileLog::append(QStringLiteral("[Content] ") + key + QStringLiteral(": cancelled"));
    } else {
        const QString text = errorText(error);
        // A later download of the product owns the error line from here on.
        if (!self->m_contentTasksByProductId.contains(key) || self->m_contentTasksByProductId.value(key) == task) {
            // The condition holds when no download is registered, for example after
            // cancelContentDownload removed it, or when this token is still the registered one.
            self->m_contentErrorByProductId.insert(key, text);
            emit self->contentErrorChanged();
        }
        HubFileLog::append(QStringLiteral("[Content] ") + key + QStringLiteral(": failed — ") + HubLog::redact(text));
    }
    // This runs on success, cancellation and failure alike, as long as the object still exists.
    self->endContentDownload(key, task);
}

// Clears the service, progress and task entries for the key, but only when no task or this same
// task is registered. The service object itself is freed by runContentDownload.
void HubViewModel::endContentDownload(const QString &key, const HubTaskHandle &task)
{
    // A newer download of the same product keeps its own entries.
    if (m_contentTasksByProductId.contains(key) && m_contentTasksByProductId.value(key) != task)
        return;
    // The map only forgets the service here; removing the entry does not delete the object.
    m_contentServicesByProductId.remove(key);
    if (m_contentProgressByProductId.remove(key))
        emit contentProgressChanged();
    if (m_contentTasksByProductId.remove(key))
        emit contentTasksChanged();
}

// Stops the service and the token, then forgets all three entries at once. When the cancelled
// coroutine later reaches endContentDownload, it finds nothing left to remove. If a new download
// started in between, it sees a different token and leaves that download alone.
void HubViewModel::cancelContentDownload(const Product &product)
{
    const QString key = product.id.toLower();
    if (const QPointer<ContentDownloadService> service = m_contentServicesByProductId.value(key))
        service->cancel();
    if (const HubTaskHandle task = m_contentTasksByProductId.value(key))
        task->cancel();
    // Removal happens right away, so downloadContent for the same product can start again
    // immediately.
    m_contentServicesByProductId.remove(key);
    if (m_contentProgressByProductId.remove(key))
        emit contentProgressChanged();
    if (m_contentTasksByProductId.remove(key))
        emit contentTasksChanged();
}

// Has three outcomes. The result is nullopt when there is no manifest or it lists no banks, false
// as soon as one bank is incomplete in the product's content folder, and true only when every
// listed bank is complete.
std::optional<bool> HubViewModel::isContentComplete(const Product &product) const
{
    const QString key = product.id.toLower();
    const QList<BankManifestEntry> banks = m_contentCatalogByProductId.value(key);
    // An empty or missing manifest means unknown, not complete.
    if (banks.isEmpty())
        return std::nullopt;
    // The folder is resolved once and reused for every bank check.
    const QString folder = ProductContentLocation::directory(key);
    for (const BankManifestEntry &entry : banks)
        if (!ContentDownloadService::isComplete(entry, folder))
            return false;
    return true;
}

// Returns 0 when no manifest is stored. For example, banks of 100 and 250 bytes give 350.
qint64 HubViewModel::contentTotalBytes(const Product &product) const
{
    qint64 total = 0;
    for (const BankManifestEntry &entry : m_contentCatalogByProductId.value(product.id.toLower()))
        total += entry.sizeBytes;
    return total;
}
