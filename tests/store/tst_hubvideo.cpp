/*
 * Checks HubVideo's handling of YouTube films: which IDs pass the ID rule, which addresses yield
 * an ID, the exact embed URL and page markup built from an ID, and how a Product maps to an
 * optional film with poster candidates. The last test repeats that mapping over the products
 * manifest served by the local dev backend. Each `_data` slot fills a table, and the slot of the
 * same name fetches one row's columns and compares a single call against it.
 */
#include <QCoreApplication>
#include <QtTest>

#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "core/HubNetwork.h"
#include "core/Product.h"
#include "store/HubVideo.h"

class TestHubVideo : public QObject
{
    Q_OBJECT

private slots:
    // The accepted rows are exactly eleven characters drawn from letters, digits, '-' and '_'. Ten
    // or twelve characters, a space, a dot or an accented letter is rejected. The last row looks
    // eleven long, but the combining accent adds a twelfth UTF-16 unit, and it must still be
    // rejected.
    void ids_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("eleven") << "dQw4w9WgXcQ" << true;
        QTest::newRow("dash and underscore") << "a-b_c-d_e-f" << true;
        QTest::newRow("ten") << "dQw4w9WgXc" << false;
        QTest::newRow("twelve") << "dQw4w9WgXcQQ" << false;
        QTest::newRow("accent") << QString::fromUtf8("dQw4w9WgXcé") << false;
        QTest::newRow("blank") << "dQw4w9 gXcQ" << false;
        QTest::newRow("dot") << "dQw4w9.gXcQ" << false;
        QTest::newRow("combining mark counts once") << QString::fromUtf8("dQw4w9WgXce\u0301") << false;
    }

    void ids()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(HubVideo::isValidID(id), valid);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("id");
        QTest::newRow("short link") << "https://youtu.be/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("short link, more path") << "https://youtu.be/dQw4w9WgXcQ/extra/bits" << "dQw4w9WgXcQ";
        QTest::newRow("short link, no path") << "https://youtu.be/" << "";
        QTest::newRow("watch") << "https://www.youtube.com/watch?v=dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("watch t then v") << "https://youtube.com/watch?t=42&v=dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("watch v then t") << "https://youtube.com/watch?v=dQw4w9WgXcQ&t=42" << "dQw4w9WgXcQ";
        QTest::newRow("watch without v") << "https://youtube.com/watch?t=42" << "";
        QTest::newRow("watch bad v") << "https://youtube.com/watch?v=short" << "";
        QTest::newRow("watch empty v") << "https://youtube.com/watch?v=" << "";
        QTest::newRow("embed") << "https://www.youtube.com/embed/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("shorts") << "https://youtube.com/shorts/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("live") << "https://youtube.com/live/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("v") << "https://youtube.com/v/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("embed host") << "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("embed alone") << "https://youtube.com/embed" << "";
        QTest::newRow("other first piece") << "https://youtube.com/channel/dQw4w9WgXcQ" << "";
        QTest::newRow("upper-case host") << "https://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("mobile host") << "https://m.youtube.com/watch?v=dQw4w9WgXcQ" << "dQw4w9WgXcQ";
        QTest::newRow("both prefixes") << "https://www.m.youtube.com/watch?v=dQw4w9WgXcQ" << "";
        QTest::newRow("other host") << "https://video.kimbet.test/embed/dQw4w9WgXcQ" << "";
        QTest::newRow("look-alike host") << "https://notyoutube.com/embed/dQw4w9WgXcQ" << "";
        QTest::newRow("no host") << "file:///embed/dQw4w9WgXcQ" << "";
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, id);
        // The value_or(QString()) call turns "no ID" into an empty string, so it matches the empty
        // expected cells in the table.
        const auto found = HubVideo::youtubeIDFrom(QUrl(address));
        QCOMPARE(found.value_or(QString()), id);
    }

    void embedAndPage()
    {
        // The film has no poster and nullopt for both optional fields, so the URL and page depend
        // only on the ID.
        HubVideo video{"dQw4w9WgXcQ", HubVideo::Poster::none(), std::nullopt, std::nullopt};
        // The embed URL always uses the nocookie host, with these four query items in this fixed
        // order.
        QCOMPARE(video.embedURL().toString(),
                 QStringLiteral("https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0&modestbranding=1&autoplay=1&playsinline=1"));
        // The page wraps the embed URL in a full-size iframe. It also runs a script that fetches
        // the same URL in no-cors mode and sets the document title to one of two marker strings,
        // depending on whether the fetch resolves or rejects.
        QCOMPARE(video.pageHTML(),
                 QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%;"
                                "background:#000;overflow:hidden}iframe{border:0;width:100%;height:100%;display:block}"
                                "</style></head><body><iframe src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0"
                                "&modestbranding=1&autoplay=1&playsinline=1\" title=\"Film\" allow=\"accelerometer; autoplay; "
                                "clipboard-write; encrypted-media; picture-in-picture; web-share\" referrerpolicy=\""
                                "strict-origin-when-cross-origin\" allowfullscreen></iframe><script>fetch(\"https://"
                                "www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0&modestbranding=1&autoplay=1&playsinline=1"
                                "\",{mode:\"no-cors\",cache:\"no-store\"}).then(function(){document.title="
                                "\"hub-film-reachable\";},function(){document.title=\"hub-film-unreachable\";});"
                                "</script></body></html>"));
        // The page is loaded against an https base with root path "/".
        QCOMPARE(HubVideo::pageBaseURL().scheme(), QStringLiteral("https"));
        QCOMPARE(HubVideo::pageBaseURL().path(), QStringLiteral("/"));
    }

    // A product with no demo URL has no film, and neither does one whose URL is on an unrecognised
    // host. A valid short link with no images gives a film with Poster::none() and no title. With
    // the poster, image and thumbnail URLs all the same, the expected candidate list holds exactly
    // two entries, the poster first.
    void productFilms()
    {
        Product p;
        p.id = "tessel";
        QVERIFY(!HubVideo::of(p));
        p.demoVideoURL = QUrl("https://video.kimbet.test/embed/tessel");
        QVERIFY(!HubVideo::of(p));
        p.demoVideoURL = QUrl("https://youtu.be/dQw4w9WgXcQ");
        QCOMPARE(HubVideo::of(p)->poster, HubVideo::Poster::none());
        QCOMPARE(HubVideo::of(p)->title, std::nullopt);
        p.imageURL = QUrl("https://a.test/i.png");
        p.thumbnailURL = QUrl("https://a.test/i.png");
        p.demoVideoPosterURL = QUrl("https://a.test/i.png");
        // Poster then card candidates, duplicates between the two kept.
        QCOMPARE(HubVideo::of(p)->poster,
                 HubVideo::Poster::fromRemote({QUrl("https://a.test/i.png"), QUrl("https://a.test/i.png")}));
    }

    // Fetches the manifest from the running dev backend through HubNetwork, unwraps the "data"
    // envelope, and maps every product id to its optional film.
    void devBackendFilms()
    {
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        HubNetwork network{QUrl()};
        HttpRequest request;
        request.url = backend.url("/api/productsManifest");
        const HttpAnswer answer = hubtest::await(network.send(request));
        QCOMPARE(answer.statusCode, 200);
        const QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
        const ProductsManifest manifest = ProductsManifest::fromJson(envelope.value("data"));
        QHash<QString, std::optional<HubVideo>> films;
        for (const Product &p : manifest.products)
            films.insert(p.id, HubVideo::of(p));
        QCOMPARE(films.value("morvane")->youtubeID, QStringLiteral("Mv7Drift01a"));
        QCOMPARE(films.value("morvane")->poster.remote.first(), backend.url("/media/art/morvane-poster.png"));
        QCOMPARE(films.value("pandu")->youtubeID, QStringLiteral("PanduTape_1"));
        QCOMPARE(films.value("pandu")->poster, HubVideo::Poster::fromRemote({backend.url("/media/art/pandu.png")}));
        QCOMPARE(films.value("brell")->youtubeID, QStringLiteral("Qu4rlo-Seq9"));
        // QHash::value returns a default nullopt for a missing key too, so the contains() check is
        // what shows "tessel" is present but has no film.
        QVERIFY(films.contains("tessel"));
        QVERIFY(!films.value("tessel"));
    }
};

HUB_TEST_MAIN(TestHubVideo)
#include "tst_hubvideo.moc"
