/*
 * Exercises the API client's endpoints in two ways: against a running dev backend with fixed
 * fixture accounts and products, and against a scripted HTTP server whose answers each test sets
 * through can() just before the request that reads them. The scripted handler reads the shared
 * m_canned map under m_cannedLock, because test slots write it while the server answers requests.
 * A second scripted server on its own origin checks that the access token is not sent to another
 * host. init() wipes the response disk cache before every test, so cache-file checks see only what
 * that test wrote.
 */
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "ScriptedHttpServer.h"
#include "core/ContentError.h"
#include "core/NetworkWait.h"

using hubtest::ClientRig;
using hubtest::errorAs;
using hubtest::readLog;

namespace {

// Flattens rows to their ids in order, so whole lists can be compared with QCOMPARE or checked for
// duplicates.
QStringList ids(const QList<SampleRow> &rows)
{
    QStringList out;
    for (const SampleRow &row : rows)
        out.append(row.id);
    return out;
}

// Builds one packSamples page in the success envelope. next is written only when given, so
// std::nullopt makes a last page. Example: samplesPage({"a"}, 2, 120, 50) gives pageSize 50, total
// 120, next 2 and one row "a". Ids are pasted into the JSON unescaped, so they must be JSON-safe.
QString samplesPage(const QStringList &rowIds, std::optional<int> next, int total = 0, int pageSize = 0)
{
    QStringList rows;
    for (const QString &id : rowIds)
        rows.append(QStringLiteral("{\"id\":\"%1\",\"title\":\"T %1\",\"previewURL\":\"https://x.test/%1.wav\"}").arg(id));
    QString text = QStringLiteral("{\"ok\":true,\"data\":{\"product\":\"p\",\"page\":1,\"pageSize\":%1,\"total\":%2,")
                       .arg(pageSize)
                       .arg(total);
    if (next)
        text += QStringLiteral("\"next\":%1,").arg(*next);
    return text + QStringLiteral("\"samples\":[") + rows.join(',') + QStringLiteral("]}}");
}

// Issues a plain GET, waits for the reply to finish and returns its body, writing the HTTP status
// through status, which must not be null. The Range header is sent only for a non-empty range, so
// QByteArray() asks for the whole resource. The reply is deleted when the coroutine ends.
QCoro::Task<QByteArray> fetch(QNetworkAccessManager &manager, QUrl url, QByteArray range, int *status)
{
    QNetworkRequest request(url);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    co_await NetworkWait::finished(reply.get(), nullptr);
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return reply->readAll();
}

} // namespace

// The dev-backend tests depend on its fixture data: product and pack ids, sample counts and which
// accounts own what.
class TestAPIEndpoints : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<hubtest::DevBackend> m_backend;
    std::unique_ptr<hubtest::ScriptedHttpServer> m_scripted;
    // Serves only /manifest, so any other path on this origin, such as /api/downloadPack, gets
    // 404.
    std::unique_ptr<hubtest::ScriptedHttpServer> m_elsewhere;
    // Each scripted path's answer: status, body, extra headers.
    struct Canned
    {
        int status = 200;
        std::string body;
        httplib::Headers headers;
    };
    // The key is the request path, plus "#" and the page query value when one is present, e.g.
    // "/api/packSamples#2".
    std::map<std::string, Canned> m_canned;
    std::mutex m_cannedLock;

    // Replaces any earlier answer for the key, so a test can change one page's answer between two
    // calls.
    void can(const std::string &key, Canned canned)
    {
        std::lock_guard<std::mutex> lock(m_cannedLock);
        m_canned[key] = std::move(canned);
    }

    // Runs the two-step code login with the dev backend's fixed sign-in code and returns the
    // access token. The dereference expects the verified session to carry a token.
    QString signInToDevBackend(ClientRig &rig, const QString &email)
    {
        hubtest::await(rig.auth->sendLoginCode(email));
        const UserSession session =
            hubtest::await(rig.auth->verifyLoginCode(email, QString::fromLatin1(hubtest::DevBackend::signInCode),
                                                     std::nullopt, false));
        return *session.accessToken;
    }

    // Gives the file path the client's response cache uses for a cache name, for existence checks.
    QString cacheFile(ClientRig &rig, const QString &name) { return rig.client->responseCache().filePath(name); }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));

        m_scripted = std::make_unique<hubtest::ScriptedHttpServer>();
        // Answers are looked up by path plus the "page" or "product" query value.
        auto handler = [this](const httplib::Request &req, httplib::Response &res) {
            std::string key = req.path;
            // Only the page parameter joins the key, and every other query value is ignored, so
            // one canned answer serves every product.
            if (req.has_param("page"))
                key += "#" + req.get_param_value("page");
            std::lock_guard<std::mutex> lock(m_cannedLock);
            const auto it = m_canned.find(key);
            // A path with no canned answer gets 404 with an empty body.
            if (it == m_canned.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            for (const auto &[name, value] : it->second.headers)
                res.set_header(name.c_str(), value);
            // The content type is always JSON, even for the HTML error bodies some tests can.
            res.set_content(it->second.body, "application/json");
        };
        // The ".*" pattern sends every GET path to the one handler.
        m_scripted->server().Get(".*", handler);
        m_scripted->start();
        m_elsewhere = std::make_unique<hubtest::ScriptedHttpServer>();
        m_elsewhere->server().Get("/manifest", [](const httplib::Request &, httplib::Response &res) {
            // An empty product list is enough to check which headers the request carried.
            res.set_content("{\"ok\":true,\"data\":{\"products\":[]}}", "application/json");
        });
        m_elsewhere->start();
    }

    // Clears the cache directory before each test, so any cache file a test finds was written
    // during that test.
    void init() { QDir(ResponseDiskCache().directory()).removeRecursively(); }

    // ----- against the dev backend -------------------------------------

    void catalogueAndAccountAnswersAreCached()
    {
        // The dev backend accepts the sign-in, and the manifest, pack directory and account
        // answers each land in a named cache file.
        ClientRig rig(m_backend->baseUrl());
        signInToDevBackend(rig, QStringLiteral("dev@kimbet.test"));

        const QList<Product> products = hubtest::await(rig.client->getProductsManifest());
        QCOMPARE(products.size(), 9);
        QCOMPARE(products.first().id, QStringLiteral("morvane"));
        QVERIFY(QFile::exists(cacheFile(rig, "products-manifest")));
        // A cache name maps to "<name>.json" inside the cache directory.
        QVERIFY(QFile(rig.client->responseCache().directory() + "/products-manifest.json").exists());

        // The account name is given in mixed case here, yet it maps to the same lowercase cache
        // name as the other calls, with '@' and '.' dropped.
        const auto owned = hubtest::await(rig.client->getOwnedProducts(QStringLiteral("Dev@Kimbet.test")));
        QCOMPARE(owned.size(), 6);
        QVERIFY(QFile::exists(rig.client->responseCache().directory() + "/owned-products-devkimbettest.json"));

        const Subscription subscription = hubtest::await(rig.client->getSubscription(QStringLiteral("dev@kimbet.test")));
        QCOMPARE(subscription.status, QStringLiteral("none"));
        QVERIFY(QFile::exists(rig.client->responseCache().directory() + "/subscription-devkimbettest.json"));
        // The subscription just fetched can be read back from the cache at once.
        QVERIFY(rig.client->getCachedSubscription(QStringLiteral("dev@kimbet.test"), 14));

        const auto downloads = hubtest::await(rig.client->getPackDownloads(QStringLiteral("dev@kimbet.test")));
        QVERIFY(!downloads.isEmpty());
        QCOMPARE(downloads.first().product, QStringLiteral("quon"));
        QVERIFY(QFile::exists(rig.client->responseCache().directory() + "/pack-downloads-devkimbettest.json"));

        const HubVersionRecord hub = hubtest::await(rig.client->getProductVersion(QStringLiteral("hub")));
        QVERIFY(QFile::exists(rig.client->responseCache().directory() + "/product-version-hub.json"));
        Q_UNUSED(hub);

        const auto packs = hubtest::await(rig.client->getPackDirectory());
        QStringList packIds;
        for (const auto &pack : packs)
            packIds.append(pack.id);
        QCOMPARE(packIds, QStringList({"quon", "dust-tape", "low-orbit", "prism-serum", "long-tail"}));
        QVERIFY(QFile::exists(rig.client->responseCache().directory() + "/pack-directory.json"));

        // A refusal keeps the earlier answer.
        const QByteArray before = *rig.client->responseCache().dataOfAnyAge("product-version-hub");
        // A 404 whose body carries the reason unknown_product becomes a backendResponse error that
        // keeps both the status and the reason.
        const APIError unknown = errorAs<APIError>(hubtest::awaitError(rig.client->getProductVersion("nope")));
        QCOMPARE(unknown.kind(), APIError::Kind::backendResponse);
        QCOMPARE(unknown.statusCode(), 404);
        QCOMPARE(unknown.reason(), std::optional<QString>("unknown_product"));
        // The refused product gets no cache file.
        QVERIFY(!QFile::exists(rig.client->responseCache().directory() + "/product-version-nope.json"));
        QCOMPARE(*rig.client->responseCache().dataOfAnyAge("product-version-hub"), before);

        // The log must contain neither the account name nor the session's access token.
        const QByteArray log = readLog();
        QVERIFY(!log.contains("dev@kimbet.test"));
        QVERIFY(!log.contains(rig.store.currentSession()->accessToken->toUtf8()));
    }

    // Every version record and the all-access account read as the client expects.
    void everyFixtureRecordDecodes()
    {
        ClientRig rig(m_backend->baseUrl());
        // The version records are fetched before any sign-in, so this endpoint needs no session.
        for (const char *product : {"hub", "orsel", "morvane", "pandu", "tessel", "brell"}) {
            const HubVersionRecord record = hubtest::await(rig.client->getProductVersion(QString::fromLatin1(product)));
            QVERIFY2(QFile::exists(cacheFile(rig, QStringLiteral("product-version-") + product)), product);
            Q_UNUSED(record);
        }
        // The all-access account has an active plan, owns one product and has no pack downloads.
        signInToDevBackend(rig, QStringLiteral("allaccess@kimbet.test"));
        const Subscription plan = hubtest::await(rig.client->getSubscription(QStringLiteral("allaccess@kimbet.test")));
        QVERIFY(plan.allAccess);
        QCOMPARE(plan.status, QStringLiteral("active"));
        QCOMPARE(hubtest::await(rig.client->getOwnedProducts(QStringLiteral("allaccess@kimbet.test"))).size(), 1);
        QVERIFY(hubtest::await(rig.client->getPackDownloads(QStringLiteral("allaccess@kimbet.test"))).isEmpty());
        // The bank manifest for prism-serum lists two files.
        QCOMPARE(hubtest::await(rig.client->getBankManifest(QStringLiteral("prism-serum"))).size(), 2);
        const BrellEngineRelease engine = hubtest::await(rig.client->resolveBrellEngine(QStringLiteral("mac")));
        QVERIFY(engine.sha256);
        // With the download intent each pack resolves to an address under /cdn/packs/.
        for (const char *pack : {"quon", "dust-tape", "low-orbit"}) {
            const QUrl address = hubtest::await(rig.client->resolvePackDownloadURL(
                QStringLiteral("/api/downloadPack?product=") + pack, PackAddressIntent::download));
            QVERIFY(address.path().startsWith("/cdn/packs/"));
        }
        for (const char *pack : {"dust-tape", "low-orbit"})
            QVERIFY(!hubtest::await(rig.client->getPackSamples(QString::fromLatin1(pack))).isEmpty());
    }

    void accountEndpointsNeedASession()
    {
        ClientRig rig(m_backend->baseUrl());
        // With no session the account endpoint fails as unauthorized and writes no cache file.
        const APIError error = errorAs<APIError>(hubtest::awaitError(rig.client->getOwnedProducts("dev@kimbet.test")));
        QCOMPARE(error.kind(), APIError::Kind::unauthorized);
        QVERIFY(!QFile::exists(rig.client->responseCache().directory() + "/owned-products-devkimbettest.json"));

        // A token the backend does not know also yields unauthorized, not a backend response
        // error.
        rig.signIn(QStringLiteral("dev_not-a-real-token"));
        const APIError stale = errorAs<APIError>(hubtest::awaitError(rig.client->getSubscription("dev@kimbet.test")));
        QCOMPARE(stale.kind(), APIError::Kind::unauthorized);
    }

    void packSamplesArePagedAndRebuiltFromCache()
    {
        ClientRig rig(m_backend->baseUrl());
        // The quon fixture spans three pages with nine rows in all. Each row's index is its
        // 1-based position across the whole list, not within its page.
        const QList<SampleRow> rows = hubtest::await(rig.client->getPackSamples(QStringLiteral("quon")));
        QCOMPARE(rows.size(), 9);
        QCOMPARE(rows.first().id, QStringLiteral("quon-kick-01"));
        // removeDuplicates returns how many entries it removed, so 0 means every id is unique.
        QCOMPARE(ids(rows).removeDuplicates(), 0);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).index, qint64(i + 1));
        for (int page = 1; page <= 3; ++page)
            QVERIFY(QFile::exists(cacheFile(rig, APIClient::packSamplesCacheName("quon", page))));

        // Rebuilds the list from the cached page files alone. A pack that was never fetched gives
        // an empty optional, not an empty list.
        const auto cached = rig.client->getCachedPackSamples(QStringLiteral("quon"));
        QVERIFY(cached);
        QCOMPARE(ids(*cached), ids(rows));
        QVERIFY(!rig.client->getCachedPackSamples(QStringLiteral("dust-tape")));
    }

    void pagingStopsAtThePageCeiling()
    {
        ClientRig rig(m_backend->baseUrl());
        // long-tail keeps offering a next page. The client stops at the 40-page ceiling, logs the
        // ceiling message once, keeps the 40 rows and never caches page 41.
        const QList<SampleRow> rows = hubtest::await(rig.client->getPackSamples(QStringLiteral("long-tail")));
        QCOMPARE(rows.size(), 40);
        QCOMPARE(readLog().count("[API] packSamples long-tail: sayfa tavani (40) asildi, liste kirpildi"), 1);
        QVERIFY(!QFile::exists(cacheFile(rig, APIClient::packSamplesCacheName("long-tail", 41))));
        QCOMPARE(rig.client->getCachedPackSamples(QStringLiteral("long-tail"))->size(), 40);
    }

    void bankManifest()
    {
        ClientRig rig(m_backend->baseUrl());
        signInToDevBackend(rig, QStringLiteral("dev@kimbet.test"));
        const auto banks = hubtest::await(rig.client->getBankManifest(QStringLiteral("prism-serum")));
        QCOMPARE(banks.size(), 2);
        // The third morvane file has no digest, so its sha256 is an empty optional rather than an
        // error.
        const auto morvane = hubtest::await(rig.client->getBankManifest(QStringLiteral("morvane")));
        QCOMPARE(morvane.size(), 3);
        QVERIFY(!morvane.at(2).sha256); // one file is listed without a digest
        // A product with no banks gives an empty list, not an error.
        QVERIFY(hubtest::await(rig.client->getBankManifest(QStringLiteral("tessel"))).isEmpty());
        // An unknown product here surfaces as ContentError notEntitled carrying the backend
        // reason, not as an APIError.
        const ContentError refused =
            errorAs<ContentError>(hubtest::awaitError(rig.client->getBankManifest(QStringLiteral("nope"))));
        QCOMPARE(refused.kind(), ContentError::Case::notEntitled);
        QCOMPARE(refused.payload(), QStringLiteral("unknown_product"));
    }

    void signedAddressesAreReadNotFollowed()
    {
        ClientRig rig(m_backend->baseUrl());
        signInToDevBackend(rig, QStringLiteral("dev@kimbet.test"));

        // The endpoint already asks for intent=preview, but the requested download intent wins.
        // The client reads the 302 Location instead of following it, so the address points back at
        // the backend host and carries a sig value.
        const QUrl pack = hubtest::await(rig.client->resolvePackDownloadURL(
            QStringLiteral("/api/downloadPack?product=quon&intent=preview"), PackAddressIntent::download));
        QCOMPARE(pack.host(), m_backend->baseUrl().host());
        QCOMPARE(pack.port(), m_backend->baseUrl().port());
        QCOMPARE(pack.path(), QStringLiteral("/cdn/packs/quon.zip"));
        QVERIFY(QUrlQuery(pack).hasQueryItem("sig"));

        QNetworkAccessManager manager;
        int status = 0;
        // A ranged GET of the first four bytes must return 206 and the ZIP signature, which shows
        // the signed address serves the real archive.
        const QByteArray head = hubtest::await(fetch(manager, pack, "bytes=0-3", &status));
        QCOMPARE(status, 206);
        QCOMPARE(head, QByteArray("PK\x03\x04"));

        const BrellEngineRelease engine = hubtest::await(rig.client->resolveBrellEngine(QStringLiteral("mac")));
        QCOMPARE(engine.version, std::optional<QString>("1.4.0"));
        QVERIFY(engine.sha256);
        // The engine digest is kept as lowercase hex, so it can be compared directly with
        // QCryptographicHash's toHex output.
        QCOMPARE(*engine.sha256, engine.sha256->toLower());
        const QByteArray package = hubtest::await(fetch(manager, engine.address, QByteArray(), &status));
        QCOMPARE(status, 200);
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()),
                 *engine.sha256);

        // An unsupported platform is refused with 404 and a reason, not with a network error.
        const APIError platform =
            errorAs<APIError>(hubtest::awaitError(rig.client->resolveBrellEngine(QStringLiteral("amiga"))));
        QCOMPARE(platform.statusCode(), 404);
        QCOMPARE(platform.reason(), std::optional<QString>("unsupported_platform"));

        // A new account owns nothing: the download intent is refused, preview is fine.
        ClientRig fresh(m_backend->baseUrl());
        signInToDevBackend(fresh, QStringLiteral("new-person@kimbet.test"));
        const APIError notOwned = errorAs<APIError>(hubtest::awaitError(fresh.client->resolvePackDownloadURL(
            QStringLiteral("/api/downloadPack?product=quon"), PackAddressIntent::download)));
        QCOMPARE(notOwned.statusCode(), 403);
        QCOMPARE(notOwned.reason(), std::optional<QString>("not_owned"));
        hubtest::await(fresh.client->resolvePackDownloadURL(QStringLiteral("/api/downloadPack?product=quon"),
                                                            PackAddressIntent::preview));

        // The preview intent still needs a session: signed out, it fails as unauthorized.
        ClientRig signedOut(m_backend->baseUrl());
        const APIError unauthorized = errorAs<APIError>(hubtest::awaitError(signedOut.client->resolvePackDownloadURL(
            QStringLiteral("/api/downloadPack?product=quon"), PackAddressIntent::preview)));
        QCOMPARE(unauthorized.kind(), APIError::Kind::unauthorized);

        // The log records the 302 of each resolution but never the signature value.
        const QByteArray log = readLog();
        QVERIFY(log.contains("[API] downloadPack -> 302"));
        QVERIFY(log.contains("[API] downloadBrellEngine -> 302"));
        QVERIFY(!log.contains("sig=" + QUrlQuery(pack).queryItemValue("sig").toUtf8()));
    }

    // ----- against the scripted server ---------------------------------

    void pagesAreGatheredWithoutDuplicates()
    {
        // Page 3 fails with 500, so the whole call fails. Pages 1 and 2 are already cached under
        // the lowercased pack name, and the failed page is not.
        ClientRig rig(m_scripted->baseUrl());
        can("/api/packSamples#1", {200, samplesPage({"a", "b"}, 2).toStdString(), {}});
        can("/api/packSamples#2", {200, samplesPage({"b", "c"}, 3).toStdString(), {}});
        can("/api/packSamples#3", {500, "<html>down</html>", {}});
        const APIError failed = errorAs<APIError>(hubtest::awaitError(rig.client->getPackSamples("P")));
        QCOMPARE(failed.statusCode(), 500);
        QVERIFY(QFile::exists(cacheFile(rig, "pack-samples-p-1")));
        QVERIFY(QFile::exists(cacheFile(rig, "pack-samples-p-2")));
        QVERIFY(!QFile::exists(cacheFile(rig, "pack-samples-p-3")));

        // Page 2 now ends the list. "b" appears on both pages but is kept once, and "c" gets index
        // 3 because indexes count rows after duplicates are dropped.
        can("/api/packSamples#2", {200, samplesPage({"b", "c"}, std::nullopt).toStdString(), {}});
        const QList<SampleRow> rows = hubtest::await(rig.client->getPackSamples("P"));
        QCOMPARE(ids(rows), QStringList({"a", "b", "c"}));
        QCOMPARE(rows.at(2).index, qint64(3));

        // A next of 1, which points back at the page just read, or 0 is not followed, so each call
        // makes exactly one request.
        for (int next : {1, 0}) {
            can("/api/packSamples#1", {200, samplesPage({"a"}, next).toStdString(), {}});
            const auto before = m_scripted->requests().size();
            QCOMPARE(hubtest::await(rig.client->getPackSamples("P")).size(), 1);
            QCOMPARE(m_scripted->requests().size(), before + 1);
        }
        // A next past the 40-page ceiling is not followed. The call keeps its one row and logs the
        // ceiling for Q once.
        can("/api/packSamples#1", {200, samplesPage({"a"}, 41).toStdString(), {}});
        QCOMPARE(hubtest::await(rig.client->getPackSamples("Q")).size(), 1);
        QCOMPARE(readLog().count("[API] packSamples Q: sayfa tavani (40) asildi"), 1);
    }

    void cachedPagesFollowTotalAndPageSize()
    {
        ClientRig rig(m_scripted->baseUrl());
        ResponseDiskCache &cache = rig.client->responseCache();
        const QString pack = QStringLiteral("Deep Keys Vol.2");
        auto name = [&](int page) { return APIClient::packSamplesCacheName(pack, page); };

        // Page 1's total and pageSize fix the page count: 120 rows at 50 per page round up to 3
        // pages. Later pages' own totals are not used.
        cache.store(samplesPage({"a"}, 2, 120, 50).toUtf8(), name(1));
        cache.store(samplesPage({"b"}, 3).toUtf8(), name(2));
        cache.store(samplesPage({"c"}, std::nullopt).toUtf8(), name(3));
        QCOMPARE(ids(*rig.client->getCachedPackSamples(pack)), QStringList({"a", "b", "c"}));
        // With page 3 gone the rebuild keeps the pages before the gap and returns "a" and "b".
        QFile::remove(cache.filePath(name(3)));
        QCOMPARE(ids(*rig.client->getCachedPackSamples(pack)), QStringList({"a", "b"}));
        // A page whose envelope is not ok ends the rebuild at the page before it.
        cache.store("{\"ok\":false}", name(2));
        QCOMPARE(ids(*rig.client->getCachedPackSamples(pack)), QStringList({"a"}));

        // A total of 50 at 50 per page means one page, so page 2 is skipped even though page 1
        // names it as next.
        cache.store(samplesPage({"a"}, 2, 50, 50).toUtf8(), name(1));
        cache.store(samplesPage({"b"}, std::nullopt).toUtf8(), name(2));
        QCOMPARE(ids(*rig.client->getCachedPackSamples(pack)), QStringList({"a"}));
        // A pageSize of 0 gives no page count, and only page 1 is read.
        cache.store(samplesPage({"a"}, 2, 120, 0).toUtf8(), name(1));
        QCOMPARE(ids(*rig.client->getCachedPackSamples(pack)), QStringList({"a"}));
        // A first page with no rows gives no cached result at all.
        cache.store(samplesPage({}, std::nullopt).toUtf8(), name(1));
        QVERIFY(!rig.client->getCachedPackSamples(pack));

        // A total at the top of the 64-bit range still means "many pages".
        QString huge = samplesPage({"a"}, 2, 0, 50);
        // With pageSize 50 the page count derived from this total must not overflow to zero or
        // below, or the rebuild would stop after page 1.
        huge.replace(QStringLiteral("\"total\":0"), QStringLiteral("\"total\":9223372036854775807"));
        cache.store(huge.toUtf8(), name(1));
        cache.store(samplesPage({"b"}, std::nullopt).toUtf8(), name(2));
        QCOMPARE(ids(*rig.client->getCachedPackSamples(pack)), QStringList({"a", "b"}));
    }

    void queriesAreSentAsTheTableSays()
    {
        ClientRig rig(m_scripted->baseUrl());
        rig.signIn(QStringLiteral("tok"));
        // Minimal successful envelopes: no products owned and no subscription.
        can("/api/getOwnedProducts", {200, "{\"ok\":true,\"data\":{\"owned_products\":[]}}", {}});
        can("/api/getSubscription", {200, "{\"ok\":true,\"data\":{\"all_access\":false,\"status\":\"none\"}}", {}});
        // The server receives the account name as the only query item, with its case kept. The
        // cache name lowercases it and drops '.', '+' and '@'.
        hubtest::await(rig.client->getOwnedProducts(QStringLiteral("Ada.L+hub@Example.com")));
        QCOMPARE(m_scripted->requests().back().query, std::string("email=Ada.L+hub@Example.com"));
        QVERIFY(QFile::exists(cacheFile(rig, "owned-products-adalhubexamplecom")));
        // The subscription request carries no query string at all.
        hubtest::await(rig.client->getSubscription(QStringLiteral("Ada.L+hub@Example.com")));
        QCOMPARE(m_scripted->requests().back().query, std::string());

        // Envelope refused: backendResponse(200, reason) and the cache keeps its answer.
        can("/api/getSubscription", {200, "{\"ok\":false,\"reason\":\"x\"}", {}});
        const APIError refused = errorAs<APIError>(hubtest::awaitError(rig.client->getSubscription("ada.l+hub@example.com")));
        QCOMPARE(refused.statusCode(), 200);
        QCOMPARE(refused.reason(), std::optional<QString>("x"));
        // The earlier answer survives the refusal, and the lower-case spelling of the account name
        // reaches the same cache entry.
        QVERIFY(rig.client->getCachedSubscription("ada.l+hub@example.com", 14));
    }

    // The configured manifest address on another host must not get the token.
    void manifestOnAnotherHostGetsNoToken()
    {
        ClientRig rig(m_scripted->baseUrl());
        rig.signIn(QStringLiteral("tok-manifest"));
        // The manifest address is moved to the other origin.
        rig.configuration.productsManifestURL = m_elsewhere->url("/manifest");
        // A fresh client is built from the edited configuration and shares the rig's session store
        // and network.
        APIClient client(rig.configuration, &rig.store, &rig.network);
        QVERIFY(hubtest::await(client.getProductsManifest()).isEmpty());
        // Even though a session is present, the request to the other origin carries no
        // Authorization header.
        QVERIFY(!m_elsewhere->requests().back().hasAuthorization);

        // So must a pack endpoint on another host, as the pack directory may name one.
        const QString endpoint = m_elsewhere->url("/api/downloadPack?product=x").toString();
        const APIError refused = errorAs<APIError>(
            hubtest::awaitError(client.resolvePackDownloadURL(endpoint, PackAddressIntent::download)));
        // The other server has no downloadPack route, so the 404 proves that the request went
        // there.
        QCOMPARE(refused.statusCode(), 404);
        QCOMPARE(m_elsewhere->requests().back().path, std::string("/api/downloadPack"));
        // The download intent is still added to the query, but the token is withheld.
        QCOMPARE(m_elsewhere->requests().back().query, std::string("intent=download&product=x"));
        QVERIFY(!m_elsewhere->requests().back().hasAuthorization);
    }

    void signedAddressEdges_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected"); // address, or "error:<kind>:<reason>"
        // A relative Location is resolved against the API base and an absolute one is kept. A
        // missing Location or a non-http scheme is invalidResponse. Any non-redirect answer is
        // backendResponse, with its reason taken from "reason" or else "status", and "-" marks a
        // body with neither. A 401 is unauthorized whatever its body says.
        QTest::newRow("path location") << 302 << "/cdn/x.zip?sig=1" << "" << "/cdn/x.zip?sig=1";
        QTest::newRow("absolute location") << 302 << "https://cdn.kimbet.test/x.zip" << ""
                                           << "https://cdn.kimbet.test/x.zip";
        QTest::newRow("no location") << 302 << "" << "" << "error:invalidResponse:";
        QTest::newRow("file location") << 302 << "file:///etc/passwd" << "" << "error:invalidResponse:";
        QTest::newRow("200 reason") << 200 << "" << "{\"reason\":\"not_owned\"}" << "error:backendResponse:not_owned";
        QTest::newRow("403 status") << 403 << "" << "{\"status\":\"refunded\"}" << "error:backendResponse:refunded";
        QTest::newRow("500 html") << 500 << "" << "<html>oops</html>" << "error:backendResponse:-";
        QTest::newRow("401") << 401 << "" << "{\"reason\":\"x\"}" << "error:unauthorized:";
    }

    void signedAddressEdges()
    {
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        ClientRig rig(m_scripted->baseUrl());
        httplib::Headers headers;
        // No Location header is sent at all for rows that leave it empty.
        if (!location.isEmpty())
            headers.emplace("Location", location.toStdString());
        can("/api/downloadPack", {status, body.toStdString(), headers});
        // The task is created once and then either awaited for a value or awaited for an error,
        // depending on the row.
        auto task = rig.client->resolvePackDownloadURL(QStringLiteral("/api/downloadPack?product=x"),
                                                       PackAddressIntent::preview);
        if (!expected.startsWith("error:")) {
            const QUrl url = hubtest::await(std::move(task));
            // Expected addresses are resolved against the scripted base, so relative rows compare
            // as absolute URLs.
            QCOMPARE(url, m_scripted->baseUrl().resolved(QUrl(expected)));
            return;
        }
        const APIError error = errorAs<APIError>(hubtest::awaitError(std::move(task)));
        // Example: "error:backendResponse:refunded" splits into error, backendResponse and
        // refunded. For "error:invalidResponse:" the third part is empty, and it is read only for
        // backendResponse.
        const QStringList parts = expected.split(':');
        const QMap<QString, APIError::Kind> kinds{{"invalidResponse", APIError::Kind::invalidResponse},
                                                  {"backendResponse", APIError::Kind::backendResponse},
                                                  {"unauthorized", APIError::Kind::unauthorized}};
        QCOMPARE(error.kind(), kinds.value(parts.at(1)));
        if (error.kind() == APIError::Kind::backendResponse) {
            QCOMPARE(error.statusCode(), status);
            // value_or("-") lets a missing reason match the "-" written in the row.
            QCOMPARE(error.reason().value_or("-"), parts.at(2));
        }
    }

    void engineHeaders()
    {
        ClientRig rig(m_scripted->baseUrl());
        // The digest header comes in upper case and no version header is sent.
        can("/api/downloadBrellEngine",
            {302, "", {{"Location", "/cdn/engine.zip"}, {"X-Kimbet-Engine-Sha256", "ABCDEF0123"}}});
        const BrellEngineRelease release = hubtest::await(rig.client->resolveBrellEngine(QStringLiteral("mac")));
        // The digest is lowercased, the missing version stays empty, and a relative Location
        // resolves to an absolute address.
        QCOMPARE(release.sha256, std::optional<QString>("abcdef0123"));
        QVERIFY(!release.version);
        QCOMPARE(release.address.path(), QStringLiteral("/cdn/engine.zip"));
        QCOMPARE(m_scripted->requests().back().query, std::string("platform=mac"));
        // Only the platform goes in the query, and no Authorization header is sent.
        QVERIFY(!m_scripted->requests().back().hasAuthorization);
    }

    void intentIsAppliedLast_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("intent");
        QTest::addColumn<QString>("expected");
        // Any existing intent item is removed and the new one is appended last, while the other
        // items keep their order. The name match is case-sensitive, so "Intent" stays. A leading
        // '/' replaces the base's /v1/ path when resolved, '+' and %2B pass through unchanged, and
        // an empty endpoint gives no address.
        QTest::newRow("path") << "/api/downloadPack?product=x&intent=preview" << int(PackAddressIntent::download)
                              << "https://api.kimbet.test/api/downloadPack?product=x&intent=download";
        QTest::newRow("absolute keeps host") << "https://cdn.other.test/p?intent=a&b=1&c=2"
                                             << int(PackAddressIntent::preview)
                                             << "https://cdn.other.test/p?b=1&c=2&intent=preview";
        QTest::newRow("other case kept") << "/p?Intent=x" << int(PackAddressIntent::download)
                                         << "https://api.kimbet.test/p?Intent=x&intent=download";
        QTest::newRow("no query") << "/p" << int(PackAddressIntent::preview)
                                  << "https://api.kimbet.test/p?intent=preview";
        QTest::newRow("plus kept") << "/p?e=a+b%2Bc" << int(PackAddressIntent::preview)
                                   << "https://api.kimbet.test/p?e=a+b%2Bc&intent=preview";
        QTest::newRow("empty") << "" << int(PackAddressIntent::preview) << "";
    }

    void intentIsAppliedLast()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, intent);
        QFETCH(QString, expected);
        const auto made = PackAddressIntents::applied(PackAddressIntent(intent), endpoint,
                                                      QUrl("https://api.kimbet.test/v1/"));
        // An empty optional is compared as an empty string, which matches the "empty" row.
        QCOMPARE(made ? made->toString(QUrl::FullyEncoded) : QString(), expected);
    }
};

HUB_TEST_MAIN(TestAPIEndpoints)
#include "tst_apiendpoints.moc"
