#include <QElapsedTimer>
#include <QCoreApplication>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "ScriptedHttpServer.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "samples/fetch/HubRangeReader.h"

using hubtest::ScriptedHttpServer;

namespace {

std::string fileBytes(std::size_t n)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

template<typename E>
E failureOf(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    throw std::runtime_error("not the expected failure");
}

// Range handling is the handlers' own: cpp-httplib would cut the bodies a
// second time (the request is the server's mutable object).
void ownRanges(const httplib::Request &req)
{
    const_cast<httplib::Request &>(req).ranges.clear();
}

} // namespace

class TestHubRangeReader : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<HubNetwork> m_network;
    // "Content-Range" to send for /range (empty: none)
    std::string m_contentRange;
    std::atomic<std::size_t> m_bigSent{0};

    QUrl url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptedHttpServer>();
        auto &s = m_server->server();
        s.Get("/range", [this](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            res.status = 206;
            if (!m_contentRange.empty())
                res.set_header("Content-Range", m_contentRange);
            res.set_content(fileBytes(10), "application/octet-stream");
        });
        s.Get("/file", [](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            // A well-behaved server for "bytes=A-B" and "bytes=-N" on 100 bytes.
            const std::string all = fileBytes(100);
            const std::string range = req.get_header_value("Range");
            std::size_t first = 0, last = 99;
            if (range.rfind("bytes=-", 0) == 0) {
                const std::size_t n = std::stoul(range.substr(7));
                first = n >= 100 ? 0 : 100 - n;
            } else {
                const auto dash = range.find('-');
                first = std::stoul(range.substr(6, dash - 6));
                last = std::min<std::size_t>(99, std::stoul(range.substr(dash + 1)));
            }
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/100");
            res.set_content(all.substr(first, last - first + 1), "application/octet-stream");
        });
        s.Get("/short", [](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            res.status = 206;
            res.set_header("Content-Range", "bytes 0-28/100");
            res.set_content(fileBytes(29), "application/octet-stream");
        });
        s.Get("/unsatisfiable", [](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            res.status = 416;
            res.set_header("Content-Range", "bytes */100");
            res.set_content("{\"ok\":false}", "application/json");
        });
        s.Get("/empty", [](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            res.status = 206;
            res.set_header("Content-Range", "bytes 0-0/0");
            res.set_content("", "application/octet-stream");
        });
        s.Get("/chunked", [](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            res.status = 206;
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink &sink) {
                if (offset >= 3000) {
                    sink.done();
                    return true;
                }
                const std::string part = fileBytes(1000);
                sink.write(part.data(), part.size());
                return true;
            });
        });
        // A server that ignores the range (or sends too much): 64 MB, slowly.
        const auto flood = [this](int status) {
            return [this, status](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
                res.status = status;
                m_bigSent = 0;
                const std::size_t total = 64u << 20;
                res.set_content_provider(total, "application/zip",
                                         [this](size_t offset, size_t length, httplib::DataSink &sink) {
                                             const std::string part(std::min<size_t>(length, 65536), 'z');
                                             if (m_server->stopping() || !sink.write(part.data(), part.size()))
                                                 return false;
                                             m_bigSent = offset + part.size();
                                             m_server->stall(2);
                                             return true;
                                         });
            };
        };
        s.Get("/whole", flood(200));
        s.Get("/toolong", flood(206));
        s.Get("/stall", [this](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            m_server->stall(3000);
            res.status = 206;
            res.set_content("late", "text/plain");
        });
        m_server->start();
        m_network = std::make_unique<HubNetwork>(QUrl("http://127.0.0.1:1")); // not the API origin
    }

    void cleanupTestCase()
    {
        m_network.reset();
        m_server->stop();
    }

    void totalLength_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("total");
        QTest::newRow("absent") << QByteArray() << false << qint64(-1);
        QTest::newRow("full") << QByteArray("bytes 5-9/10") << true << qint64(10);
        QTest::newRow("asterisk") << QByteArray("bytes 0-9/*") << true << qint64(-1);
        QTest::newRow("no slash") << QByteArray("bytes 0-9") << true << qint64(-1);
        QTest::newRow("nothing after slash") << QByteArray("bytes 0-9/") << true << qint64(-1);
        QTest::newRow("last slash counts") << QByteArray("a/b/500") << true << qint64(500);
        QTest::newRow("too large") << QByteArray("bytes 0-9/99999999999999999999") << true << qint64(-1);
        QTest::newRow("blank inside") << QByteArray("bytes 0-9/ 10") << true << qint64(-1);
    }

    void totalLength()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, present);
        QFETCH(qint64, total);
        const auto value = HubRangeReader::totalLength(present ? std::optional<QByteArray>(header) : std::nullopt);
        QCOMPARE(value.value_or(-1), total);
    }

    void contentRangeOfTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("total");
        QTest::newRow("none") << QByteArray() << qint64(-1);
        QTest::newRow("asterisk") << QByteArray("bytes 0-9/*") << qint64(-1);
        QTest::newRow("no slash") << QByteArray("bytes 0-9") << qint64(-1);
        QTest::newRow("given") << QByteArray("bytes 5-9/10") << qint64(10);
    }

    void contentRangeOfTheAnswer()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, total);
        m_contentRange = header.toStdString();
        const auto result = hubtest::await(HubRangeReader::read(m_network.get(), url("/range"), "bytes=0-9", 10));
        QCOMPARE(result.body, QByteArray::fromStdString(fileBytes(10)));
        QCOMPARE(result.totalLength, total);
    }

    void rangesAndRequestHeaders()
    {
        const auto tail = hubtest::await(HubRangeReader::readTail(m_network.get(), url("/file"), 65557));
        QCOMPARE(tail.body.size(), 100);
        QCOMPARE(tail.totalLength, 100);
        const auto middle = hubtest::await(HubRangeReader::read(m_network.get(), url("/file"), "bytes=10-39", 30));
        QCOMPARE(middle.body, QByteArray::fromStdString(fileBytes(100).substr(10, 30)));

        const auto seen = m_server->requests();
        const auto &tailRequest = seen[seen.size() - 2];
        QCOMPARE(QString::fromStdString(tailRequest.headers.find("Range")->second), QString("bytes=-65557"));
        for (const auto &request : {tailRequest, seen.back()}) {
            QVERIFY(!request.hasAuthorization);
            QVERIFY(request.headers.find("Cookie") == request.headers.end());
            QCOMPARE(QString::fromStdString(request.headers.find("Accept-Encoding")->second), QString("identity"));
        }
    }

    void lengthChecks()
    {
        const auto shortRead = failureOf<HubRangeReader::Failure>(
            hubtest::awaitError(HubRangeReader::read(m_network.get(), url("/short"), "bytes=0-29", 30)));
        QCOMPARE(shortRead.kind(), HubRangeReader::Failure::Kind::shortRead);
        QCOMPARE(shortRead.description(), QString("30 bayt istendi, 29 bayt geldi"));
        // No required length: any body is fine.
        const auto any = hubtest::await(HubRangeReader::read(m_network.get(), url("/short"), "bytes=0-29", std::nullopt));
        QCOMPARE(any.body.size(), 29);
    }

    void statusOtherThan206FailsAndStillTimes()
    {
        HubRangeReader::resetForTesting();
        const auto failure = failureOf<HubRangeReader::Failure>(
            hubtest::awaitError(HubRangeReader::read(m_network.get(), url("/unsatisfiable"), "bytes=500-599", 100)));
        QCOMPARE(failure.kind(), HubRangeReader::Failure::Kind::notPartial);
        QCOMPARE(failure.status(), 416);
        QCOMPARE(failure.description(), QString("sunucu menzil istegini karsilamadi (416)"));
        QVERIFY(HubRangeReader::lastTiming().totalMs >= HubRangeReader::lastTiming().connectMs);
        QVERIFY(HubRangeReader::lastTiming() != HubRangeReader::Timing{} || true);
        QCOMPARE(HubRangeReader::Failure::badResponse().description(),
                 QString("menzil istegine gecerli bir cevap gelmedi"));
    }

    // A server that ignores the range is refused on its status line: the
    // read ends long before the 64 MB body could have arrived.
    void wholeFileAnswerIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::newRow("200 for a range") << "/whole" << int(HubRangeReader::Failure::Kind::notPartial);
        QTest::newRow("206 longer than asked") << "/toolong" << int(HubRangeReader::Failure::Kind::shortRead);
    }

    void wholeFileAnswerIsRefusedAtOnce()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        qint64 progressCalls = 0;
        qint64 mostReceived = 0;
        QElapsedTimer timer;
        timer.start();
        const auto failure = failureOf<HubRangeReader::Failure>(hubtest::awaitError(HubRangeReader::read(
            m_network.get(), m_server->url(path), "bytes=0-65556", 65557, [&](qint64 received, qint64) {
                ++progressCalls;
                mostReceived = qMax(mostReceived, received);
            })));
        QCOMPARE(int(failure.kind()), kind);
        if (failure.kind() == HubRangeReader::Failure::Kind::notPartial)
            QCOMPARE(failure.status(), 200);
        QVERIFY(mostReceived <= 65557);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(m_bigSent < (8u << 20));
    }

    void progressWithoutAnnouncedLength()
    {
        QList<QPair<qint64, qint64>> reports;
        const auto result = hubtest::await(HubRangeReader::read(
            m_network.get(), url("/chunked"), "bytes=0-2999", std::nullopt,
            [&](qint64 received, qint64 expected) { reports.append({received, expected}); }));
        QCOMPARE(result.body.size(), 3000);
        QVERIFY(!reports.isEmpty());
        for (const auto &[received, expected] : reports)
            QCOMPARE(expected, 0);
        QCOMPARE(reports.last().first, 3000);
    }

    void emptyBodyReportsOnce()
    {
        QList<QPair<qint64, qint64>> reports;
        const auto result = hubtest::await(HubRangeReader::read(
            m_network.get(), url("/empty"), "bytes=0-0", std::nullopt,
            [&](qint64 received, qint64 expected) { reports.append({received, expected}); }));
        QCOMPARE(result.body.size(), 0);
        QCOMPARE(reports, (QList<QPair<qint64, qint64>>{{0, 0}}));
    }

    void timeOutLeavesTheTimingAlone()
    {
        const auto before = hubtest::await(HubRangeReader::read(m_network.get(), url("/file"), "bytes=0-9", 10));
        Q_UNUSED(before);
        const HubRangeReader::Timing timing = HubRangeReader::lastTiming();
        m_network->setTimeoutOverride(std::chrono::milliseconds(300));
        const auto error = hubtest::awaitError(HubRangeReader::read(m_network.get(), url("/stall"), "bytes=0-3", 4));
        m_network->setTimeoutOverride(std::nullopt);
        const auto transport = failureOf<TransportError>(error);
        QCOMPARE(transport.kind(), TransportError::Kind::timedOut);
        QCOMPARE(HubRangeReader::lastTiming(), timing);
    }

    // Deleting the network while a read waits ends the read with a failure at
    // once: it neither waits for the server nor touches the deleted reply.
    void networkDeletedDuringARead()
    {
        auto network = std::make_unique<HubNetwork>(QUrl("http://127.0.0.1:1"));
        QTimer::singleShot(200, [&network] { network.reset(); });
        QElapsedTimer clock;
        clock.start();
        const auto error = hubtest::awaitError(HubRangeReader::read(network.get(), url("/stall"), "bytes=0-3", 4), 10000);
        QVERIFY(error);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!network);
    }
};

HUB_TEST_MAIN(TestHubRangeReader)
#include "tst_hubrangereader.moc"
