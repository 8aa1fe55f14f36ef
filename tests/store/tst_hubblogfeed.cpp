/*
 * Tests HubBlogFeed against a scripted local HTTP server and a development backend. initTestCase
 * registers every route once and starts the server, and init clears the log before each test so
 * that log checks see only that test's lines. The tests cover loading and trimming to twelve
 * posts, the log line for each outcome, one request per feed even after a failure or with two
 * waiting callers, the per-post decoding rules, and day formatting that does not move with the
 * local time zone.
 */
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "StoreTestSupport.h"
#include "core/HubNetwork.h"
#include "store/HubBlogFeed.h"

class TestHubBlogFeed : public QObject
{
    Q_OBJECT

private:
    // Shared by every test, so its request history spans the whole run; the failures test compares
    // counts before and after rather than relying on an absolute number.
    hubtest::ScriptedHttpServer m_server;
    HubNetwork m_network{QUrl()};

    // Counts the requests the server has seen for one exact path, which is how a test proves that
    // a repeated load sent nothing new.
    int count(const std::string &path) const
    {
        int n = 0;
        for (const auto &seen : m_server.requests())
            n += seen.path == path ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        m_server.server().Get("/thirty.json", [](const httplib::Request &, httplib::Response &res) {
            // Titles run from Post 0 to Post 29 in feed order, so thirtyPostsKeepTwelve can tell
            // which twelve were kept.
            QJsonArray posts;
            for (int i = 0; i < 30; ++i)
                posts.append(QJsonObject{{"title", QString("Post %1").arg(i)},
                                         {"url", QString("https://blog.test/%1").arg(i)}});
            res.set_content(QJsonDocument(QJsonObject{{"posts", posts}}).toJson().toStdString(), "application/json");
        });
        m_server.server().Get("/missing.json", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
        });
        m_server.server().Get("/busy.json", [](const httplib::Request &, httplib::Response &res) {
            res.status = 503;
        });
        m_server.server().Get("/text.json", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("hello, not a feed", "text/plain");
        });
        // Stalls before answering, so both loadIfNeeded calls in twoCallersOneRequest overlap
        // while a single request is still in flight.
        m_server.server().Get("/slow.json", [this](const httplib::Request &, httplib::Response &res) {
            m_server.stall(200);
            res.set_content("{\"posts\":[{\"title\":\"A\",\"url\":\"https://blog.test/a\"}]}", "application/json");
        });
        m_server.start();
    }

    void init() { hubtest::clearLog(); }

    void devBackendFeed()
    {
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        HubBlogFeed feed(&m_network, backend.url("/api/hub-feed.json"));
        QSignalSpy changed(&feed, &HubBlogFeed::postsChanged);
        hubtest::await(feed.loadIfNeeded());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(feed.posts().size(), 4);
        QStringList metas;
        for (const auto &post : feed.posts())
            metas << post.metaLine();
        // A post with minutes and a day gives "N MIN READ  ·  DAY", one with only a day gives just
        // the day, and one with neither gives an empty line.
        QCOMPARE(metas, (QStringList{QString::fromUtf8("6 MIN READ  ·  2 MAY 2026"),
                                     QString::fromUtf8("4 MIN READ  ·  18 APR 2026"), "30 MAR 2026", ""}));
        QCOMPARE(feed.posts()[1].coverURL, std::optional<QUrl>(backend.url("/media/art/blog-quon.png")));
        // Only the last line is checked, so any lines logged earlier while the backend starts do
        // not matter.
        QCOMPARE(hubtest::logLines().last(), QString::fromUtf8("[Blog] feed → 200, 4 post(s), 4 kept for the rotation"));
    }

    void thirtyPostsKeepTwelve()
    {
        HubBlogFeed feed(&m_network, m_server.url("/thirty.json"));
        hubtest::await(feed.loadIfNeeded());
        // Thirty posts arrive and twelve are kept; the first and last titles show that they are
        // the first twelve in feed order.
        QCOMPARE(feed.posts().size(), 12);
        QCOMPARE(feed.posts().first().title, QStringLiteral("Post 0"));
        QCOMPARE(feed.posts().last().title, QStringLiteral("Post 11"));
        QCOMPARE(hubtest::logLines(), QStringList{QString::fromUtf8("[Blog] feed → 200, 30 post(s), 12 kept for the rotation")});
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("lines");
        // An HTTP error status logs one line naming the status, while a body that is not a feed
        // logs a read failure followed by the usual 200 line with zero posts.
        QTest::newRow("404") << "/missing.json" << QStringList{QString::fromUtf8("[Blog] feed → 404 (the shelf stays hidden)")};
        QTest::newRow("503") << "/busy.json" << QStringList{QString::fromUtf8("[Blog] feed → 503 (the shelf stays hidden)")};
        QTest::newRow("not a feed") << "/text.json"
                                    << QStringList{"[Blog] the feed could not be read",
                                                   QString::fromUtf8("[Blog] feed → 200, 0 post(s), 0 kept for the rotation")};
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, lines);
        HubBlogFeed feed(&m_network, m_server.url(path));
        hubtest::await(feed.loadIfNeeded());
        QVERIFY(feed.posts().isEmpty());
        QCOMPARE(hubtest::logLines(), lines);
        // Asked once per run, also after a failure.
        const int before = count(path.toStdString());
        // The second load must not reach the server, because a failed load still counts as done
        // for the run.
        hubtest::await(feed.loadIfNeeded());
        QCOMPARE(count(path.toStdString()), before);
    }

    void transportFailure()
    {
        // No server listens on this port, so the request fails in transport; only the ends of the
        // log line are checked because the middle is the network stack's error text.
        const QUrl url = storetest::closedPortURL("/feed.json");
        HubBlogFeed feed(&m_network, url);
        hubtest::await(feed.loadIfNeeded());
        QVERIFY(feed.posts().isEmpty());
        const QStringList lines = hubtest::logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith("[Blog] feed failed: "));
        QVERIFY(lines[0].endsWith(" (the shelf stays hidden)"));
    }

    void twoCallersOneRequest()
    {
        HubBlogFeed feed(&m_network, m_server.url("/slow.json"));
        auto first = feed.loadIfNeeded();
        // Both calls start before either is awaited, and awaiting the second first shows it
        // completes from the same single request as the first.
        auto second = feed.loadIfNeeded();
        hubtest::await(std::move(second));
        hubtest::await(std::move(first));
        QCOMPARE(feed.posts().size(), 1);
        QCOMPARE(count("/slow.json"), 1);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("post");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("cover");
        QTest::newRow("time in day") << QByteArray("{\"title\":\"t\",\"url\":\"https://b.test/1\",\"publishedAt\":\"2024-03-05T18:30:00Z\",\"readingMinutes\":6}")
                                     << true << QString::fromUtf8("6 MIN READ  ·  5 MAR 2024") << "";
        // The camelCase key is used even when its value "soon" cannot be parsed, so the valid
        // snake_case date is ignored and the meta line is empty.
        QTest::newRow("first key wins") << QByteArray("{\"title\":\"t\",\"url\":\"https://b.test/1\",\"publishedAt\":\"soon\",\"published_at\":\"2024-03-05\"}")
                                        << true << "" << "";
        QTest::newRow("snake keys") << QByteArray("{\"title\":\"t\",\"url\":\"https://b.test/1\",\"published_at\":\"2024-12-31\",\"reading_minutes\":3}")
                                    << true << QString::fromUtf8("3 MIN READ  ·  31 DEC 2024") << "";
        QTest::newRow("zero minutes") << QByteArray("{\"title\":\"t\",\"url\":\"https://b.test/1\",\"readingMinutes\":0}") << true << "" << "";
        // A number under the camelCase key does not count, so the snake_case string supplies the
        // cover.
        QTest::newRow("cover number") << QByteArray("{\"title\":\"t\",\"url\":\"https://b.test/1\",\"coverURL\":5,\"cover_url\":\"https://b.test/c.png\"}")
                                      << true << "" << "https://b.test/c.png";
        // A file address is rejected as a cover, but the post itself is kept.
        QTest::newRow("cover not web") << QByteArray("{\"title\":\"t\",\"url\":\"https://b.test/1\",\"coverURL\":\"file:///etc/passwd\"}")
                                       << true << "" << "";
        // Posts without a string title or a web address are dropped, not kept with blanks.
        QTest::newRow("no title") << QByteArray("{\"url\":\"https://b.test/1\"}") << false << "" << "";
        QTest::newRow("title number") << QByteArray("{\"title\":4,\"url\":\"https://b.test/1\"}") << false << "" << "";
        QTest::newRow("bad url") << QByteArray("{\"title\":\"t\",\"url\":\"not an address\"}") << false << "" << "";
        QTest::newRow("javascript url") << QByteArray("{\"title\":\"t\",\"url\":\"javascript:alert(1)\"}") << false << "" << "";
        // An impossible day such as 30 February is discarded while the post stays.
        QTest::newRow("bad day") << QByteArray("{\"title\":\"t\",\"url\":\"https://b.test/1\",\"publishedAt\":\"2024-02-30\"}") << true << "" << "";
    }

    void decoding()
    {
        QFETCH(QByteArray, post);
        QFETCH(bool, kept);
        QFETCH(QString, meta);
        QFETCH(QString, cover);
        // The tested post sits between two valid ones, so a dropped post gives two entries and the
        // neighbours stay first and last, showing that one bad entry does not spoil the rest.
        const QByteArray body = "{\"posts\":[{\"title\":\"first\",\"url\":\"https://b.test/0\"}," + post
                                + ",{\"title\":\"last\",\"url\":\"https://b.test/9\"}]}";
        const QList<HubBlogPost> posts = HubBlogFeed::decodePosts(body);
        QCOMPARE(posts.size(), kept ? 3 : 2);
        QCOMPARE(posts.first().title, QStringLiteral("first"));
        QCOMPARE(posts.last().title, QStringLiteral("last"));
        if (kept) {
            QCOMPARE(posts[1].metaLine(), meta);
            // An absent cover compares as an empty string.
            QCOMPARE(posts[1].coverURL ? posts[1].coverURL->toString() : QString(), cover);
        }
    }

    void dayInEveryZone()
    {
        // 18:30Z is 08:30 on 6 March at UTC+14 in Kiritimati and 08:30 on 5 March at UTC−10 in
        // Adak; both must print 5 MAR, so the day is taken from the UTC date, not local time.
        qputenv("TZ", "Pacific/Kiritimati");
        const auto day = HubBlogFeed::parseDay("2024-03-05T18:30:00Z");
        QVERIFY(day);
        QCOMPARE(HubBlogFeed::formatDay(*day).toUpper(), QStringLiteral("5 MAR 2024"));
        qputenv("TZ", "America/Adak");
        QCOMPARE(HubBlogFeed::formatDay(*day).toUpper(), QStringLiteral("5 MAR 2024"));
        qunsetenv("TZ");
        // Only ISO-style dates parse: a dotted day-month-year and an empty string both give no
        // day.
        QVERIFY(!HubBlogFeed::parseDay("05.03.2024"));
        QVERIFY(!HubBlogFeed::parseDay(""));
    }
};

HUB_TEST_MAIN(TestHubBlogFeed)
#include "tst_hubblogfeed.moc"
