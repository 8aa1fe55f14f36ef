// Smoke test of the local development backend: the executable starts, says
// where it listens, and its sign-in, token check, ranged file reads and
// redirects behave. The client's own tests cover the endpoints in depth.
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include "HubTestHome.h"
#include "core/LenientJson.h"

namespace {

// Everything a test needs from one reply, copied out so the reply object can be deleted at once.
// The status stays 0 when no HTTP status came back, as on a refused connection or a timeout.
struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QHash<QByteArray, QByteArray> headers; // lower-case names

    // A body that is not a JSON object parses to an empty object, so a missing field reads as an
    // empty string or false and the test fails on the comparison instead of crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // The name is lower-cased to match how send() stores the keys, so header("Location") finds
    // "location"; an absent header gives an empty array.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// URL-safe alphabet with the trailing '=' dropped, so the verifier, challenge and state of the
// browser sign-in test can go into a query string as they are.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// One running backend, started as the tests start it, reading its stdout.
class BackendProcess {
public:
    // Stops the backend when a test ends early through a failed check; the result of stop() is
    // ignored here.
    ~BackendProcess() { stop(); }

    // Empty on success, else what went wrong.
    QString start(const QStringList &arguments)
    {
        // The path comes from the environment, so the test runs whatever executable the build
        // points it at; unset or empty means no backend.
        const QString program = qEnvironmentVariable("HUB_DEV_BACKEND");
        if (program.isEmpty())
            return "HUB_DEV_BACKEND names no executable";
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return m_process.errorString();
        // Waits up to 10 s for the first line; on timeout readLine gives an empty array, which
        // fails the match below and is reported as an empty first line.
        const QByteArray line = readLine(10000);
        // Only a loopback address with a numeric port is accepted; the port is learned from this
        // line, not from the arguments, so "--port 0" can still be followed by real requests.
        static const QRegularExpression listening("^kimbet-dev-backend listening on (http://127\\.0\\.0\\.1:\\d+)$");
        const auto match = listening.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            return "unexpected first line: " + QString::fromUtf8(line);
        // m_base stays empty whenever start() fails, and callers check the returned message first.
        m_base = QUrl(match.captured(1));
        return {};
    }

    // Stops with SIGTERM; true when the process ended normally with status 0.
    bool stop()
    {
        // Already stopped, as when the destructor runs after cleanupTestCase, so only how it ended
        // is reported; a process that never started also reads as a normal exit with code 0, the
        // QProcess defaults.
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        // On Unix QProcess::terminate sends SIGTERM, so the backend gets the chance to exit on its
        // own.
        m_process.terminate();
        // After 10 s without an exit the process is killed and given 5 s more; the result is
        // false, because the exit was forced.
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // Returns the next complete stdout line without its '\n' and keeps later bytes, a half line
    // included, in m_stdout for the next call. It returns an empty array when no full line arrives
    // in time or the process stops writing.
    QByteArray readLine(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        // Output may already sit in the process's buffer, read while a request waited.
        m_stdout += m_process.readAllStandardOutput();
        while (!m_stdout.contains('\n') && clock.elapsed() < timeoutMs) {
            // The remaining time is floored at 1 ms: with 10000 ms allowed and 10003 ms gone it
            // waits 1 ms instead of -3, which QProcess would read as waiting forever.
            if (!m_process.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
                break;
            m_stdout += m_process.readAllStandardOutput();
        }
        const qsizetype end = m_stdout.indexOf('\n');
        if (end < 0)
            return {};
        const QByteArray line = m_stdout.left(end);
        m_stdout.remove(0, end + 1);
        return line;
    }

    // Drops every line that does not match exactly until the wanted one arrives or time runs out;
    // dropped lines are gone for later readers too.
    bool waitForLine(const QByteArray &wanted, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs)
            if (readLine(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))) == wanted)
                return true;
        return false;
    }

    QUrl base() const { return m_base; }

private:
    QProcess m_process;
    QByteArray m_stdout;
    QUrl m_base;
};

} // namespace

// One backend serves every test, started once in initTestCase, so what it remembers, such as spent
// codes and issued tokens, carries from one test to the next; each test that needs a token signs
// in for its own.
class TestDevBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInByCodeGivesToken();
    void accountEndpointNeedsKnownToken_data();
    void accountEndpointNeedsKnownToken();
    void packArchiveIsReadByRanges();
    void signedAddressRefusesBadSignature();
    void browserSignInRedirectsToApp();
    void publishedDigestsMatchServedFiles();
    void linuxInstallersAreDebianPackages_data();
    void linuxInstallersAreDebianPackages();
    void codesAndSignedAddressesExpire();

private:
    Answer send(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body = {},
                const QList<QPair<QByteArray, QByteArray>> &headers = {});
    QString signIn(const QString &email);

    BackendProcess m_backend;
    // The address send() resolves against; codesAndSignedAddressesExpire points it at a second
    // backend for the length of that test.
    QUrl m_base;
    QNetworkAccessManager m_network;
};

void TestDevBackend::initTestCase()
{
    // A fixed sign-in code lets signIn() verify without reading the code from the backend's
    // output.
    const QString failure = m_backend.start({"--port", "0", "--code", "123456"});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_base = m_backend.base();
    // A port above 0 shows that the announced address was parsed, not just matched.
    QVERIFY(m_base.port() > 0);
}

void TestDevBackend::cleanupTestCase()
{
    // A clean stop on SIGTERM: a normal exit with status 0.
    QVERIFY(m_backend.stop());
}

// Blocks for at most 10 s on a local event loop. A relative path is resolved against m_base while
// a full URL passes through unchanged, so Location values from redirects can be fed straight back
// in.
Answer TestDevBackend::send(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body,
                            const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(m_base.resolved(QUrl(pathOrUrl)));
    // Redirects are not followed, so tests see the 302 and its Location instead of the target's
    // answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);

    QEventLoop loop;
    // The timer is bound to the loop, so it goes away with the loop when the reply finishes first.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished emits no further finished signal, and exec() would then
    // sit out the whole 10 s.
    if (!reply->isFinished())
        loop.exec();

    Answer answer;
    if (!reply->isFinished()) {
        // Timed out: the request is aborted and the error recorded as TimeoutError whatever
        // abort() left behind; status and body are still read and will usually be empty.
        reply->abort();
        answer.error = QNetworkReply::TimeoutError;
    } else {
        answer.error = reply->error();
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // Keys are stored lower-case so Answer::header() finds them whatever case the server used.
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return answer;
}

// Requests a code, then verifies it with the fixed "123456". It returns the token, or an empty
// string when either step fails, and each call spends a new code.
QString TestDevBackend::signIn(const QString &email)
{
    const QByteArray address = QJsonDocument(QJsonObject{{"email", email}}).toJson();
    if (send("POST", "/api/sendHubLoginCode", address).status != 200)
        return {};
    const QJsonObject verify{{"email", email},      {"code", "123456"},          {"client", "hub-mac"},
                             {"client_version", ""}, {"newsletter_opt_in", false}};
    const Answer answer = send("POST", "/api/verifyHubLoginCode", QJsonDocument(verify).toJson());
    // A missing "data" or "token" turns into an empty string through the QJson defaults rather
    // than an error.
    return answer.json().value("data").toObject().value("token").toString();
}

void TestDevBackend::signInByCodeGivesToken()
{
    const Answer sent = send("POST", "/api/sendHubLoginCode", "{\"email\":\"dev@kimbet.test\"}");
    QCOMPARE(sent.status, 200);
    QCOMPARE(sent.json().value("ok").toBool(), true);
    // The backend prints each code it issues; this reads its output until that exact line and
    // drops whatever came before.
    QVERIFY(m_backend.waitForLine("[dev-backend] sign-in code for dev@kimbet.test: 123456", 5000));

    // A wrong code gets 401 "invalid_code" and does not spend the right one, since the
    // verification below still succeeds.
    const Answer wrong = send("POST", "/api/verifyHubLoginCode", "{\"email\":\"dev@kimbet.test\",\"code\":\"654321\"}");
    QCOMPARE(wrong.status, 401);
    QCOMPARE(wrong.json().value("reason").toString(), QString("invalid_code"));

    // The code arrives with a leading space and is still accepted.
    const Answer verified = send("POST", "/api/verifyHubLoginCode",
                                 "{\"email\":\"dev@kimbet.test\",\"code\":\" 123456\",\"client\":\"hub-mac\","
                                 "\"client_version\":\"0.1.0\",\"newsletter_opt_in\":false}");
    QCOMPARE(verified.status, 200);
    const QJsonObject data = verified.json().value("data").toObject();
    QVERIFY(!data.value("token").toString().isEmpty());
    QCOMPARE(data.value("email").toString(), QString("dev@kimbet.test"));

    // The code is spent once it has signed someone in.
    const Answer again = send("POST", "/api/verifyHubLoginCode", "{\"email\":\"dev@kimbet.test\",\"code\":\"123456\"}");
    // A spent code answers 400, which keeps it apart from 401 for a wrong code and 410 for an
    // expired one.
    QCOMPARE(again.status, 400);
}

// "{token}" in an authorization value stands for a token signed in for that row; an empty value
// sends no header at all.
void TestDevBackend::accountEndpointNeedsKnownToken_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");

    QTest::newRow("owned, no token") << "/api/getOwnedProducts?email=dev@kimbet.test" << QByteArray() << 401;
    QTest::newRow("owned, unknown token") << "/api/getOwnedProducts?email=dev@kimbet.test"
                                          << QByteArray("Bearer dev_not-issued") << 401;
    // The token without the "Bearer " prefix, and with no email in the query, is still refused.
    QTest::newRow("owned, bare token") << "/api/getOwnedProducts" << QByteArray("{token}") << 401;
    QTest::newRow("owned, signed in") << "/api/getOwnedProducts?email=dev@kimbet.test" << QByteArray("Bearer {token}")
                                      << 200;
    QTest::newRow("subscription, no token") << "/api/getSubscription" << QByteArray() << 401;
    QTest::newRow("pack download, no token") << "/api/downloadPack?product=quon&intent=download" << QByteArray() << 401;
    QTest::newRow("engine, no token") << "/api/downloadBrellEngine?platform=mac" << QByteArray() << 401;
}

void TestDevBackend::accountEndpointNeedsKnownToken()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);

    QList<QPair<QByteArray, QByteArray>> headers;
    // Only rows that send a header sign in, so the anonymous rows spend no code.
    if (!authorization.isEmpty()) {
        const QString token = signIn("dev@kimbet.test");
        QVERIFY(!token.isEmpty());
        headers.append({"Authorization", authorization.replace("{token}", token.toUtf8())});
    }
    const Answer answer = send("GET", path, {}, headers);
    QCOMPARE(answer.status, status);
    if (status == 401) {
        // A default of true makes a missing "ok" field fail the comparison instead of passing.
        QCOMPARE(answer.json().value("ok").toBool(true), false);
        QCOMPARE(answer.json().value("reason").toString(), QString("unauthorized"));
    } else {
        const QJsonArray owned = answer.json().value("data").toObject().value("owned_products").toArray();
        QVERIFY(!owned.isEmpty());
        // The signed-in account must own at least one product, and the first one listed is fixed.
        QCOMPARE(owned.first().toObject().value("product_id").toString(), QString("morvane"));
    }
}

void TestDevBackend::packArchiveIsReadByRanges()
{
    const QString token = signIn("dev@kimbet.test");
    QVERIFY(!token.isEmpty());
    // The preview intent also needs a token; the answer is a redirect to a signed, expiring
    // address rather than the file itself.
    const Answer redirect = send("GET", "/api/downloadPack?product=quon&intent=preview", {},
                                 {{"Authorization", "Bearer " + token.toUtf8()}});
    QCOMPARE(redirect.status, 302);
    const QString location = QString::fromUtf8(redirect.header("Location"));
    QVERIFY2(location.startsWith("/cdn/packs/quon.zip?expires="), qPrintable(location));
    QVERIFY(location.contains("&sig="));

    // The file is read in full once, as the reference that every ranged read below is compared
    // against.
    const Answer whole = send("GET", location);
    QCOMPARE(whole.status, 200);
    const QByteArray zip = whole.body;
    // Worked: for a 70000-byte archive the tail read asks for the last 65557 bytes and must come
    // back as "bytes 4443-69999/70000", a range that starts past byte 0.
    QVERIFY(zip.size() > 65557); // so the tail read below is a true part of the file
    QVERIFY(zip.startsWith("PK\x03\x04"));
    const QByteArray size = QByteArray::number(zip.size());

    // Both ends are inclusive, so bytes=100-199 is 100 bytes, matching zip.mid(100, 100).
    const Answer middle = send("GET", location, {}, {{"Range", "bytes=100-199"}});
    QCOMPARE(middle.status, 206);
    QCOMPARE(middle.header("Content-Range"), "bytes 100-199/" + size);
    QCOMPARE(middle.body, zip.mid(100, 100));

    // A suffix range with no start asks for the last N bytes; the server has to turn it into
    // absolute offsets in Content-Range.
    const Answer tail = send("GET", location, {}, {{"Range", "bytes=-65557"}});
    QCOMPARE(tail.status, 206);
    QCOMPARE(tail.header("Content-Range"),
             "bytes " + QByteArray::number(zip.size() - 65557) + "-" + QByteArray::number(zip.size() - 1) + "/" + size);
    QCOMPARE(tail.body, zip.right(65557));
    QVERIFY(tail.body.contains("PK\x05\x06")); // the end of central directory record

    const Answer beyond = send("GET", location, {}, {{"Range", "bytes=" + size + "-"}});
    QCOMPARE(beyond.status, 416);
    QCOMPARE(beyond.header("Content-Range"), "bytes */" + size);
}

void TestDevBackend::signedAddressRefusesBadSignature()
{
    const QString token = signIn("dev@kimbet.test");
    // The token is not checked first; a failed sign-in shows up as a status other than 302.
    const Answer redirect = send("GET", "/api/downloadPack?product=quon&intent=download", {},
                                 {{"Authorization", "Bearer " + token.toUtf8()}});
    QCOMPARE(redirect.status, 302);
    const QUrl signedUrl(QString::fromUtf8(redirect.header("Location")));

    // The same expiry and signature on another file's path are refused, so the signature is bound
    // to the path.
    QUrl otherFile = signedUrl;
    otherFile.setPath("/cdn/packs/dust-tape.zip");
    QCOMPARE(send("GET", otherFile.toString()).status, 403);

    // Moving the expiry an hour later while keeping the signature gives 403 "bad_signature", so
    // the signature covers the expiry as well.
    QUrl longerLife = signedUrl;
    QUrlQuery query(longerLife);
    const qint64 expires = query.queryItemValue("expires").toLongLong();
    query.removeQueryItem("expires");
    query.addQueryItem("expires", QString::number(expires + 3600));
    longerLife.setQuery(query);
    const Answer refused = send("GET", longerLife.toString());
    QCOMPARE(refused.status, 403);
    QCOMPARE(refused.json().value("reason").toString(), QString("bad_signature"));

    // The bare file path, with no expiry or signature, is refused too.
    QCOMPARE(send("GET", "/cdn/packs/quon.zip").status, 403);
}

void TestDevBackend::browserSignInRedirectsToApp()
{
    // The verifier is a fixed 32-byte value and the challenge is its SHA-256 digest, both
    // base64url without padding. googleFinish later receives the verifier, which must hash to the
    // challenge given at the start.
    const QByteArray verifier = base64Url(QByteArray(32, '\x5a'));
    const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    const QByteArray state = base64Url(QByteArray(32, '\x11'));

    const Answer page = send("GET", "/api/googleStart?challenge=" + challenge + "&state=" + state);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("name=\"email\""));

    const Answer redirect = send("GET", "/api/googleContinue?challenge=" + challenge + "&state=" + state
                                            + "&email=dev%40kimbet.test");
    QCOMPARE(redirect.status, 302);
    const QUrl location(QString::fromUtf8(redirect.header("Location")));
    // The redirect leaves the browser for the app's own URL scheme with host "auth", bringing the
    // state back unchanged along with a one-time code.
    QCOMPARE(location.scheme(), QString("kimbethub"));
    QCOMPARE(location.host(), QString("auth"));
    const QUrlQuery query(location);
    QCOMPARE(query.queryItemValue("state"), QString::fromUtf8(state));
    const QString code = query.queryItemValue("code");
    QVERIFY(!code.isEmpty());

    // Posts the code from the redirect with a given verifier, so the same request can be repeated
    // after the code is spent.
    const auto finish = [&](const QByteArray &withVerifier) {
        const QJsonObject body{{"code", code},
                               {"verifier", QString::fromUtf8(withVerifier)},
                               {"client", "hub-mac"},
                               {"client_version", ""},
                               {"newsletter_opt_in", false}};
        return send("POST", "/api/googleFinish", QJsonDocument(body).toJson());
    };
    const Answer finished = finish(verifier);
    QCOMPARE(finished.status, 200);
    QVERIFY(!finished.json().value("data").toObject().value("token").toString().isEmpty());
    QCOMPARE(finished.json().value("data").toObject().value("email").toString(), QString("dev@kimbet.test"));
    // Spent: the same code cannot sign in twice.
    QCOMPARE(finish(verifier).status, 400);
}

void TestDevBackend::publishedDigestsMatchServedFiles()
{
    // The version record for product "hub" names the Linux installer's address and its SHA-256
    // digest in hex.
    const Answer version = send("GET", "/api/getVersion?product=hub");
    QCOMPARE(version.status, 200);
    const QJsonObject record = version.json().value("data").toObject().value("version").toObject();
    const Answer installer = send("GET", record.value("linux_download_url").toString());
    QCOMPARE(installer.status, 200);
    // toHex() gives lower-case hex, so the published digest must also be lower-case to compare
    // equal.
    QCOMPARE(QCryptographicHash::hash(installer.body, QCryptographicHash::Sha256).toHex(),
             record.value("linux_sha256").toString().toUtf8());

    const QString token = signIn("dev@kimbet.test");
    // The engine answer is a redirect that carries the version and the digest in headers; the
    // digest is compared byte for byte with the hash of the downloaded package.
    const Answer engine = send("GET", "/api/downloadBrellEngine?platform=mac", {},
                               {{"Authorization", "Bearer " + token.toUtf8()}});
    QCOMPARE(engine.status, 302);
    QCOMPARE(engine.header("X-Kimbet-Engine-Version"), QByteArray("1.4.0"));
    const Answer package = send("GET", QString::fromUtf8(engine.header("Location")));
    QCOMPARE(package.status, 200);
    QCOMPARE(QCryptographicHash::hash(package.body, QCryptographicHash::Sha256).toHex(),
             engine.header("X-Kimbet-Engine-Sha256"));
}

void TestDevBackend::codesAndSignedAddressesExpire()
{
    // Lifetimes in whole seconds: a code made at second t is good through t+1,
    // an address signed at t through t+1; 2.2 s later both are over.
    BackendProcess shortLived;
    // A second backend with short lifetimes, so the main one keeps its defaults for the other
    // tests; its port comes from its own first line.
    const QString failure = shortLived.start({"--port", "0", "--code", "123456", "--url-lifetime", "1",
                                              "--code-lifetime", "2"});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QUrl mainBase = m_base;
    m_base = shortLived.base();
    // The guard restores the main address even when a check below returns early; shortLived's
    // destructor then stops the second backend.
    const auto restore = qScopeGuard([&] { m_base = mainBase; });

    const QString token = signIn("dev@kimbet.test");
    QVERIFY(!token.isEmpty());
    const Answer redirect = send("GET", "/api/downloadPack?product=quon&intent=preview", {},
                                 {{"Authorization", "Bearer " + token.toUtf8()}});
    QCOMPARE(redirect.status, 302);
    const QString location = QString::fromUtf8(redirect.header("Location"));
    // A four-byte read proves that the signed address works before the wait.
    QCOMPARE(send("GET", location, {}, {{"Range", "bytes=0-3"}}).status, 206);
    // A code is issued now but verified only after the wait.
    QCOMPARE(send("POST", "/api/sendHubLoginCode", "{\"email\":\"dev@kimbet.test\"}").status, 200);

    QTest::qWait(2200);

    const Answer expiredFile = send("GET", location, {}, {{"Range", "bytes=0-3"}});
    QCOMPARE(expiredFile.status, 403);
    // An expired address is told apart from a forged one by its reason, "expired" against
    // "bad_signature".
    QCOMPARE(expiredFile.json().value("reason").toString(), QString("expired"));
    const Answer lateCode = send("POST", "/api/verifyHubLoginCode", "{\"email\":\"dev@kimbet.test\",\"code\":\"123456\"}");
    // An expired code answers 410 "code_expired", not the 400 of a spent one.
    QCOMPARE(lateCode.status, 410);
    QCOMPARE(lateCode.json().value("reason").toString(), QString("code_expired"));
    QVERIFY(shortLived.stop());
}

// Each plug-in's and the assistant's Linux installer is a real Debian package
// built at start, served under its version record's digest.
void TestDevBackend::linuxInstallersAreDebianPackages_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("paths");
    // Builds the two paths each bundle row expects, the Linux x86_64 library and moduleinfo.json.
    // Their order matters, because the test reads the second one as the JSON file.
    const auto vst3 = [](const QString &name) {
        const QString bundle = QStringLiteral("./usr/lib/vst3/") + name + QStringLiteral(".vst3/Contents/");
        return QStringList{bundle + QStringLiteral("x86_64-linux/") + name + QStringLiteral(".so"),
                           bundle + QStringLiteral("Resources/moduleinfo.json")};
    };
    QTest::newRow("morvane") << "morvane" << "2.1.0" << vst3(QStringLiteral("Kimbet MORVANE"));
    QTest::newRow("pandu") << "pandu" << "1.0.4" << vst3(QStringLiteral("Kimbet PANDU"));
    QTest::newRow("tessel") << "tessel" << "1.2.0" << vst3(QStringLiteral("Kimbet TESSEL"));
    QTest::newRow("vellor") << "vellor" << "1.0.0" << vst3(QStringLiteral("Kimbet VELLOR"));
    // This product is laid out under /opt rather than as a VST3 bundle, and the test skips the
    // moduleinfo check for it.
    QTest::newRow("orsel") << "orsel" << "1.3.0"
                           << QStringList{"./opt/Kimbet ORSEL/Info.json", "./opt/Kimbet ORSEL/bin/orsel"};
}

void TestDevBackend::linuxInstallersAreDebianPackages()
{
    QFETCH(QString, product);
    QFETCH(QString, version);
    QFETCH(QStringList, paths);
    const Answer answer = send("GET", "/api/getVersion?product=" + product);
    QCOMPARE(answer.status, 200);
    const QJsonObject record = answer.json().value("data").toObject().value("version").toObject();
    const QString address = record.value("linux_download_url").toString();
    QVERIFY2(address.endsWith(QStringLiteral(".deb")), qPrintable(address));
    const Answer package = send("GET", address);
    QCOMPARE(package.status, 200);
    QCOMPARE(QCryptographicHash::hash(package.body, QCryptographicHash::Sha256).toHex(),
             record.value("linux_sha256").toString().toUtf8());

    // The temporary folder, with the package and anything extracted from it, is removed when the
    // test function returns.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("package.deb"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(package.body);
    out.close();
    QProcess field;
    // Given one field name, dpkg-deb prints just the field's value and a newline, which is trimmed
    // before the comparison.
    field.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), file, QStringLiteral("Version")});
    QVERIFY(field.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(field.readAllStandardOutput()).trimmed(), version);
    QProcess contents;
    contents.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), file});
    QVERIFY(contents.waitForFinished(10000));
    const QString listing = QString::fromUtf8(contents.readAllStandardOutput());
    // Each listing entry ends with its path, so the leading space and trailing newline make the
    // match whole: "./x/bin/tool" does not match a listed "./x/bin/tool-extra".
    for (const QString &path : paths)
        QVERIFY2(listing.contains(QLatin1Char(' ') + path + QLatin1Char('\n')), qPrintable(path + "\n" + listing));
    // Only the bundle rows have a moduleinfo.json to extract and read.
    if (product != QLatin1String("orsel")) {
        QProcess extract;
        extract.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), file, dir.path()});
        QVERIFY(extract.waitForFinished(10000));
        QFile info(dir.path() + QLatin1Char('/') + paths.at(1));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QByteArray text = info.readAll();
        // The lenient reader must accept the file in every bundle row, and its "Version" must
        // equal the package's.
        const auto object = LenientJson::parseObject(text);
        QVERIFY(object);
        QCOMPARE(object->value("Version").toString(), version);
        // MORVANE's is written as the VST3 SDK writes it: strict JSON refuses it.
        QCOMPARE(QJsonDocument::fromJson(text).isNull(), product == QLatin1String("morvane"));
    }
    QProcess control;
    // Given two fields, dpkg-deb prints a "Package: ..." line and an "Architecture: ..." line,
    // each ending in a newline.
    control.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), file, QStringLiteral("Package"),
                                               QStringLiteral("Architecture")});
    QVERIFY(control.waitForFinished(10000));
    QProcess host;
    host.start(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    QVERIFY(host.waitForFinished(10000));
    // The host's architecture carries its own trailing newline, so both sides end alike. The
    // packages must therefore be built for the machine that runs the test, and each package name
    // is the fixed prefix followed by the product id.
    QCOMPARE(QString::fromUtf8(control.readAllStandardOutput()),
             QStringLiteral("Package: kimbet-") + product + QStringLiteral("\nArchitecture: ")
                 + QString::fromUtf8(host.readAllStandardOutput()));
}

HUB_TEST_MAIN(TestDevBackend)
#include "tst_devbackend.moc"
