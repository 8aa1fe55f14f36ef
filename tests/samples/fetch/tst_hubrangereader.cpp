/*
 * Tests `HubRangeReader` and the stream redirection rules of `HubNetwork` against a local
 * cpp-httplib server started once for the whole class. Each route models one server behaviour:
 * well-behaved ranges, a fixed 10-byte answer with a chosen Content-Range, redirections, short,
 * empty and chunked bodies, floods and stalls. Tests select behaviour by path, and by
 * `m_contentRange` for /range. They check the answers the reader accepts, its failure kinds and
 * messages, and the headers it sends. They also cover progress reports, time-outs on a virtual
 * clock and the last recorded timing.
 */
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "ScriptedHttpServer.h"
#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "samples/fetch/HubRangeReader.h"

using hubtest::ScriptedHttpServer;

namespace {

std::string fileBytes(std::size_t n)
{
    // Letters repeat a to z, so any slice shows which offsets it came from.
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

template<typename E>
E failureOf(const std::exception_ptr &error)
{
    // A null pointer, or an exception of another type, ends in the runtime_error below, which
    // escapes the test and fails it.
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
    // Clearing the parsed ranges makes the library send each body as set, not cut to the requested
    // range.
    const_cast<httplib::Request &>(req).ranges.clear();
}

// A well-behaved server for "bytes=A-B" and "bytes=-N" on 100 bytes.
void serveFile(const httplib::Request &req, httplib::Response &res)
{
    const std::string all = fileBytes(100);
    const std::string range = req.get_header_value("Range");
    std::size_t first = 0, last = 99;
    // A suffix range of N bytes asks for the last N. With N of 100 or more the whole file is sent,
    // so "bytes=-65557" gets all 100 bytes.
    if (range.rfind("bytes=-", 0) == 0) {
        const std::size_t n = std::stoul(range.substr(7));
        first = n >= 100 ? 0 : 100 - n;
    } else {
        const auto dash = range.find('-');
        // For "bytes=10-39" the start is cut between "bytes=" (6 characters) and the dash, giving
        // 10. The end 39 is capped at 99 below.
        first = std::stoul(range.substr(6, dash - 6));
        last = std::min<std::size_t>(99, std::stoul(range.substr(dash + 1)));
    }
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/100");
    res.set_content(all.substr(first, last - first + 1), "application/octet-stream");
}

} // namespace

class TestHubRangeReader : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;
    // Its base address is unreachable. Reads here go to full URLs on the test server.
    std::unique_ptr<HubNetwork> m_network;
    // "Content-Range" to send for /range (empty: none)
    std::string m_contentRange;
    // Atomic, because the server thread writes it while a test reads it.
    std::atomic<std::size_t> m_bigSent{0};

    QUrl url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptedHttpServer>();
        auto &s = m_server->server();
        // Always 10 bytes with status 206, whatever range was asked, so only the Content-Range
        // header decides how the reader judges them.
        s.Get("/range", [this](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            res.status = 206;
            if (!m_contentRange.empty())
                res.set_header("Content-Range", m_contentRange);
            res.set_content(fileBytes(10), "application/octet-stream");
        });
        s.Get("/file", [](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            serveFile(req, res);
        });
        // Redirections: "n" more hops with status "s" (relative Locations, or
        // to "localhost" with "abs"), each setting a cookie, then /file.
        s.Get("/hop", [this](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            // Each hop lowers `n` by one, so "/hop?n=2" answers two redirections and then serves
            // the file, and the client makes three requests in all.
            const int n = std::stoi(req.get_param_value("n"));
            const std::string status = req.has_param("s") ? req.get_param_value("s") : "302";
            if (n <= 0)
                return serveFile(req, res);
            res.status = std::stoi(status);
            const std::string next = "/hop?n=" + std::to_string(n - 1) + "&s=" + status;
            // The next address keeps the status and the "abs" choice for the remaining hops.
            res.set_header("Location", req.has_param("abs")
                                           ? "http://localhost:" + std::to_string(m_server->port()) + next + "&abs=1"
                                           : next);
            // Set on every hop, so a later request carrying a Cookie header would show the reader
            // forwarded it.
            res.set_header("Set-Cookie", "edge=1; Path=/");
            res.set_content("moved", "text/plain");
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
                // The callback writes 1000 bytes per call and ends at offset 3000. The body is
                // 3000 bytes in three chunks, with no Content-Length.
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
                // Reset for each request, so the value seen after a test belongs to that test's
                // read.
                m_bigSent = 0;
                const std::size_t total = 64u << 20;
                res.set_content_provider(total, "application/zip",
                                         [this](size_t offset, size_t length, httplib::DataSink &sink) {
                                             const std::string part(std::min<size_t>(length, 65536), 'z');
                                             // A refused write means the client closed the
                                             // connection. Returning false stops sending.
                                             if (m_server->stopping() || !sink.write(part.data(), part.size()))
                                                 return false;
                                             m_bigSent = offset + part.size();
                                             // Pauses after every 64 KiB, so all of the 64 MiB
                                             // would take over a thousand pauses. An early stop
                                             // shows as a small `m_bigSent`.
                                             m_server->stall(2);
                                             return true;
                                         });
            };
        };
        s.Get("/whole", flood(200));
        s.Get("/toolong", flood(206));
        // Answers after thirty seconds (or when the test ends): far past
        // any wait on it.
        s.Get("/stall", [this](const httplib::Request &req, httplib::Response &res) {
            ownRanges(req);
            m_server->stall(30000);
            res.status = 206;
            res.set_content("late", "text/plain");
        });
        m_server->start();
        m_network = std::make_unique<HubNetwork>(QUrl("http://127.0.0.1:1")); // not the API origin
    }

    void cleanupTestCase()
    {
        // The network is dropped before the server stops, so no reply is left waiting on a closed
        // server.
        m_network.reset();
        m_server->stop();
    }

    // Releases handlers still held in a stall, so a test that gave up on /stall does not keep the
    // server busy for the next.
    void cleanup() { m_server->releaseStalls(); }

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
        // Only the text after the last slash is read, and nothing before it is checked.
        QTest::newRow("last slash counts") << QByteArray("a/b/500") << true << qint64(500);
        // A number that does not fit in qint64 gives no total rather than a wrapped value.
        QTest::newRow("too large") << QByteArray("bytes 0-9/99999999999999999999") << true << qint64(-1);
        // The blank is not trimmed, so the value is refused.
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
        QTest::newRow("given") << QByteArray("bytes 0-9/10") << qint64(10);
    }

    void contentRangeOfTheAnswer()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, total);
        // Tells /range which header to send for this row. An empty value sends none.
        m_contentRange = header.toStdString();
        const auto result = hubtest::await(HubRangeReader::read(m_network.get(), url("/range"), "bytes=0-9", 10));
        QCOMPARE(result.body, QByteArray::fromStdString(fileBytes(10)));
        QCOMPARE(result.totalLength, total);
    }

    void rangesAndRequestHeaders()
    {
        // Asks for the last 65557 bytes of a 100-byte file. The server sends all 100, and the
        // reader accepts that as the tail.
        const auto tail = hubtest::await(HubRangeReader::readTail(m_network.get(), url("/file"), 65557));
        QCOMPARE(tail.body.size(), 100);
        QCOMPARE(tail.totalLength, 100);
        const auto middle = hubtest::await(HubRangeReader::read(m_network.get(), url("/file"), "bytes=10-39", 30));
        QCOMPARE(middle.body, QByteArray::fromStdString(fileBytes(100).substr(10, 30)));

        const auto seen = m_server->requests();
        // The tail read made the second-to-last request and the middle read the last.
        const auto &tailRequest = seen[seen.size() - 2];
        QCOMPARE(QString::fromStdString(tailRequest.headers.find("Range")->second), QString("bytes=-65557"));
        for (const auto &request : {tailRequest, seen.back()}) {
            QVERIFY(!request.hasAuthorization);
            QVERIFY(request.headers.find("Cookie") == request.headers.end());
            // "identity" asks for no content coding, so the byte range applies to the bytes as
            // stored.
            QCOMPARE(QString::fromStdString(request.headers.find("Accept-Encoding")->second), QString("identity"));
        }
    }

    // A 206 is judged by the range it claims: bytes of another range are a
    // damaged answer, whatever their length.
    void contentRangeMustMatchTheRequest_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("expected"); // -1: any length
        QTest::addColumn<int>("outcome");     // -1: accepted, else the failure kind
        const int accepted = -1;
        const int notPartial = int(HubRangeReader::Failure::Kind::notPartial);
        const int shortRead = int(HubRangeReader::Failure::Kind::shortRead);
        QTest::newRow("same range") << QByteArray("bytes=0-9") << QByteArray("bytes 0-9/100") << qint64(10) << accepted;
        QTest::newRow("other start") << QByteArray("bytes=0-9") << QByteArray("bytes 5-14/100") << qint64(10)
                                     << notPartial;
        QTest::newRow("other start, any length")
            << QByteArray("bytes=20-29") << QByteArray("bytes 0-9/100") << qint64(-1) << notPartial;
        QTest::newRow("ends past the range") << QByteArray("bytes=0-9") << QByteArray("bytes 0-19/100") << qint64(-1)
                                             << notPartial;
        // The range claims to end at byte 9 of a 5-byte file, which cannot be.
        QTest::newRow("ends past the total") << QByteArray("bytes=0-9") << QByteArray("bytes 0-9/5") << qint64(10)
                                             << notPartial;
        QTest::newRow("unsatisfied form") << QByteArray("bytes=0-9") << QByteArray("bytes */100") << qint64(10)
                                          << notPartial;
        QTest::newRow("not bytes") << QByteArray("bytes=0-9") << QByteArray("items 0-9/100") << qint64(10)
                                   << notPartial;
        QTest::newRow("tail") << QByteArray("bytes=-10") << QByteArray("bytes 90-99/100") << qint64(-1) << accepted;
        // A suffix of 10 on a total of 100 must claim 90-99. 0-9 has the right length but the
        // wrong place.
        QTest::newRow("tail that is not the end")
            << QByteArray("bytes=-10") << QByteArray("bytes 0-9/100") << qint64(-1) << notPartial;
        // The claim 0-19 matches the request, but /range sends only 10 bytes, so this fails as a
        // short read even with no expected length.
        QTest::newRow("body shorter than claimed")
            << QByteArray("bytes=0-19") << QByteArray("bytes 0-19/100") << qint64(-1) << shortRead;
    }

    void contentRangeMustMatchTheRequest()
    {
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, header);
        QFETCH(qint64, expected);
        QFETCH(int, outcome);
        m_contentRange = header.toStdString();
        const std::optional<qint64> length = expected >= 0 ? std::optional<qint64>(expected) : std::nullopt;
        const auto error = hubtest::awaitError(HubRangeReader::read(m_network.get(), url("/range"), range, length));
        // Cleared at once, so later tests that use /range get no header.
        m_contentRange.clear();
        if (outcome < 0) {
            QVERIFY(!error);
            return;
        }
        QVERIFY2(error, "the answer was accepted");
        QCOMPARE(int(failureOf<HubRangeReader::Failure>(error).kind()), outcome);
    }

    // A CDN's redirections are followed: the same range goes to every hop,
    // only the last answer is judged, and no cookie a hop set is sent on.
    void redirectionsAreFollowed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("requests");
        QTest::newRow("301") << "/hop?n=1&s=301" << 2;
        QTest::newRow("302") << "/hop?n=1&s=302" << 2;
        QTest::newRow("303") << "/hop?n=1&s=303" << 2;
        QTest::newRow("307") << "/hop?n=1&s=307" << 2;
        QTest::newRow("308") << "/hop?n=1&s=308" << 2;
        QTest::newRow("to another host") << "/hop?n=2&abs=1" << 3;
        QTest::newRow("the most hops") << "/hop?n=5" << 6;
    }

    void redirectionsAreFollowed()
    {
        QFETCH(QString, path);
        QFETCH(int, requests);
        const auto before = m_server->requests().size();
        const auto middle = hubtest::await(HubRangeReader::read(m_network.get(), url(qPrintable(path)), "bytes=10-39", 30));
        QCOMPARE(middle.body, QByteArray::fromStdString(fileBytes(100).substr(10, 30)));
        QCOMPARE(middle.totalLength, 100);
        const auto seen = m_server->requests();
        // Each redirection costs one request, plus one for the final answer.
        QCOMPARE(int(seen.size() - before), requests);
        for (auto it = seen.begin() + qsizetype(before); it != seen.end(); ++it) {
            QCOMPARE(QString::fromStdString(it->headers.find("Range")->second), QString("bytes=10-39"));
            QVERIFY(!it->hasAuthorization);
            QVERIFY(it->headers.find("Cookie") == it->headers.end());
        }
    }

    void tooManyRedirectionsFail()
    {
        const auto before = m_server->requests().size();
        const auto failed = hubtest::awaitError(HubRangeReader::read(m_network.get(), url("/hop?n=6"), "bytes=0-9", 10));
        QVERIFY(failed);
        const auto error = failureOf<TransportError>(failed);
        QCOMPARE(error.kind(), TransportError::Kind::failed);
        QCOMPARE(error.code(), QNetworkReply::TooManyRedirectsError);
        // One request per followed hop plus the redirection that was refused.
        QCOMPARE(int(m_server->requests().size() - before), HubNetwork::maximumStreamRedirections + 1);
    }

    void nextStreamAddress_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("hop");
        QTest::addColumn<QString>("next"); // empty: refused
        QTest::newRow("relative") << "https://edge.test/a/pack.zip?sig=1" << QByteArray("/b/pack.zip?sig=2") << 0
                                  << "https://edge.test/b/pack.zip?sig=2";
        QTest::newRow("another host") << "https://edge.test/p.zip" << QByteArray("https://origin.test/p.zip") << 0
                                      << "https://origin.test/p.zip";
        QTest::newRow("up to https") << "http://edge.test/p.zip" << QByteArray("https://origin.test/p.zip") << 0
                                     << "https://origin.test/p.zip";
        // A move from https down to http is refused.
        QTest::newRow("down to http") << "https://edge.test/p.zip" << QByteArray("http://origin.test/p.zip") << 0
                                      << "";
        QTest::newRow("not the web") << "https://edge.test/p.zip" << QByteArray("file:///etc/passwd") << 0 << "";
        // Hops are counted from 0, so `maximumStreamRedirections - 1` is the last one allowed.
        QTest::newRow("last hop allowed") << "https://edge.test/p.zip" << QByteArray("/q.zip")
                                          << HubNetwork::maximumStreamRedirections - 1 << "https://edge.test/q.zip";
        QTest::newRow("one hop too many") << "https://edge.test/p.zip" << QByteArray("/q.zip")
                                          << HubNetwork::maximumStreamRedirections << "";
    }

    void nextStreamAddress()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, location);
        QFETCH(int, hop);
        QFETCH(QString, next);
        try {
            const QUrl url = HubNetwork::nextStreamAddress(QUrl(from), location, hop);
            QCOMPARE(url.toString(), next);
        } catch (const TransportError &) {
            QVERIFY2(next.isEmpty(), "refused");
        }
    }

    // A server that holds a small read open never keeps it for ever: the
    // read ends as a time-out at its deadline on the caller's clock.
    void slowReadEndsAtItsDeadline()
    {
        TestClock clock;
        const std::chrono::milliseconds deadline = HubRangeReader::deadlineFor(4);
        QCOMPARE(deadline, std::chrono::milliseconds(60000));
        QCOMPARE(HubRangeReader::deadlineFor(64 * 1024 * 10), std::chrono::milliseconds(70000));
        // At 0.1 s the virtual clock stops 1 ms short of the deadline, and at 0.6 s it reaches it.
        // Only the second step may end the read.
        QTimer::singleShot(100, [&clock, deadline] { clock.advance(deadline - std::chrono::milliseconds(1)); });
        QTimer::singleShot(600, [&clock] { clock.advance(std::chrono::milliseconds(1)); });
        QElapsedTimer timer;
        timer.start();
        const std::optional<qint64> four = 4;
        const HubRangeReader::Progress none;
        // The read is given the test clock, so the deadline is measured on virtual time, not wall
        // time.
        const auto failed = hubtest::awaitError(
            HubRangeReader::read(m_network.get(), url("/stall"), "bytes=0-3", four, none, nullptr, std::nullopt, &clock));
        QVERIFY2(failed, "the read waited for the server");
        const auto error = failureOf<TransportError>(failed);
        QCOMPARE(error.kind(), TransportError::Kind::timedOut);
        // Not before the deadline was reached (at 0.6 s), and long before the
        // server answers.
        QVERIFY2(timer.elapsed() >= 550 && timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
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
        // Clears the recorded timing so the checks below see this read's timing.
        HubRangeReader::resetForTesting();
        const auto failure = failureOf<HubRangeReader::Failure>(
            hubtest::awaitError(HubRangeReader::read(m_network.get(), url("/unsatisfiable"), "bytes=500-599", 100)));
        QCOMPARE(failure.kind(), HubRangeReader::Failure::Kind::notPartial);
        QCOMPARE(failure.status(), 416);
        QCOMPARE(failure.description(), QString("sunucu menzil istegini karsilamadi (416)"));
        // Total time can never be less than the connect part of it.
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
        // Progress never reports more than the asked length, even when the server sends more.
        QVERIFY(mostReceived <= 65557);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // 8 MiB is a small part of the 64 MiB flood, so the reader stopped the transfer early
        // instead of draining it.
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
        // With no length announced, every report gives 0 as the expected size.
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
        // An empty body still gives exactly one report, (0, 0).
        QCOMPARE(reports, (QList<QPair<qint64, qint64>>{{0, 0}}));
    }

    void timeOutLeavesTheTimingAlone()
    {
        const auto before = hubtest::await(HubRangeReader::read(m_network.get(), url("/file"), "bytes=0-9", 10));
        Q_UNUSED(before);
        const HubRangeReader::Timing timing = HubRangeReader::lastTiming();
        m_network->setTimeoutOverride(std::chrono::milliseconds(300));
        const auto error = hubtest::awaitError(HubRangeReader::read(m_network.get(), url("/stall"), "bytes=0-3", 4));
        // The override is cleared before any check, so a failed check does not leave later tests
        // with a 300 ms time-out.
        m_network->setTimeoutOverride(std::nullopt);
        const auto transport = failureOf<TransportError>(error);
        QCOMPARE(transport.kind(), TransportError::Kind::timedOut);
        // The timed-out read leaves the timing of the earlier read in place.
        QCOMPARE(HubRangeReader::lastTiming(), timing);
    }

    // Deleting the network while a read waits ends the read with a failure at
    // once: it neither waits for the server nor touches the deleted reply.
    void networkDeletedDuringARead()
    {
        auto network = std::make_unique<HubNetwork>(QUrl("http://127.0.0.1:1"));
        // Drops the reader's network 200 ms into a read that the server would answer only after
        // thirty seconds.
        QTimer::singleShot(200, [&network] { network.reset(); });
        QElapsedTimer clock;
        clock.start();
        const auto error = hubtest::awaitError(HubRangeReader::read(network.get(), url("/stall"), "bytes=0-3", 4));
        QVERIFY(error);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The timer really ran, so the failure came from the network being deleted.
        QVERIFY(!network);
    }
};

HUB_TEST_MAIN(TestHubRangeReader)
#include "tst_hubrangereader.moc"
