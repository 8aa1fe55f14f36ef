/*
 * Tests the sign-in service against two servers: a spawned dev backend for real code and browser
 * sign-in flows, and a scripted HTTP server whose answer for each path a test sets just before it
 * calls. A test installs a canned status and body with `can`, awaits the service's coroutine, then
 * checks the returned value, the AuthError case, the stored session, the log or the body of the
 * scripted server's last recorded request. The scripted handler reads the canned map under a mutex
 * because the server answers on its own threads while the test thread writes the map. initTestCase
 * must run first, since the other slots use m_backend or m_scripted, and canned answers stay in
 * the map from one test to the next.
 */
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QtTest>

#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "ScriptedHttpServer.h"
#include "auth/SignInProofKey.h"
#include "core/NetworkWait.h"

using hubtest::ClientRig;
using hubtest::errorAs;
using hubtest::readLog;
using namespace std::chrono_literals;

namespace {

// Turns the exception from awaitError into an AuthError through errorAs and returns only its case,
// so the tables below can compare plain enum values.
AuthError::Case authCase(std::exception_ptr error)
{
    return errorAs<AuthError>(error).errorCase();
}

// The scripted server must have recorded at least one request, because back() is called. A body
// that is not JSON gives an empty object, so a missing field reads as undefined.
QJsonObject lastBody(const hubtest::ScriptedHttpServer &server)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(server.requests().back().body)).object();
}

// Plays the browser's part: opens the start address's sign-in form for
// `email` and returns the code of the link the backend sends back.
QCoro::Task<QString> browserCode(QNetworkAccessManager &manager, QUrl base, QString challenge, QString state,
                                 QString email)
{
    // The path is absolute, so it replaces whatever path the base address carries.
    QUrl url = base.resolved(QUrl(QStringLiteral("/api/googleContinue")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("challenge"), challenge);
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("email"), email);
    url.setQuery(query);
    QNetworkRequest request(url);
    // Redirects are not followed, so the reply keeps the backend's Location header, which is the
    // link that holds the code.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The reply is owned here and deleted when the coroutine ends, after the header has been read.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    co_await NetworkWait::finished(reply.get(), nullptr);
    const QUrl link(QString::fromUtf8(reply->rawHeader("Location")));
    // The link must echo the state that was sent. Otherwise an empty string comes back, and
    // browserSignIn treats that as a failure through isEmpty.
    if (QUrlQuery(link).queryItemValue(QStringLiteral("state")) != state)
        co_return QString();
    co_return QUrlQuery(link).queryItemValue(QStringLiteral("code"));
}

} // namespace

class TestAuthService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<hubtest::DevBackend> m_backend;
    std::unique_ptr<hubtest::ScriptedHttpServer> m_scripted;
    // One scripted answer: the status defaults to 200 and the content type to JSON, so `{status,
    // body}` is enough for most rows.
    struct Canned
    {
        int status = 200;
        std::string body;
        std::string type = "application/json";
    };
    // Keyed by the exact request path, with no query, as the handler looks it up with req.path.
    std::map<std::string, Canned> m_canned;
    // Shared between `can` on the test thread and the handler on the server's threads.
    std::mutex m_lock;

    // Replaces any earlier answer for the same path, so each test sets the paths it relies on
    // before its call.
    void can(const std::string &path, Canned canned)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_canned[path] = std::move(canned);
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
        m_scripted = std::make_unique<hubtest::ScriptedHttpServer>();
        auto handler = [this](const httplib::Request &req, httplib::Response &res) {
            // "/stall" holds the request for 10 s without an answer, whatever is canned.
            if (req.path == "/stall") {
                m_scripted->stall(10000);
                return;
            }
            std::lock_guard<std::mutex> lock(m_lock);
            const auto it = m_canned.find(req.path);
            // A path with no canned answer gets a 404 with an empty body.
            if (it == m_canned.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, it->second.type.c_str());
        };
        // The ".*" pattern sends every GET and POST path to the one handler.
        m_scripted->server().Get(".*", handler);
        m_scripted->server().Post(".*", handler);
        m_scripted->start();
    }

    // ----- against the dev backend -------------------------------------

    void codeSignInStoresTheSession()
    {
        ClientRig rig(m_backend->baseUrl());
        hubtest::await(rig.auth->sendLoginCode(QStringLiteral("Dev@Kimbet.test")));
        // The call returns before the check below, which waits until the backend has printed that
        // it issued a code.
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->output().contains("[dev-backend] sign-in code for"), 5000);
        const UserSession session = hubtest::await(
            rig.auth->verifyLoginCode(QStringLiteral("Dev@Kimbet.test"), QStringLiteral(" 123456\n"), std::nullopt, true));
        QCOMPARE(session.email, QStringLiteral("dev@kimbet.test"));
        QVERIFY(session.accessToken && !session.accessToken->isEmpty());
        // The dev backend's answer yields only an access token, with no refresh token, expiry or
        // name.
        QVERIFY(!session.refreshToken && !session.expiresAt && !session.fullName);
        QCOMPARE(rig.store.currentSession(), std::optional<UserSession>(session));
        // The keychain holds exactly the session's encoded bytes.
        QCOMPARE(rig.keychain->item, std::optional<QByteArray>(session.encoded()));

        // The token now opens the account endpoints.
        QCOMPARE(hubtest::await(rig.client->getOwnedProducts(session.email)).size(), 6);

        // The log records each request and its status, but never the token and never the address,
        // in any letter case.
        const QByteArray log = readLog();
        QVERIFY(log.contains("[Auth] POST /api/sendHubLoginCode"));
        QVERIFY(log.contains("[Auth] /api/verifyHubLoginCode \u2192 200"));
        QVERIFY(!log.contains(session.accessToken->toUtf8()));
        QVERIFY(!log.toLower().contains("dev@kimbet.test"));
    }

    void refusalsFromTheDevBackend()
    {
        ClientRig rig(m_backend->baseUrl());
        hubtest::await(rig.auth->sendLoginCode(QStringLiteral("wrong@kimbet.test")));
        // A wrong code and an address that never asked for one both map to invalidOTP.
        QCOMPARE(authCase(hubtest::awaitError(rig.auth->verifyLoginCode("wrong@kimbet.test", "654321", std::nullopt,
                                                                        false))),
                 AuthError::Case::invalidOTP);
        QCOMPARE(authCase(hubtest::awaitError(rig.auth->verifyLoginCode("never-asked@kimbet.test", "123456",
                                                                        std::nullopt, false))),
                 AuthError::Case::invalidOTP);
        // On the dev backend a rate-limited address maps to emailSendFailed, and an address
        // without "@" maps to invalidOTP.
        QCOMPARE(authCase(hubtest::awaitError(rig.auth->sendLoginCode("ratelimited@kimbet.test"))),
                 AuthError::Case::emailSendFailed);
        QCOMPARE(authCase(hubtest::awaitError(rig.auth->sendLoginCode("no-at-sign"))), AuthError::Case::invalidOTP);
        QVERIFY(!rig.store.currentSession());

        hubtest::await(rig.auth->sendLoginCode(QStringLiteral("consent@kimbet.test")));
        // Verifying without a terms version is refused with consentRequired. Fetching
        // legalVersions and sending back its stamp then lets the same code succeed.
        QCOMPARE(authCase(hubtest::awaitError(rig.auth->verifyLoginCode("consent@kimbet.test", "123456",
                                                                        std::nullopt, false))),
                 AuthError::Case::consentRequired);
        const auto legal = hubtest::await(rig.auth->legalVersions());
        QVERIFY(legal);
        QCOMPARE(legal->termsPrivacyVersion, std::optional<QString>("2026-03-01"));
        const UserSession session = hubtest::await(
            rig.auth->verifyLoginCode("consent@kimbet.test", "123456", legal->termsPrivacyVersion, false));
        QCOMPARE(session.email, QStringLiteral("consent@kimbet.test"));
        QVERIFY(readLog().contains("[Auth] legalVersions \u2192 stamp=2026-03-01 terms=http://127.0.0.1:"));
    }

    void browserSignIn()
    {
        ClientRig rig(m_backend->baseUrl());
        QVERIFY(hubtest::await(rig.auth->googleIsConfigured()));

        // Two random 32-byte values serve as verifier and state; the challenge is the base64url
        // SHA-256 of the verifier, and the start address must carry it unchanged.
        const QString verifier = *SignInProofKey::randomBase64URL(32);
        const QString state = *SignInProofKey::randomBase64URL(32);
        const QString challenge = *SignInProofKey::base64URLSHA256(verifier);
        const auto start = rig.auth->googleStartURL(challenge, state);
        QVERIFY(start);
        QCOMPARE(QUrlQuery(*start).queryItemValue("challenge"), challenge);

        QNetworkAccessManager browser;
        const QString code = hubtest::await(
            browserCode(browser, m_backend->baseUrl(), challenge, state, QStringLiteral("dev@kimbet.test")));
        QVERIFY(!code.isEmpty());

        // The wrong verifier is refused as a failed browser sign-in.
        QCOMPARE(authCase(hubtest::awaitError(rig.auth->googleFinish(code, *SignInProofKey::randomBase64URL(32),
                                                                     std::nullopt, false))),
                 AuthError::Case::googleFailed);
        // A second code is fetched with the same challenge and state, then finished with the
        // matching verifier.
        const QString second = hubtest::await(
            browserCode(browser, m_backend->baseUrl(), challenge, state, QStringLiteral("dev@kimbet.test")));
        const UserSession session = hubtest::await(rig.auth->googleFinish(second, verifier, std::nullopt, false));
        QCOMPARE(session.email, QStringLiteral("dev@kimbet.test"));
        QCOMPARE(rig.store.currentSession(), std::optional<UserSession>(session));

        // A backend started with "--no-google" answers the availability probe with 503, so
        // googleIsConfigured reports false and the status is logged.
        hubtest::DevBackend noGoogle({QStringLiteral("--no-google")});
        QVERIFY2(noGoogle.isRunning(), qPrintable(noGoogle.errorString()));
        ClientRig without(noGoogle.baseUrl());
        QVERIFY(!hubtest::await(without.auth->googleIsConfigured()));
        QVERIFY(readLog().contains("[Auth] googleStart probe \u2192 503"));
    }

    // ----- against the scripted server ---------------------------------

    void codeIsCheckedBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("code");
        // "sent" is the code expected in the request body after trimming. Trimming removes outer
        // blanks only, so "123 456" is refused, and full-width digits are sent unchanged.
        QTest::addColumn<QString>("sent"); // empty: refused locally
        QTest::newRow("blanks around") << " 123456\n" << "123456";
        QTest::newRow("blank inside") << "123 456" << "";
        QTest::newRow("five digits") << "12345" << "";
        QTest::newRow("letter") << "12345a" << "";
        QTest::newRow("full-width") << QString::fromUtf8("１２３４５６") << QString::fromUtf8("１２３４５６");
        QTest::newRow("empty") << "" << "";
    }

    void codeIsCheckedBeforeAnyRequest()
    {
        QFETCH(QString, code);
        QFETCH(QString, sent);
        ClientRig rig(m_scripted->baseUrl());
        can("/api/verifyHubLoginCode", {200, "{\"ok\":true,\"data\":{\"token\":\"t\"}}"});
        // The request count is taken first so the refused rows can prove that no request went out.
        const auto before = m_scripted->requests().size();
        auto error = hubtest::awaitError(rig.auth->verifyLoginCode("a@b.test", code, std::nullopt, false));
        if (sent.isEmpty()) {
            // Local refusals use invalidCode, distinct from the server's invalidOTP.
            QCOMPARE(authCase(error), AuthError::Case::invalidCode);
            QCOMPARE(m_scripted->requests().size(), before);
            return;
        }
        // A null exception pointer means the call succeeded against the canned token.
        QVERIFY(!error);
        QCOMPARE(lastBody(*m_scripted).value("code").toString(), sent);
    }

    void requestBodies()
    {
        ClientRig rig(m_scripted->baseUrl());
        can("/api/verifyHubLoginCode", {200, "{\"ok\":true,\"data\":{\"token\":\"t\"}}"});
        // The address goes out exactly as typed, without lowercasing, and the newsletter flag true
        // is sent as a JSON boolean.
        hubtest::await(rig.auth->verifyLoginCode("Mixed@Case.test", "123456", std::nullopt, true));
        QJsonObject body = lastBody(*m_scripted);
        QCOMPARE(body.value("email").toString(), QStringLiteral("Mixed@Case.test"));
        QCOMPARE(body.value("client").toString(), QStringLiteral("hub-mac"));
        QVERIFY(body.value("client_version").isString());
        QCOMPARE(body.value("newsletter_opt_in"), QJsonValue(true));
        // With no terms version given, the accept_terms_version key is left out rather than sent
        // empty.
        QVERIFY(!body.contains("accept_terms_version"));
        const auto seen = m_scripted->requests().back();
        // Sign-in requests carry no Authorization header and are posted as application/json.
        QVERIFY(!seen.hasAuthorization);
        QCOMPARE(QString::fromStdString(seen.headers.find("Content-Type")->second), QStringLiteral("application/json"));

        can("/api/googleFinish", {200, "{\"ok\":true,\"data\":{\"token\":\"t\",\"email\":\"g@x.test\"}}"});
        // googleFinish sends the verifier, the given terms stamp, and the newsletter flag as
        // false.
        hubtest::await(rig.auth->googleFinish("c", "v", QStringLiteral("2026-03-01"), false));
        body = lastBody(*m_scripted);
        QCOMPARE(body.value("verifier").toString(), QStringLiteral("v"));
        QCOMPARE(body.value("accept_terms_version").toString(), QStringLiteral("2026-03-01"));
        QCOMPARE(body.value("newsletter_opt_in"), QJsonValue(false));
    }

    void failuresMapToAuthErrors_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        // The expected case is stored as int so it can live in a test column and be compared with
        // int(authCase(...)).
        QTest::addColumn<int>("expected");
        using C = AuthError::Case;
        // A recognised reason decides over the status: 429 with consent_required gives
        // consentRequired, while a bare 429 on send gives emailSendFailed.
        QTest::newRow("reason beats status") << "verify" << 429 << "{\"reason\":\"consent_required\"}" << int(C::consentRequired);
        QTest::newRow("500 not json") << "verify" << 500 << "<html>oops</html>" << int(C::verificationFailed);
        QTest::newRow("410 no reason") << "verify" << 410 << "" << int(C::expiredOTP);
        QTest::newRow("422") << "verify" << 422 << "{}" << int(C::invalidOTP);
        QTest::newRow("locked") << "verify" << 403 << "{\"reason\":\"code_locked\"}" << int(C::expiredOTP);
        QTest::newRow("unknown word") << "verify" << 418 << "{\"reason\":\"teapot\"}" << int(C::verificationFailed);
        // A reason that is not a string is ignored, so the status decides: 429 gives
        // emailSendFailed.
        QTest::newRow("reason wrong type") << "verify" << 429 << "{\"reason\":5}" << int(C::emailSendFailed);
        // A 200 whose envelope has ok false is judged by its reason, so code_expired gives
        // expiredOTP.
        QTest::newRow("envelope not ok") << "verify" << 200 << "{\"ok\":false,\"reason\":\"code_expired\"}" << int(C::expiredOTP);
        QTest::newRow("envelope no data") << "verify" << 200 << "{\"ok\":true}" << int(C::verificationFailed);
        // A missing token gives decodingFailed, but an empty token string gives invalidOTP.
        QTest::newRow("token missing") << "verify" << 200 << "{\"ok\":true,\"data\":{}}" << int(C::decodingFailed);
        QTest::newRow("token empty") << "verify" << 200 << "{\"ok\":true,\"data\":{\"token\":\"\"}}" << int(C::invalidOTP);
        QTest::newRow("truncated") << "verify" << 200 << "{\"ok\":true,\"da" << int(C::decodingFailed);
        QTest::newRow("send ok false") << "send" << 200 << "{\"ok\":false}" << int(C::verificationFailed);
        QTest::newRow("send rate") << "send" << 200 << "{\"ok\":false,\"reason\":\"too_many_requests\"}" << int(C::emailSendFailed);
        QTest::newRow("send empty object") << "send" << 200 << "{}" << int(C::decodingFailed);
        QTest::newRow("send 400") << "send" << 400 << "" << int(C::invalidOTP);
        QTest::newRow("send 429") << "send" << 429 << "" << int(C::emailSendFailed);
        QTest::newRow("google 410") << "google" << 410 << "" << int(C::googleFailed);
        QTest::newRow("google 429") << "google" << 429 << "" << int(C::emailSendFailed);
        QTest::newRow("google consent") << "google" << 403 << "{\"reason\":\"consent_required\"}" << int(C::consentRequired);
        // A browser finish whose answer lacks an email, or carries an empty one, gives
        // googleFailed even with a token present.
        QTest::newRow("google no email") << "google" << 200 << "{\"ok\":true,\"data\":{\"token\":\"t\"}}" << int(C::googleFailed);
        QTest::newRow("google empty email") << "google" << 200 << "{\"ok\":true,\"data\":{\"token\":\"t\",\"email\":\"\"}}" << int(C::googleFailed);
        QTest::newRow("google not json") << "google" << 200 << "nope" << int(C::decodingFailed);
    }

    void failuresMapToAuthErrors()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, expected);
        ClientRig rig(m_scripted->baseUrl());
        std::exception_ptr error;
        // The operation column picks which path is canned and which call is awaited.
        if (operation == "verify") {
            can("/api/verifyHubLoginCode", {status, body.toStdString()});
            error = hubtest::awaitError(rig.auth->verifyLoginCode("a@b.test", "123456", std::nullopt, false));
        } else if (operation == "send") {
            can("/api/sendHubLoginCode", {status, body.toStdString()});
            error = hubtest::awaitError(rig.auth->sendLoginCode("a@b.test"));
        } else {
            can("/api/googleFinish", {status, body.toStdString()});
            error = hubtest::awaitError(rig.auth->googleFinish("c", "v", std::nullopt, false));
        }
        QCOMPARE(int(authCase(error)), expected);
        // No failing row leaves a session in the store.
        QVERIFY(!rig.store.currentSession());
    }

    // An empty "email" in a verify answer must not become the account's address.
    void verifyAnswerEmail_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("present") << "{\"token\":\"t\",\"email\":\"answer@x.test\"}" << "answer@x.test";
        QTest::newRow("absent") << "{\"token\":\"t\"}" << "Given@X.test";
        QTest::newRow("null") << "{\"token\":\"t\",\"email\":null}" << "Given@X.test";
        QTest::newRow("empty") << "{\"token\":\"t\",\"email\":\"\"}" << "Given@X.test";
        QTest::newRow("blank") << "{\"token\":\"t\",\"email\":\"  \"}" << "Given@X.test";
    }

    void verifyAnswerEmail()
    {
        QFETCH(QString, data);
        QFETCH(QString, expected);
        ClientRig rig(m_scripted->baseUrl());
        can("/api/verifyHubLoginCode", {200, ("{\"ok\":true,\"data\":" + data + "}").toStdString()});
        const UserSession session =
            hubtest::await(rig.auth->verifyLoginCode("Given@X.test", "123456", std::nullopt, false));
        QCOMPARE(session.email, expected);
        QCOMPARE(rig.store.currentSession()->email, expected);
    }

    void networkFailuresAndTimeOuts()
    {
        // Port 1 on loopback refuses connections, so sending fails with networkFailed.
        ClientRig dead(QUrl("http://127.0.0.1:1"));
        QCOMPARE(authCase(hubtest::awaitError(dead.auth->sendLoginCode("a@b.test"))), AuthError::Case::networkFailed);
        // On a network failure the availability probe still reports configured, and legalVersions
        // returns nothing and logs the failure.
        QVERIFY(hubtest::await(dead.auth->googleIsConfigured()));
        QVERIFY(!hubtest::await(dead.auth->legalVersions()));
        QVERIFY(readLog().contains("[Auth] legalVersions failed: "));

        hubtest::ScriptedHttpServer stalling;
        // This server holds every POST for 10 s. With the 150 ms timeout override, the send fails
        // as networkFailed long before the 5 s bound.
        stalling.server().Post(".*", [&](const httplib::Request &, httplib::Response &) { stalling.stall(10000); });
        stalling.start();
        ClientRig slow(stalling.baseUrl());
        slow.network.setTimeoutOverride(150ms);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(authCase(hubtest::awaitError(slow.auth->sendLoginCode("a@b.test"))), AuthError::Case::networkFailed);
        QVERIFY(timer.elapsed() < 5000);
    }

    void probeAndStartAddress()
    {
        ClientRig rig(m_scripted->baseUrl());
        // A configured start address with its own query is used for the probe.
        rig.configuration.googleStartURL = m_scripted->url("/api/googleStart?tenant=9&state=old");
        AuthService auth(rig.configuration, &rig.store, &rig.network);
        can("/api/googleStart", {404, ""});
        // 404 and a 200 HTML page both count as configured; only 503 does not.
        QVERIFY(hubtest::await(auth.googleIsConfigured()));
        can("/api/googleStart", {200, "<html/>", "text/html"});
        QVERIFY(hubtest::await(auth.googleIsConfigured()));
        can("/api/googleStart", {503, ""});
        QVERIFY(!hubtest::await(auth.googleIsConfigured()));
        // The probe keeps the configured query items, recorded by the server as
        // "state=old&tenant=9".
        QCOMPARE(m_scripted->requests().back().query, std::string("state=old&tenant=9"));

        // The start address built for sign-in replaces the configured query with only challenge
        // and state, and keeps the path.
        const auto url = auth.googleStartURL("CH", "ST");
        QVERIFY(url);
        QCOMPARE(url->query(), QStringLiteral("challenge=CH&state=ST"));
        QCOMPARE(url->path(), QStringLiteral("/api/googleStart"));
    }

    void legalVersionsEdges()
    {
        ClientRig rig(m_scripted->baseUrl());
        // Three answers return no versions, each with its own log line: data without a version, a
        // 500, and a version that is a number rather than a string.
        can("/api/legalVersions", {200, "{\"ok\":true,\"data\":{}}"});
        QVERIFY(!hubtest::await(rig.auth->legalVersions()));
        QVERIFY(readLog().contains("[Auth] legalVersions: the payload carried no terms_privacy_version"));
        can("/api/legalVersions", {500, "x"});
        QVERIFY(!hubtest::await(rig.auth->legalVersions()));
        QVERIFY(readLog().contains("[Auth] legalVersions \u2192 500 (no version to send)"));
        can("/api/legalVersions", {200, "{\"ok\":true,\"data\":{\"terms_privacy_version\":7}}"});
        QVERIFY(!hubtest::await(rig.auth->legalVersions()));
        QVERIFY(readLog().contains("[Auth] legalVersions: the response could not be read"));
        // A terms link that is not a valid address is kept as text, while the logged link falls
        // back to the fallback web origin plus "/legal/terms".
        can("/api/legalVersions",
            {200, "{\"ok\":true,\"data\":{\"terms_privacy_version\":\"v9\",\"terms\":{\"url\":\"not an address\"}}}"});
        const auto versions = hubtest::await(rig.auth->legalVersions());
        QVERIFY(versions);
        QCOMPARE(versions->terms->urlString, std::optional<QString>("not an address"));
        QVERIFY(readLog().contains("[Auth] legalVersions \u2192 stamp=v9 terms=" + AppConfiguration::fallbackWebOrigin().toUtf8()
                                   + "/legal/terms"));
    }
};

HUB_TEST_MAIN(TestAuthService)
#include "tst_authservice.moc"
