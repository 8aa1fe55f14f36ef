// The endpoints of the backend client: catalogue, account, pack lists, bank
// manifest and the two signed addresses. The request core is in APIClient.cpp.
#include "core/APIClient.h"

#include <QPointer>
#include <QSet>

#include "core/ContentError.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "core/PackSamplesPage.h"

namespace {

// Appends the page's rows to `rows`, first occurrence of an id winning,
// positions running on from the rows already gathered.
void gatherRows(const PackSamplesPage &page, const QString &packID, QSet<QString> *seen, QList<SampleRow> *rows)
{
    // Positions continue from the list's current length, so the first new row of page 2 follows
    // the last row of page 1. An id seen on any earlier page is skipped and takes no position.
    for (const SampleRow::Wire &wire : page.samples) {
        if (seen->contains(wire.id))
            continue;
        seen->insert(wire.id);
        rows->append(SampleRow(wire, packID, rows->size() + 1));
    }
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Only http or https with a host is accepted, and the scheme is compared case-insensitively.
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

std::optional<QUrl> APIClient::endpointURL(const QString &path, const QList<QPair<QString, QString>> &query) const
{
    QUrl url = m_configuration.apiBaseURL;
    // A relative or empty base cannot take a path, so no URL is built.
    if (!url.isValid() || url.isEmpty() || url.isRelative())
        return std::nullopt;
    QString basePath = url.path();
    // Trailing slashes are dropped, so a base path "/v1/" and the path "/api/x" join as
    // "/v1/api/x", not "/v1//api/x".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    if (query.isEmpty()) {
        // The base's own query is cleared even when no items are given.
        url.setQuery(QString());
    } else {
        // Encoded by hand: a "+" in an e-mail must reach the server as "+",
        // not as the blank a form decoder makes of it.
        QStringList items;
        for (const auto &[name, value] : query) {
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
                         + QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    if (!url.isValid())
        return std::nullopt;
    return url;
}

template<typename T>
QCoro::Task<T> APIClient::getEnveloped(QUrl url, QString cacheName, const CancellationToken *token)
{
    // The client can be deleted while data() is awaited. The QPointer check turns that case into
    // unavailable() instead of touching the deleted cache.
    QPointer<APIClient> self(this);
    const quint64 begunAt = ResponseDiskCache::generation();
    const QByteArray bytes = co_await data(url, "GET", std::nullopt, std::nullopt, token);
    if (!self)
        throw unavailable();
    T payload = decodePayload<T>(bytes);
    // Only a decoded answer replaces the cached one.
    // An answer of a request made before the last clear (a sign-out) is not.
    m_responseCache.store(bytes, cacheName, begunAt);
    co_return payload;
}

QCoro::Task<QList<Product>> APIClient::getProductsManifest(const CancellationToken *token)
{
    // The products manifest has its own configured address, not a path under the API base, so only
    // its validity is checked.
    const QUrl url = m_configuration.productsManifestURL;
    if (!url.isValid() || url.isEmpty())
        throw APIError::invalidURL();
    const QString name = QStringLiteral("products-manifest");
    const ProductsManifest manifest = co_await getEnveloped<ProductsManifest>(url, name, token);
    co_return manifest.products;
}

QCoro::Task<QList<OwnedProduct>> APIClient::getOwnedProducts(QString email, const CancellationToken *token)
{
    // The e-mail goes in the query and also names the cache entry, so each account's owned
    // products are cached apart.
    const auto url = endpointURL(QStringLiteral("/api/getOwnedProducts"), {{QStringLiteral("email"), email}});
    if (!url)
        throw APIError::invalidURL();
    const QString name = cacheName(QStringLiteral("owned-products"), email);
    const OwnedProductsResponse response = co_await getEnveloped<OwnedProductsResponse>(*url, name, token);
    co_return response.ownedProducts;
}

QCoro::Task<Subscription> APIClient::getSubscription(QString email, const CancellationToken *token)
{
    // The request carries no e-mail. The e-mail only names the cache entry, and the bearer token
    // comes from the stored session.
    const auto url = endpointURL(QStringLiteral("/api/getSubscription"));
    if (!url)
        throw APIError::invalidURL();
    const QString name = cacheName(QStringLiteral("subscription"), email);
    co_return co_await getEnveloped<Subscription>(*url, name, token);
}

QCoro::Task<HubVersionRecord> APIClient::getProductVersion(QString product, const CancellationToken *token)
{
    const auto url = endpointURL(QStringLiteral("/api/getVersion"), {{QStringLiteral("product"), product}});
    if (!url)
        throw APIError::invalidURL();
    const QString name = QStringLiteral("product-version-") + product;
    const HubVersionResponse response = co_await getEnveloped<HubVersionResponse>(*url, name, token);
    co_return response.version;
}

QCoro::Task<QList<SamplePackIndex>> APIClient::getPackDirectory(const CancellationToken *token)
{
    const auto url = endpointURL(QStringLiteral("/api/packDirectory"));
    if (!url)
        throw APIError::invalidURL();
    const QString name = QStringLiteral("pack-directory");
    const PackDirectoryResponse response = co_await getEnveloped<PackDirectoryResponse>(*url, name, token);
    co_return response.packs;
}

QCoro::Task<QList<PackDownloadRecord>> APIClient::getPackDownloads(QString email, const CancellationToken *token)
{
    const auto url = endpointURL(QStringLiteral("/api/getPackDownloads"));
    if (!url)
        throw APIError::invalidURL();
    const QString name = cacheName(QStringLiteral("pack-downloads"), email);
    const PackDownloadsResponse response = co_await getEnveloped<PackDownloadsResponse>(*url, name, token);
    co_return response.downloads;
}

QCoro::Task<QList<SampleRow>> APIClient::getPackSamples(QString product, const CancellationToken *token)
{
    QPointer<APIClient> self(this);
    QList<SampleRow> rows;
    QSet<QString> seen;
    // Pages are fetched one after another from page 1. Each page is cached under its own name,
    // which getCachedPackSamples later reads back.
    int page = firstSamplesPage;
    while (true) {
        const auto url = endpointURL(QStringLiteral("/api/packSamples"),
                                     {{QStringLiteral("product"), product},
                                      {QStringLiteral("page"), QString::number(page)}});
        if (!url)
            throw APIError::invalidURL();
        const QString name = packSamplesCacheName(product, page);
        const PackSamplesPage samples = co_await getEnveloped<PackSamplesPage>(*url, name, token);
        // Checked again after each page, since the client can go away while a page is awaited.
        if (!self)
            throw unavailable();
        gatherRows(samples, product, &seen, &rows);

        // Stops when there is no next page or when next does not move forward (e.g. next 3 after
        // page 3), so a repeating answer cannot loop.
        if (!samples.next || *samples.next <= page)
            co_return rows;
        // A next page beyond the ceiling of 40 keeps the rows gathered so far and logs the cut,
        // rather than failing.
        if (*samples.next > lastSamplesPage) {
            HubFileLog::append(QStringLiteral("[API] packSamples ") + HubLog::redact(product)
                               + QStringLiteral(": sayfa tavani (%1) asildi, liste kirpildi").arg(lastSamplesPage));
            co_return rows;
        }
        // next is known to lie between page + 1 and 40 here, so narrowing it to int cannot
        // overflow.
        page = int(*samples.next);
    }
}

std::optional<QList<SampleRow>> APIClient::getCachedPackSamples(const QString &product) const
{
    auto cachedPage = [&](int page) -> std::optional<PackSamplesPage> {
        // No age limit applies. A page that is absent or does not decode counts as missing.
        const auto bytes = m_responseCache.dataOfAnyAge(packSamplesCacheName(product, page));
        if (!bytes)
            return std::nullopt;
        try {
            return decodePayload<PackSamplesPage>(*bytes);
        } catch (const APIError &) {
            return std::nullopt;
        }
    };

    const auto first = cachedPage(firstSamplesPage);
    if (!first)
        return std::nullopt;
    QList<PackSamplesPage> pages{*first};
    qint64 pageCount = 1;
    // A page size below 1 leaves the count at 1, so no division by zero occurs.
    if (first->pageSize >= 1) {
        // Rounded up without adding first: a total near the top of the range
        // must not overflow into a small page count.
        const qint64 whole = first->total / first->pageSize;
        // With total 95 and pageSize 20, whole is 4 and the remainder is 15, giving 5 pages. A
        // total of 0 still gives 1.
        pageCount = std::max<qint64>(1, whole + (first->total % first->pageSize > 0 ? 1 : 0));
    }
    // Reads pages up to the smaller of the count and 40. The first missing page ends the list, so
    // later cached pages are not used.
    for (qint64 page = 2; page <= std::min<qint64>(pageCount, lastSamplesPage); ++page) {
        const auto next = cachedPage(int(page));
        if (!next)
            break;
        pages.append(*next);
    }

    QList<SampleRow> rows;
    QSet<QString> seen;
    for (const PackSamplesPage &page : pages)
        gatherRows(page, product, &seen, &rows);
    // Cached pages with no rows give nothing, the same as no cache at all.
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

QCoro::Task<QList<BankManifestEntry>> APIClient::getBankManifest(QString product, const CancellationToken *token)
{
    const auto url = endpointURL(QStringLiteral("/api/getBankManifest"));
    if (!url)
        throw APIError::invalidURL();
    // The product goes in a POST body. The answer is read by BankManifestResponse, not
    // decodePayload, and is not cached.
    const QJsonObject body{{QStringLiteral("product"), product}};
    const QByteArray bytes = co_await data(*url, "POST", body, std::nullopt, token);
    const BankManifestResponse response = BankManifestResponse::fromJson(JsonDecode::parse(bytes));
    // Anything but valid with banks present is a refusal, thrown as notEntitled with the server's
    // reason or "unknown".
    if (response.valid && response.banks)
        co_return *response.banks;
    throw ContentError::notEntitled(response.reason.value_or(QStringLiteral("unknown")));
}

std::optional<Subscription> APIClient::getCachedSubscription(const QString &email, int maxAgeDays)
{
    // Unlike the cached pack samples, this entry must be at most maxAgeDays old. An undecodable or
    // non-ok entry gives nothing.
    const auto bytes = m_responseCache.data(cacheName(QStringLiteral("subscription"), email), maxAgeDays);
    if (!bytes)
        return std::nullopt;
    try {
        return decodePayload<Subscription>(*bytes);
    } catch (const APIError &) {
        return std::nullopt;
    }
}

QCoro::Task<QUrl> APIClient::signedRedirect(QUrl address, QString label, const CancellationToken *token,
                                            HttpAnswer *answerOut)
{
    BackendCall call;
    call.url = address;
    call.timeout = std::chrono::seconds(25);
    // Redirects are not followed, because the 3xx answer itself carries the signed address in
    // Location.
    call.followRedirects = false;
    call.ephemeral = true;
    // Always the stored session's token, since callers cannot pass one here.
    call.bearerToken = storedBearerToken();
    call.requestLine = QStringLiteral("[API] GET ") + BackendCall::loggedAddress(address);
    call.answerLine = QStringLiteral("[API] ") + label + QStringLiteral(" -> ");
    call.failureLine = QStringLiteral("[API] ") + label + QStringLiteral(" transport error: ");

    const HttpAnswer answer = co_await exchange(std::move(call), token);
    if (answer.statusCode == 401)
        throw APIError::unauthorized();
    // Only a 3xx counts. Even a 200 is an error, because no address came back.
    if (answer.statusCode < 300 || answer.statusCode > 399)
        throw APIError::backendResponse(answer.statusCode, backendReason(answer.body), QString());

    const auto location = answer.header("Location");
    if (!location || location->trimmed().isEmpty())
        throw APIError::invalidResponse();
    const QUrl target = address.resolved(QUrl::fromEncoded(location->trimmed(), QUrl::StrictMode));
    // Callers fetch this address themselves: only a web address will do.
    if (!target.isValid() || !isWebAddress(target))
        throw APIError::invalidResponse();
    *answerOut = answer;
    co_return target;
}

QCoro::Task<QUrl> APIClient::resolvePackDownloadURL(QString endpoint, PackAddressIntent intent,
                                                    const CancellationToken *token)
{
    // The intent decides how the endpoint turns into an address against the API base. No address
    // gives invalidURL.
    const auto address = PackAddressIntents::applied(intent, endpoint, m_configuration.apiBaseURL);
    if (!address)
        throw APIError::invalidURL();
    HttpAnswer answer;
    const QString label = QStringLiteral("downloadPack");
    co_return co_await signedRedirect(*address, label, token, &answer);
}

QCoro::Task<BrellEngineRelease> APIClient::resolveBrellEngine(QString platform, const CancellationToken *token)
{
    const auto address = endpointURL(QStringLiteral("/api/downloadBrellEngine"),
                                     {{QStringLiteral("platform"), platform}});
    if (!address)
        throw APIError::invalidURL();
    HttpAnswer answer;
    const QString label = QStringLiteral("downloadBrellEngine");
    BrellEngineRelease release;
    release.address = co_await signedRedirect(*address, label, token, &answer);
    // Both headers are optional. The checksum is lower-cased, so its comparison does not depend on
    // the server's letter case.
    if (const auto version = answer.header("X-Kimbet-Engine-Version"))
        release.version = QString::fromUtf8(*version);
    if (const auto sha = answer.header("X-Kimbet-Engine-Sha256"))
        release.sha256 = QString::fromUtf8(*sha).toLower();
    co_return release;
}
