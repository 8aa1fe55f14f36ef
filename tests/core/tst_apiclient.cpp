/*
 * Tests the HTTP API client against local scripted HTTP servers. initTestCase registers routes on
 * the main server and on a second one, which serves only as a foreign-origin target, and starts
 * both once for all tests. Each test builds a fresh Rig on the main server's base address, sends
 * requests and waits for them with hubtest::await or awaitError. It then checks the requests the
 * servers recorded, the returned bytes, the APIError kind, the error class and the log text.
 * apiError turns a captured exception back into an APIError so those checks can be made.
 */
#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "ClientRig.h"
#include "ScriptedHttpServer.h"
#include "auth/AuthService.h"
#include "core/APIClient.h"
#include "core/Cancellation.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"
#include "core/SessionKeychain.h"
#include "core/SessionStore.h"

using namespace std::chrono_literals;
using Rig = hubtest::ClientRig;
using hubtest::readLog;

namespace {

// A payload for decodePayload: {"name": text}.
struct Named
{
    QString name;
    // Requires an object and then a string name, so a non-object, a missing name or a numeric name
    // each throw; the wrong-type envelope row relies on this.
    static Named fromJson(const QJsonValue &value)
    {
        return Named{JsonDecode::requiredString(JsonDecode::requireObject(value), QStringLiteral("name"))};
    }
};

// Recovers the APIError inside a captured exception by rethrowing it and catching it by type. A
// null pointer or any other exception type ends in runtime_error, so a test that expected an
// APIError fails instead of comparing a default value.
APIError apiError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError &e) {
        return e;
    } catch (...) {
    }
    throw std::runtime_error("expected an APIError");
}

} // namespace

class TestAPIClient : public QObject
{
    Q_OBJECT

private:
    // Both servers live from initTestCase to cleanupTestCase and are shared by all tests, so their
    // recorded requests pile up; tests read back() to get the latest one.
    hubtest::ScriptedHttpServer *m_server = nullptr;
    hubtest::ScriptedHttpServer *m_other = nullptr;

private slots:
    void initTestCase()
    {
        m_server = new hubtest::ScriptedHttpServer;
        auto &s = m_server->server();
        s.Get("/echo", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"ok\":true,\"data\":{\"name\":\"x\"}}", "application/json");
        });
        s.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.body, "application/json");
        });
        s.Get("/empty", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
        // Status, body and content type all come from query parameters, so one route serves every
        // row of statusesAndReasons; the type defaults to JSON.
        s.Get("/status", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.get_param_value("code"));
            res.set_content(req.get_param_value("body"), req.get_param_value("type").empty()
                                ? "application/json" : req.get_param_value("type").c_str());
        });
        // 2000 characters of a followed by TAIL, so a log cut at 500 characters must leave TAIL
        // out.
        s.Get("/long", [](const httplib::Request &, httplib::Response &res) {
            std::string body(2000, 'a');
            body += "TAIL";
            res.set_content(body, "text/plain");
        });
        // Ten 0xff bytes are not valid UTF-8, so the log must report them by size rather than as
        // text.
        s.Get("/binary", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(10, '\xff'), "application/octet-stream");
        });
        s.Get("/secret", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"ok\":true,\"data\":{\"token\":\"sk-live-abcdef\",\"email\":\"grace@example.org\"}}",
                            "application/json");
        });
        s.Get("/cut-token", [](const httplib::Request &, httplib::Response &res) {
            // The log keeps 500 characters; the token value starts before
            // that and ends after it, so its closing quote is cut off.
            const std::string pad(470, 'p');
            // The opening {"pad":" is 8 characters and ","token":" is 11. The token value
            // therefore starts at offset 8 + 470 + 11 = 489, and its 69 characters run to 557.
            res.set_content("{\"pad\":\"" + pad + "\",\"token\":\"CUTSECRET" + std::string(60, 'Z') + "\"}",
                            "application/json");
        });
        // 200002 bytes, about twice the 100000-byte limit that transportFailuresAreSorted sets
        // before requesting this route.
        s.Get("/huge", [](const httplib::Request &, httplib::Response &res) {
            std::string body(200000, ' ');
            body += "{}";
            res.set_content(body, "application/json");
        });
        // Sends 6 bytes, then blocks in the server's stall call before ending the body. The
        // client's timeout or cancellation therefore fires while the answer is still open.
        s.Get("/stall", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink &sink) {
                sink.write("{\"ok\":", 6);
                m_server->stall(10000);
                sink.done();
                return true;
            });
        });
        s.Get("/truncated", [](const httplib::Request &, httplib::Response &res) {
            // Declares 100 bytes but writes only 10 on the first call and returns false for any
            // later offset, so the answer ends short of its declared length.
            res.set_content_provider(100, "application/json", [](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset > 0)
                    return false;
                sink.write("{\"ok\":true", 10);
                return true;
            });
        });
        // m_other is read when the request arrives, by which time initTestCase has created and
        // started it.
        s.Get("/to-other", [this](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", m_other->url(QStringLiteral("/landing")).toString().toStdString());
        });
        s.Get("/to-same", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", "/echo");
        });
        s.Get("/loop", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            // Redirects to itself endlessly, so the client must give up at its redirection limit.
            res.set_header("Location", "/loop");
        });
        // A 302 after a POST is expected to become a GET without a body, while the 307 route keeps
        // both method and body. Both land on /method, which echoes the method and body separated
        // by a space.
        s.Post("/moved-302", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", "/method");
        });
        s.Post("/moved-307", [](const httplib::Request &, httplib::Response &res) {
            res.status = 307;
            res.set_header("Location", "/method");
        });
        auto method = [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.method + " " + req.body, "text/plain");
        };
        s.Get("/method", method);
        s.Post("/method", method);
        // A redirection status with no Location header cannot be followed, so the client must
        // surface it as a backend response.
        s.Get("/no-location", [](const httplib::Request &, httplib::Response &res) { res.status = 302; });
        m_server->start();

        m_other = new hubtest::ScriptedHttpServer;
        m_other->server().Get("/landing", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"ok\":true,\"data\":{\"name\":\"elsewhere\"}}", "application/json");
        });
        m_other->start();
    }

    void cleanupTestCase()
    {
        delete m_server;
        delete m_other;
    }

    void bearerHeaderFollowsTheSession()
    {
        Rig rig(m_server->baseUrl());
        auto last = [&] { return m_server->requests().back(); };

        hubtest::await(rig.client->data(m_server->url("/echo"), "GET"));
        QVERIFY(!last().hasAuthorization);
        QCOMPARE(last().headers.find("Accept")->second, std::string("application/json"));

        // A session without a token sends no Authorization header, the same as being signed out.
        rig.signIn(std::nullopt);
        hubtest::await(rig.client->data(m_server->url("/echo"), "GET"));
        QVERIFY(!last().hasAuthorization);

        rig.signIn(QStringLiteral("tok-1"));
        hubtest::await(rig.client->data(m_server->url("/echo"), "GET"));
        QCOMPARE(last().authorization, std::string("Bearer tok-1"));

        // A given token wins over the stored one; an empty one still makes the header.
        hubtest::await(rig.client->data(m_server->url("/echo"), "GET", std::nullopt, QStringLiteral("given")));
        QCOMPARE(last().authorization, std::string("Bearer given"));
        hubtest::await(rig.client->data(m_server->url("/echo"), "GET", std::nullopt, QString()));
        QVERIFY(last().hasAuthorization);
        // (the test server trims the trailing blank of "Bearer ")
        QCOMPARE(QByteArray::fromStdString(last().authorization).trimmed(), QByteArray("Bearer"));

        // The client writes the POST body as compact JSON with no spaces and marks it with a JSON
        // content type.
        const QByteArray echoed = hubtest::await(
            rig.client->data(m_server->url("/echo"), "POST", QJsonObject{{"product", "p1"}}));
        QCOMPARE(echoed, QByteArray("{\"product\":\"p1\"}"));
        QCOMPARE(last().headers.find("Content-Type")->second, std::string("application/json"));
    }

    void redirectionsAreFollowedLikeABrowser()
    {
        Rig rig(m_server->baseUrl());
        const QJsonObject body{{"k", "v"}};
        // The 302 hop turned the POST into a GET and dropped the body, so only the method and a
        // blank come back.
        QCOMPARE(hubtest::await(rig.client->data(m_server->url("/moved-302"), "POST", body)), QByteArray("GET "));
        QCOMPARE(hubtest::await(rig.client->data(m_server->url("/moved-307"), "POST", body)),
                 QByteArray("POST {\"k\":\"v\"}"));
        // The endless /loop redirection fails as a network error, and the log records the
        // transport reason.
        const APIError loop = apiError(hubtest::awaitError(rig.client->data(m_server->url("/loop"), "GET")));
        QCOMPARE(loop.kind(), APIError::Kind::networkError);
        QVERIFY(hubtest::readLog().contains("/loop transport error: Too many redirections."));
    }

    // The token goes only to the API base's origin, whatever a redirection says.
    void bearerNeverLeavesTheAPIOrigin()
    {
        Rig rig(m_server->baseUrl());
        rig.signIn(QStringLiteral("tok-secret"));

        // The first hop to the main server carried the token, and the request it redirected to on
        // m_other did not.
        const QByteArray body = hubtest::await(rig.client->data(m_server->url("/to-other"), "GET"));
        QVERIFY(body.contains("elsewhere"));
        QVERIFY(m_server->requests().back().hasAuthorization);
        QVERIFY(!m_other->requests().back().hasAuthorization);

        // A same-origin hop keeps it.
        hubtest::await(rig.client->data(m_server->url("/to-same"), "GET"));
        const auto seen = m_server->requests();
        QCOMPARE(seen.back().path, std::string("/echo"));
        QCOMPARE(seen.back().authorization, std::string("Bearer tok-secret"));

        // An address on another origin (as answer data may name) gets none,
        // even with a token given explicitly.
        hubtest::await(rig.client->data(m_other->url("/landing"), "GET", std::nullopt, QStringLiteral("given")));
        QVERIFY(!m_other->requests().back().hasAuthorization);
        QVERIFY(readLog().contains("[API] Authorization left off for http://127.0.0.1:"));
    }

    void bearerOrigins_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        // The rows pin down the origin rule. Scheme, host and port must match the base, but host
        // case is ignored. A spelled-out default port equals an omitted one. A host that merely
        // starts with the base host is a different host. Plain http is accepted only on loopback.
        QTest::newRow("https same origin") << "https://api.kimbet.test/v1" << "https://api.kimbet.test/api/x" << true;
        QTest::newRow("https default port spelled") << "https://api.kimbet.test" << "https://API.kimbet.test:443/a" << true;
        QTest::newRow("other host") << "https://api.kimbet.test" << "https://cdn.kimbet.test/a" << false;
        QTest::newRow("sibling by suffix") << "https://api.kimbet.test" << "https://api.kimbet.test.evil.test/a" << false;
        QTest::newRow("other port") << "https://api.kimbet.test" << "https://api.kimbet.test:8443/a" << false;
        QTest::newRow("downgrade to http") << "https://api.kimbet.test" << "http://api.kimbet.test/a" << false;
        // Plain http to a remote host is refused even when it matches the base exactly.
        QTest::newRow("plain http remote") << "http://api.kimbet.test" << "http://api.kimbet.test/a" << false;
        QTest::newRow("plain http loopback") << "http://127.0.0.1:8765" << "http://127.0.0.1:8765/a" << true;
        QTest::newRow("plain http localhost") << "http://localhost:8765" << "http://localhost:8765/a" << true;
        QTest::newRow("plain http ipv6 loopback") << "http://[::1]:8765" << "http://[::1]:8765/a" << true;
        QTest::newRow("loopback other port") << "http://127.0.0.1:8765" << "http://127.0.0.1:9999/a" << false;
        QTest::newRow("not web") << "https://api.kimbet.test" << "ftp://api.kimbet.test/a" << false;
    }

    void bearerOrigins()
    {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        // The rule needs only the base address, with no client or server.
        HubNetwork network{QUrl(base)};
        QCOMPARE(network.mayCarryBearer(QUrl(address)), allowed);
    }

    void statusesAndReasons_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason"); // "-" for none
        // 401 maps to unauthorized whatever the body says; - stands for no reason.
        QTest::newRow("401 with body") << 401 << "{\"reason\":\"expired\"}" << int(APIError::Kind::unauthorized) << "-";
        QTest::newRow("403 reason and status") << 403 << "{\"reason\":\"r\",\"status\":\"s\"}"
                                               << int(APIError::Kind::backendResponse) << "r";
        QTest::newRow("403 status only") << 403 << "{\"status\":\"refunded\"}" << int(APIError::Kind::backendResponse)
                                         << "refunded";
        // A numeric status yields no reason at all, even next to a string reason.
        QTest::newRow("status as number") << 403 << "{\"reason\":\"r\",\"status\":7}"
                                          << int(APIError::Kind::backendResponse) << "-";
        QTest::newRow("500 html") << 500 << "<html><body>Oops</body></html>" << int(APIError::Kind::backendResponse)
                                  << "-";
        QTest::newRow("302 without Location") << 302 << "" << int(APIError::Kind::backendResponse) << "-";
    }

    void statusesAndReasons()
    {
        QFETCH(int, code);
        QFETCH(QString, body);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        Rig rig(m_server->baseUrl());
        QUrl url = m_server->url("/status");
        QUrlQuery query;
        query.addQueryItem("code", QString::number(code));
        query.addQueryItem("body", body);
        url.setQuery(query);
        // The 302 row uses the route made for a redirection without Location in place of the
        // /status address.
        if (code == 302)
            url = m_server->url("/no-location");
        const APIError error = apiError(hubtest::awaitError(rig.client->data(url, "GET")));
        QCOMPARE(int(error.kind()), kind);
        if (error.kind() == APIError::Kind::backendResponse) {
            QCOMPARE(error.statusCode(), code);
            QCOMPARE(error.reason().value_or("-"), reason);
            QCOMPARE(error.rawBody(), QString());
        }
        // Every row, 401 included, classifies as other rather than transient or cancelled.
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(error)), HubErrorClass::other);
    }

    void emptyAnswerIsEmptyBytes()
    {
        Rig rig(m_server->baseUrl());
        // A 204 answer with no body resolves to empty bytes rather than to an error.
        QCOMPARE(hubtest::await(rig.client->data(m_server->url("/empty"), "GET")), QByteArray());
    }

    // A base address with a user name and password: neither reaches the log.
    void addressCredentialsAreNotLogged()
    {
        QUrl base = m_server->baseUrl();
        base.setUserName(QStringLiteral("deployer"));
        base.setPassword(QStringLiteral("pw-never-logged"));
        Rig rig(base);
        // Resolving a path against the base keeps its user name and password, so the request
        // address itself carries them.
        hubtest::await(rig.client->data(base.resolved(QUrl(QStringLiteral("/echo"))), "GET"));
        // The pack address path must also keep the credentials out of the log. Its error is only
        // awaited so the request finishes before the log is read.
        hubtest::awaitError(rig.client->resolvePackDownloadURL(QStringLiteral("/no-location"), PackAddressIntent::download));
        const QString log = QString::fromUtf8(readLog());
        QVERIFY(log.contains(QStringLiteral("[API] GET ") + m_server->baseUrl().toString() + QStringLiteral("/echo")));
        QVERIFY(!log.contains(QStringLiteral("pw-never-logged")));
        QVERIFY(!log.contains(QStringLiteral("never-logged")));
        QVERIFY(!log.contains(QStringLiteral("deployer")));
    }

    void answerLogIsCutMaskedAndBinarySafe()
    {
        Rig rig(m_server->baseUrl());
        rig.signIn(QStringLiteral("tok-never-logged"), QStringLiteral("ada@example.com"));
        hubtest::await(rig.client->data(m_server->url("/long"), "GET"));
        hubtest::await(rig.client->data(m_server->url("/binary"), "GET"));
        hubtest::await(rig.client->data(m_server->url("/secret"), "GET"));
        hubtest::await(rig.client->data(m_server->url("/cut-token"), "GET"));
        QUrl withEmail = m_server->url("/echo");
        withEmail.setQuery(QStringLiteral("email=grace.hopper%2Bx@example.org"));
        hubtest::await(rig.client->data(withEmail, "GET"));

        const QString log = QString::fromUtf8(readLog());
        // The body line holds exactly 500 characters of the long answer followed directly by the
        // line end, with nothing appended after the cut.
        QVERIFY(log.contains(QStringLiteral(" \u2192 200 body: ") + QString(500, 'a') + QLatin1Char('\n')));
        QVERIFY(!log.contains(QStringLiteral("TAIL")));
        QVERIFY(log.contains(QStringLiteral("/binary \u2192 200 body: <binary 10B>")));
        QVERIFY(!log.contains(QStringLiteral("sk-live-abcdef")));
        QVERIFY(!log.contains(QStringLiteral("CUTSECRET")));
        QVERIFY(!log.contains(QStringLiteral("grace@example.org")));
        QVERIFY(!log.contains(QStringLiteral("grace.hopper")));
        QVERIFY(!log.contains(QStringLiteral("tok-never-logged")));
        QVERIFY(!log.contains(QStringLiteral("ada@example.com")));
    }

    void transportFailuresAreSorted()
    {
        Rig rig(m_server->baseUrl());
        // A 200 ms timeout on a route that stalls much longer; finishing within 5000 ms shows that
        // the timeout, not the server, ended the request.
        rig.network.setTimeoutOverride(200ms);

        QElapsedTimer timer;
        timer.start();
        APIError stalled = apiError(hubtest::awaitError(rig.client->data(m_server->url("/stall"), "GET")));
        QCOMPARE(stalled.kind(), APIError::Kind::networkError);
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(stalled)), HubErrorClass::transient);
        QVERIFY(timer.elapsed() < 5000);

        CancellationToken token;
        // The timeout override is removed so that only the cancellation, fired after 100 ms, can
        // end the stalled request.
        QTimer::singleShot(100, &token, &CancellationToken::cancel);
        rig.network.setTimeoutOverride(std::nullopt);
        APIError cancelled = apiError(hubtest::awaitError(
            rig.client->data(m_server->url("/stall"), "GET", std::nullopt, std::nullopt, &token)));
        QCOMPARE(cancelled.kind(), APIError::Kind::networkError);
        // A cancelled request is still a network error by kind, but it classifies as cancelled,
        // unlike the timeout, which is transient.
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(cancelled)), HubErrorClass::cancelled);

        // Nothing listens on port 1, so the connection is refused and classed as transient.
        APIError refused = apiError(hubtest::awaitError(rig.client->data(QUrl("http://127.0.0.1:1/x"), "GET")));
        QCOMPARE(refused.kind(), APIError::Kind::networkError);
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(refused)), HubErrorClass::transient);

        APIError truncated = apiError(hubtest::awaitError(rig.client->data(m_server->url("/truncated"), "GET")));
        QCOMPARE(truncated.kind(), APIError::Kind::networkError);

        // Lowers this rig's answer limit below the 200002-byte /huge body. A too-large answer
        // classifies as other, not transient.
        rig.network.setMaximumAnswerBytes(100000);
        APIError huge = apiError(hubtest::awaitError(rig.client->data(m_server->url("/huge"), "GET")));
        QCOMPARE(huge.kind(), APIError::Kind::networkError);
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(huge)), HubErrorClass::other);

        APIError badScheme = apiError(hubtest::awaitError(rig.client->data(QUrl("file:///etc/passwd"), "GET")));
        QCOMPARE(badScheme.kind(), APIError::Kind::invalidURL);

        const QByteArray log = readLog();
        QVERIFY(log.contains("/stall transport error: The request timed out."));
    }

    void envelopeUnwrapping_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind"); // -1: success
        QTest::addColumn<QString>("reason");
        QTest::newRow("ok") << QByteArray("{\"ok\":true,\"data\":{\"name\":\"n\"}}") << -1 << "";
        // A success flag with null data is a backend response with no reason, not a decoding
        // failure.
        QTest::newRow("data null") << QByteArray("{\"ok\":true,\"data\":null}") << int(APIError::Kind::backendResponse)
                                   << "-";
        QTest::newRow("not ok") << QByteArray("{\"ok\":false,\"reason\":\"busy\"}")
                                << int(APIError::Kind::backendResponse) << "busy";
        // A missing ok, a wrong payload type, non-JSON text and cut-off JSON all surface as
        // decoding errors.
        QTest::newRow("no ok") << QByteArray("{\"data\":{\"name\":\"n\"}}") << int(APIError::Kind::decodingError) << "";
        QTest::newRow("wrong type") << QByteArray("{\"ok\":true,\"data\":{\"name\":5}}")
                                    << int(APIError::Kind::decodingError) << "";
        QTest::newRow("not json") << QByteArray("<html>") << int(APIError::Kind::decodingError) << "";
        QTest::newRow("truncated") << QByteArray("{\"ok\":true,\"data\":{\"na") << int(APIError::Kind::decodingError)
                                   << "";
    }

    void envelopeUnwrapping()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        try {
            const Named named = APIClient::decodePayload<Named>(bytes);
            QCOMPARE(kind, -1);
            QCOMPARE(named.name, QStringLiteral("n"));
        } catch (const APIError &error) {
            QCOMPARE(int(error.kind()), kind);
            if (error.kind() == APIError::Kind::backendResponse) {
                // Backend errors raised while unwrapping are expected to report status code 200.
                QCOMPARE(error.statusCode(), 200);
                QCOMPARE(error.reason().value_or("-"), reason);
            }
        }
    }

    void classification()
    {
        using K = TransportError::Kind;
        auto transport = [](K kind) {
            return std::make_exception_ptr(TransportError(kind, QNetworkReply::OperationCanceledError, "x"));
        };
        auto wrapped = [](std::exception_ptr inner) {
            return std::make_exception_ptr(APIError::networkError(inner, "x"));
        };
        // Cancellation is recognised when thrown bare, as a transport kind, and when wrapped
        // inside a network error.
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(OperationCancelled())), HubErrorClass::cancelled);
        QCOMPARE(HubErrorClass::classify(transport(K::cancelled)), HubErrorClass::cancelled);
        QCOMPARE(HubErrorClass::classify(wrapped(transport(K::cancelled))), HubErrorClass::cancelled);
        QCOMPARE(HubErrorClass::classify(wrapped(std::make_exception_ptr(OperationCancelled()))),
                 HubErrorClass::cancelled);
        QCOMPARE(HubErrorClass::classify(transport(K::timedOut)), HubErrorClass::transient);
        // The same answer would be refused again: a retry only fetches it twice.
        QCOMPARE(HubErrorClass::classify(transport(K::tooLarge)), HubErrorClass::other);
        QCOMPARE(HubErrorClass::classify(wrapped(transport(K::tooLarge))), HubErrorClass::other);
        // A generic transport failure and an unknown error wrapped in a network error are
        // transient. The same runtime_error thrown bare is other.
        QCOMPARE(HubErrorClass::classify(wrapped(transport(K::failed))), HubErrorClass::transient);
        QCOMPARE(HubErrorClass::classify(wrapped(std::make_exception_ptr(std::runtime_error("x")))),
                 HubErrorClass::transient);
        // Unauthorized, decoding and sign-in errors are other, including an AuthError whose case
        // names a network failure.
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(APIError::unauthorized())), HubErrorClass::other);
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(APIError::decodingError(nullptr, "x"))),
                 HubErrorClass::other);
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(AuthError(AuthError::Case::networkFailed))),
                 HubErrorClass::other);
        QCOMPARE(HubErrorClass::classify(std::make_exception_ptr(std::runtime_error("x"))), HubErrorClass::other);
    }

    void userSentences()
    {
        QCOMPARE(APIError::backendResponse(401, QStringLiteral("r"), "body").errorDescription(),
                 APIError::unauthorized().errorDescription());
        // Statuses other than 401 get a generic sentence that leaves out the server's reason text.
        QCOMPARE(APIError::backendResponse(500, QStringLiteral("secret-reason"), "body").errorDescription(),
                 QStringLiteral("The server returned an unexpected response."));
        QCOMPARE(APIError::authError(AuthError(AuthError::Case::invalidCode)).errorDescription(),
                 QStringLiteral("Enter the 6-digit login code."));
        QCOMPARE(APIError::invalidURL().errorDescription(),
                 QStringLiteral("The backend URL is not configured correctly."));
    }
};

HUB_TEST_MAIN(TestAPIClient)
#include "tst_apiclient.moc"
