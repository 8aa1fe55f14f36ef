/*
 * Exercises ProductImageCache together with ArtworkResolver against a scripted local HTTP server
 * and a TestClock the tests advance by hand. Each test builds a Rig with its own temporary folder,
 * network and clock, then resolves lists of candidate URLs. Counting the server's requests per
 * path proves when a fetch was skipped. The tests cover failure notes and their kind-dependent
 * retry waits, notes kept in failures.json and pruned on load, one download shared by two callers,
 * and a cached lower-ranked copy shown before the better one arrives. They also cover corrupt
 * copies, clearing the cache, and the naming of cached files.
 */
#include <atomic>
#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "StoreTestSupport.h"
#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "store/ProductImageCache.h"

using namespace std::chrono_literals;
using Failure = ProductImageCache::Failure;

namespace {

// Collects every URL the resolver's show callback reports, in call order, so tests can check both
// which images appeared and their sequence.
struct Shown
{
    QList<QUrl> urls;
    ArtworkResolver::Show show()
    {
        // The lambda captures `this`, so the Shown must outlive every resolve that uses the
        // returned callback.
        return [this](const QImage &, const QUrl &url) { urls.append(url); };
    }
};

// Wraps one resolve in a coroutine so two can run at once. The result is written through `out`,
// and the caller polls it. `shown`, `out` and `cache` must stay alive until the task finishes.
QCoro::Task<void> runInto(QUrl url, Shown *shown, std::optional<ArtworkResolver::Phase> *out,
                          ProductImageCache *cache)
{
    QList<QUrl> urls;
    urls.append(url);
    ArtworkResolver::Show show = shown->show();
    // An empty std::function goes in as the third argument, matching the `{}` that resolve() below
    // passes.
    std::function<bool()> never;
    *out = co_await ArtworkResolver::resolve(urls, show, never, cache);
}

} // namespace

class TestProductImageCache : public QObject
{
    Q_OBJECT

private:
    hubtest::ScriptedHttpServer m_server;
    QByteArray m_red = storetest::pictureBytes(Qt::red);
    QByteArray m_blue = storetest::pictureBytes(Qt::blue);
    std::atomic<int> m_bodyCounter{0};

    // The server's request log is shared by all tests and never cleared. Absolute counts such as
    // `== 1` therefore rely on the slots running in declaration order, and later tests compare
    // against a `before` snapshot instead.
    int count(const std::string &path) const
    {
        int n = 0;
        for (const auto &seen : m_server.requests())
            n += seen.path == path ? 1 : 0;
        return n;
    }

    // Members are built in declaration order, so dir, network and clock exist before the
    // constructor body creates the cache that points at them. The cache is destroyed first because
    // it is declared last.
    struct Rig
    {
        QTemporaryDir dir;
        HubNetwork network{QUrl()};
        TestClock clock;
        std::unique_ptr<ProductImageCache> cache;
        Rig() { cache = std::make_unique<ProductImageCache>(dir.filePath("Image Cache"), &network, &clock); }
        QString folder() const { return cache->directory(); }
    };

    // Blocks on the coroutine with hubtest::await and passes an empty third argument.
    ArtworkResolver::Phase resolve(Rig &rig, const QList<QUrl> &urls, Shown &shown)
    {
        return hubtest::await(ArtworkResolver::resolve(urls, shown.show(), {}, rig.cache.get()));
    }

private slots:
    // Routes must be registered before start(). /corrupt.png serves valid red bytes so a re-fetch
    // succeeds. /text.png answers 200 with HTML, and /slow.png stalls 300 ms so that two
    // concurrent callers overlap.
    void initTestCase()
    {
        auto png = [](const QByteArray &bytes) {
            return [bytes](const httplib::Request &, httplib::Response &res) {
                res.set_content(bytes.toStdString(), "image/png");
            };
        };
        m_server.server().Get("/red.png", png(m_red));
        m_server.server().Get("/blue.png", png(m_blue));
        m_server.server().Get("/blue2.png", png(m_blue));
        m_server.server().Get("/red2.png", png(m_red));
        m_server.server().Get("/again.png", png(m_red));
        m_server.server().Get("/corrupt.png", png(m_red));
        m_server.server().Get("/missing.png", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        m_server.server().Get("/busy.png", [](const httplib::Request &, httplib::Response &res) {
            res.status = 503;
        });
        m_server.server().Get("/text.png", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html>hello</html>", "text/html");
        });
        m_server.server().Get("/slow.png", [this](const httplib::Request &, httplib::Response &res) {
            m_server.stall(300);
            res.set_content(m_blue.toStdString(), "image/png");
        });
        m_server.start();
    }

    // The 404 on the first candidate leaves a notFound note due 43200 s (12 h) later, and the
    // second candidate is shown and written to disk.
    void notFoundThenSecondCandidate()
    {
        Rig rig;
        Shown shown;
        const QList<QUrl> urls{m_server.url("/missing.png"), m_server.url("/red.png")};
        QCOMPARE(resolve(rig, urls, shown), ArtworkResolver::Phase::shownAt(urls[1]));
        QCOMPARE(shown.urls, QList<QUrl>{urls[1]});
        const auto note = rig.cache->failureNote(urls[0]);
        QVERIFY(note);
        QCOMPARE(note->failure, Failure::notFound);
        QCOMPARE(rig.clock.now().secsTo(note->retryAt), 43200);
        QVERIFY(QFile::exists(rig.cache->fileURL(urls[1])));
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Cache] artwork candidate failed (notFound) missing.png")));

        // Within the wait the next view goes straight to the second address.
        rig.clock.advance(3600s);
        Shown again;
        QCOMPARE(resolve(rig, urls, again), ArtworkResolver::Phase::shownAt(urls[1]));
        QCOMPARE(count("/missing.png"), 1);
        QCOMPARE(count("/red.png"), 1);

        // The note outlives the run.
        const auto stored = ProductImageCache::readFailures(QDir(rig.folder()).filePath("failures.json"), rig.clock.now());
        QCOMPARE(stored.value(urls[0].toString()).failure, Failure::notFound);
    }

    // A 503 leaves a server note with a 300 s wait. At +299 s no request is made. At +301 s the
    // wait has passed, so the second request goes out and fails again.
    void serverFailureRetriedAfterFiveMinutes()
    {
        Rig rig;
        const QUrl url = m_server.url("/busy.png");
        Shown shown;
        QCOMPARE(resolve(rig, {url}, shown), ArtworkResolver::Phase::failed());
        QCOMPARE(rig.cache->failureNote(url)->failure, Failure::server);
        QCOMPARE(count("/busy.png"), 1);

        rig.clock.advance(299s);
        QCOMPARE(resolve(rig, {url}, shown), ArtworkResolver::Phase::failed());
        QCOMPARE(count("/busy.png"), 1); // still waiting: no request

        rig.clock.advance(2s);
        QCOMPARE(resolve(rig, {url}, shown), ArtworkResolver::Phase::failed());
        QCOMPARE(count("/busy.png"), 2);
        QVERIFY(shown.urls.isEmpty());
    }

    // A 200 answer whose body does not decode as an image is a notAnImage failure, waits 12 h like
    // notFound, and leaves no file on disk.
    void textBodyIsNotAnImage()
    {
        Rig rig;
        const QUrl url = m_server.url("/text.png");
        Shown shown;
        QCOMPARE(resolve(rig, {url}, shown), ArtworkResolver::Phase::failed());
        QCOMPARE(rig.cache->failureNote(url)->failure, Failure::notAnImage);
        QCOMPARE(rig.clock.now().secsTo(rig.cache->failureNote(url)->retryAt), 43200);
        QVERIFY(!QFile::exists(rig.cache->fileURL(url)));
    }

    // A refused connection is a network failure and gets the short 300 s wait.
    void networkFailure()
    {
        Rig rig;
        // A port nobody listens on.
        const QUrl url = storetest::closedPortURL("/gone.png");
        Shown shown;
        QCOMPARE(resolve(rig, {url}, shown), ArtworkResolver::Phase::failed());
        QCOMPARE(rig.cache->failureNote(url)->failure, Failure::network);
        QCOMPARE(rig.clock.now().secsTo(rig.cache->failureNote(url)->retryAt), 300);
    }

    // Both tasks start before either finishes, and the 300 ms stall keeps the download open while
    // the second caller arrives. A single request serves both, each caller is shown the image
    // once, and inFlightCount returns to 0 afterwards.
    void twoCallersShareOneDownload()
    {
        Rig rig;
        const QUrl url = m_server.url("/slow.png");
        Shown first, second;
        std::optional<ArtworkResolver::Phase> a, b;
        auto ta = runInto(url, &first, &a, rig.cache.get());
        auto tb = runInto(url, &second, &b, rig.cache.get());
        QTRY_VERIFY_WITH_TIMEOUT(a && b, 10000);
        QCOMPARE(*a, ArtworkResolver::Phase::shownAt(url));
        QCOMPARE(*b, ArtworkResolver::Phase::shownAt(url));
        QCOMPARE(first.urls.size(), 1);
        QCOMPARE(second.urls.size(), 1);
        QCOMPARE(count("/slow.png"), 1);
        QCOMPARE(rig.cache->inFlightCount(), 0);
    }

    void lowerRankedUpgraded()
    {
        Rig rig;
        const QUrl best = m_server.url("/blue2.png");
        const QUrl second = m_server.url("/red2.png");
        // A disk copy is planted for the lower-ranked URL only. memoryOnly() is false because
        // nothing is in memory yet.
        QDir().mkpath(rig.folder());
        QFile copy(rig.cache->fileURL(second));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(m_red);
        copy.close();

        QVERIFY(!ArtworkResolver::memoryOnly({best, second}, *rig.cache));
        Shown shown;
        QCOMPARE(resolve(rig, {best, second}, shown), ArtworkResolver::Phase::shownAt(best));
        // The cached red copy is shown first, then the fetched best image replaces it, and
        // red2.png is never requested.
        QCOMPARE(shown.urls, (QList<QUrl>{second, best}));
        QCOMPARE(count("/red2.png"), 0);

        // When the better one fails, the cached one stays and is the result.
        Rig other;
        const QUrl missing = m_server.url("/missing.png");
        QDir().mkpath(other.folder());
        QFile copy2(other.cache->fileURL(second));
        QVERIFY(copy2.open(QIODevice::WriteOnly));
        copy2.write(m_red);
        copy2.close();
        Shown shown2;
        QCOMPARE(resolve(other, {missing, second}, shown2), ArtworkResolver::Phase::shownAt(second));
        QCOMPARE(shown2.urls, QList<QUrl>{second});
    }

    // The first resolve records a server note. Within its wait, the only candidate fails with no
    // new request, and immediate() reports false.
    void waitingOnlyCandidateFailsWithoutRequest()
    {
        Rig rig;
        const QUrl url = m_server.url("/busy.png");
        Shown shown;
        resolve(rig, {url}, shown);
        const int before = count("/busy.png");
        QCOMPARE(resolve(rig, {url}, shown), ArtworkResolver::Phase::failed());
        QCOMPARE(count("/busy.png"), before);
        QVERIFY(!ArtworkResolver::immediate({url}, *rig.cache));
    }

    // An empty candidate list fails at once and shows nothing.
    void emptyListFails()
    {
        Rig rig;
        Shown shown;
        QCOMPARE(resolve(rig, {}, shown), ArtworkResolver::Phase::failed());
        QVERIFY(shown.urls.isEmpty());
    }

    // A file with a PNG signature followed by garbage fails to decode. cachedImage() then returns
    // nothing and deletes the file, so the next resolve fetches it once and writes a good copy.
    void corruptCopyIsDeletedAndFetchedAgain()
    {
        Rig rig;
        const QUrl url = m_server.url("/corrupt.png");
        QDir().mkpath(rig.folder());
        QFile copy(rig.cache->fileURL(url));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("\x89PNG broken");
        copy.close();
        QVERIFY(!rig.cache->cachedImage(url));
        QVERIFY(!QFile::exists(rig.cache->fileURL(url)));
        Shown shown;
        QCOMPARE(resolve(rig, {url}, shown), ArtworkResolver::Phase::shownAt(url));
        QCOMPARE(count("/corrupt.png"), 1);
        QVERIFY(QFile::exists(rig.cache->fileURL(url)));
        // A fresh cache over the same folder reads the copy from disk.
        HubNetwork network{QUrl()};
        // A second cache over the same folder starts with empty memory. cachedImage() loads from
        // disk and also fills memory, so the second memoryImage() call succeeds.
        ProductImageCache again(rig.folder(), &network, &rig.clock);
        QVERIFY(!again.memoryImage(url));
        QVERIFY(again.cachedImage(url));
        QVERIFY(again.memoryImage(url));
    }

    // After the resolve, the folder holds one image copy and failures.json, and a 1000-byte file
    // in a subfolder is added. diskUsage therefore counts subfolders, giving at least the red size
    // plus 1000.
    void clearEmptiesEverything()
    {
        Rig rig;
        Shown shown;
        const QUrl ok = m_server.url("/again.png");
        const QUrl bad = m_server.url("/missing.png");
        resolve(rig, {bad, ok}, shown);
        QDir().mkpath(QDir(rig.folder()).filePath("sub"));
        QFile extra(QDir(rig.folder()).filePath("sub/extra.bin"));
        QVERIFY(extra.open(QIODevice::WriteOnly));
        extra.write(QByteArray(1000, 'x'));
        extra.close();
        QVERIFY(rig.cache->diskUsage() >= m_red.size() + 1000);

        hubtest::clearLog();
        // clear() empties the folder, hidden entries included, but keeps the folder itself. It
        // also drops the in-memory notes and images, and logs exactly one line.
        rig.cache->clear();
        QVERIFY(QDir(rig.folder()).exists());
        QVERIFY(QDir(rig.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QCOMPARE(rig.cache->diskUsage(), 0);
        QVERIFY(rig.cache->failures().isEmpty());
        QVERIFY(!rig.cache->memoryImage(ok));
        QCOMPARE(hubtest::logLines(), QStringList{QStringLiteral("[ImageCache] cleared from SETTINGS")});

        const int before = count("/again.png");
        QCOMPARE(resolve(rig, {ok}, shown), ArtworkResolver::Phase::shownAt(ok));
        QCOMPARE(count("/again.png"), before + 1);

        QTemporaryDir none;
        HubNetwork network{QUrl()};
        TestClock clock;
        // The cache's folder is removed after construction, and diskUsage must still report 0.
        ProductImageCache gone(none.filePath("x/y"), &network, &clock);
        QDir(none.filePath("x")).removeRecursively();
        QCOMPARE(gone.diskUsage(), 0);
    }

    // Notes are written as seconds since a fixed reference instant, offset from the test clock.
    // The one that expired 13 h ago is dropped on load. The one that expired 1 h ago is kept but
    // no longer counts as waiting.
    void oldNotesAtStart()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("Image Cache");
        QDir().mkpath(folder);
        TestClock clock;
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        auto seconds = [&](qint64 offset) { return double(reference.secsTo(clock.now().addSecs(offset))); };
        QJsonObject root;
        root.insert("https://x.test/old.png", QJsonObject{{"failure", "notFound"}, {"retryAt", seconds(-13 * 3600)}});
        root.insert("https://x.test/recent.png", QJsonObject{{"failure", "server"}, {"retryAt", seconds(-3600)}});
        QFile file(QDir(folder).filePath("failures.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(root).toJson());
        file.close();

        HubNetwork network{QUrl()};
        ProductImageCache cache(folder, &network, &clock);
        QVERIFY(!cache.failureNote(QUrl("https://x.test/old.png")));
        QVERIFY(cache.failureNote(QUrl("https://x.test/recent.png")));
        QVERIFY(!cache.isWaiting(QUrl("https://x.test/recent.png")));

        // The next write keeps the recent note and leaves the old one out.
        Shown shown;
        // The failed /missing.png resolve triggers a rewrite, which must keep the recent note with
        // its retryAt unchanged and omit the old one.
        hubtest::await(ArtworkResolver::resolve({m_server.url("/missing.png")}, shown.show(), {}, &cache));
        QFile again(QDir(folder).filePath("failures.json"));
        QVERIFY(again.open(QIODevice::ReadOnly));
        const QJsonObject written = QJsonDocument::fromJson(again.readAll()).object();
        QVERIFY(written.contains("https://x.test/recent.png"));
        QVERIFY(!written.contains("https://x.test/old.png"));
        QCOMPARE(written.value(m_server.url("/missing.png").toString()).toObject().value("failure").toString(),
                 QStringLiteral("notFound"));
        QCOMPARE(written.value("https://x.test/recent.png").toObject().value("retryAt").toDouble(), seconds(-3600));
    }

    // Each row is unreadable as a whole: not JSON, not an object, an unknown failure name, or a
    // retryAt that is not a number. All must give an empty map.
    void unreadableNotesGiveEmptyMap_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not json") << QByteArray("nope");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("unknown failure") << QByteArray(R"({"a":{"failure":"gone","retryAt":1e9}})");
        QTest::newRow("text date") << QByteArray(R"({"a":{"failure":"server","retryAt":"soon"}})");
    }

    void unreadableNotesGiveEmptyMap()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        QFile file(dir.filePath("failures.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QVERIFY(ProductImageCache::readFailures(file.fileName(), QDateTime::currentDateTimeUtc()).isEmpty());
    }

    // The name is the URL's base64 with '/'→'_', '+'→'-', padding removed, plus ".img". For
    // example, the 20-byte URL gives 28 base64 characters, one '=' is dropped, and 4 are added, 31
    // in all. A long URL gets a 64-character name plus ".img", 68 in all.
    void fileNames()
    {
        QCOMPARE(ProductImageCache::fileName(QUrl("https://a.test/x.png")),
                 QString::fromLatin1(QByteArray("https://a.test/x.png").toBase64())
                         .replace('/', '_').replace('+', '-').remove('=') + ".img");
        QCOMPARE(ProductImageCache::fileName(QUrl("https://a.test/?>")).contains('/'), false);
        const QUrl longUrl("https://a.test/" + QString(300, 'a') + ".png");
        const QString name = ProductImageCache::fileName(longUrl);
        QCOMPARE(name.size(), 64 + 4);
        QVERIFY(name.endsWith(".img"));
    }

    // A 400-character query pushes the URL past the direct-encoding length, yet the copy is still
    // written and found by a fresh cache.
    void longAddressIsCachedToo()
    {
        Rig rig;
        m_server.requests(); // (keeps the server busy-free)
        const QUrl url = m_server.url("/red.png?" + QString(400, 'q'));
        Shown shown;
        QCOMPARE(resolve(rig, {url}, shown), ArtworkResolver::Phase::shownAt(url));
        QVERIFY(QFile::exists(rig.cache->fileURL(url)));
        HubNetwork network{QUrl()};
        ProductImageCache again(rig.folder(), &network, &rig.clock);
        QVERIFY(again.cachedImage(url));
    }

    void pixelAspect()
    {
        // A 300×150 image gives width over height, 2.0. A null image gives no value.
        QCOMPARE(*kimbetPixelAspect(QImage(300, 150, QImage::Format_RGB32)), 2.0);
        QVERIFY(!kimbetPixelAspect(QImage()));
    }
};

HUB_TEST_GUI_MAIN(TestProductImageCache)
#include "tst_productimagecache.moc"
