// Detached Ed25519 package signatures: keys and signatures are made here
// with OpenSSL; the dev backend's engine zip and its ".sig" are fetched over
// HTTP and checked against the key the backend wrote.
#include <memory>

#include "TestSigningKey.h"
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "DevBackend.h"
#include "HubTestHome.h"
#include "core/PackageSignature.h"
#include "core/SafeZipExtractor.h"

using Outcome = PackageSignature::Outcome;

namespace {

using TestKey = hubtest::TestSigningKey;

// Returns true only when the file opened and every byte was written. Truncate drops any longer old
// content, which the grown-by-one and empty-package cases rely on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Each byte is drawn independently in 0..255, so the content differs from run to run. The tests
// depend only on a signature matching whatever bytes were made.
QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

// Every test starts from init(): the package holds m_packageBytes, its signature file holds
// m_key's base64 signature plus a newline, and the configuration variable is cleared.
class TestPackageSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void goodSignaturePasses_data();
    void goodSignaturePasses();
    void refusals_data();
    void refusals();
    void configuredKeyIsTheLookupsValue();
    void releaseKeyIsUsable();
    void devBackendEngineVerifies();

private:
    QByteArray get(QNetworkAccessManager &network, const QUrl &url, int *status,
                   const QList<QPair<QByteArray, QByteArray>> &headers = {}, const QByteArray &postBody = {});

    // Signs the good packages; its public key is the one expected to pass.
    TestKey m_key;
    // A second valid pair, used where the signer and the checking key must differ.
    TestKey m_otherKey;
    QTemporaryDir m_folder;
    // Path of the package inside m_folder; signaturePath() derives the signature file beside it.
    QString m_package;
    QByteArray m_packageBytes;
};

void TestPackageSignature::initTestCase()
{
    QVERIFY(m_key.isValid());
    QVERIFY(m_otherKey.isValid());
    QVERIFY(m_folder.isValid());
    // goodSignaturePasses expects this file name to appear in the detail text.
    m_package = m_folder.filePath(QStringLiteral("kimbet-hub-2.0.0.zip"));
    // 300 KiB, so index 12345, which refusals flips, lies well inside the package.
    m_packageBytes = randomBytes(300 * 1024);
}

void TestPackageSignature::init()
{
    // With the variable cleared, the one-argument verify falls back to the release key unless a
    // test sets it again; configuredKeyIsTheLookupsValue depends on this.
    qunsetenv(PackageSignature::configurationKey);
    QVERIFY(writeFile(m_package, m_packageBytes));
    // The trailing newline is written on every run, so verify must accept whitespace after the
    // base64 text.
    QVERIFY(writeFile(PackageSignature::signaturePath(m_package), m_key.sign(m_packageBytes).toBase64() + "\n"));
}

void TestPackageSignature::goodSignaturePasses_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QByteArray>("trailer"); // after the base64 text
    QTest::newRow("zip, newline") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << QByteArray("\n");
    // Over three MiB with no trailer, and an empty package with a CRLF trailer: both must still
    // verify.
    QTest::newRow("large, bare") << randomBytes(3 * 1024 * 1024 + 7) << QByteArray();
    QTest::newRow("empty package") << QByteArray() << QByteArray("\r\n");
}

void TestPackageSignature::goodSignaturePasses()
{
    QFETCH(QByteArray, package);
    QFETCH(QByteArray, trailer);
    QVERIFY(writeFile(m_package, package));
    // The signature is made over this row's bytes, not m_packageBytes, so init()'s signature file
    // is overwritten here.
    QVERIFY(writeFile(PackageSignature::signaturePath(m_package), m_key.sign(package).toBase64() + trailer));
    const auto result = PackageSignature::verify(m_package, PackageSignature::signaturePath(m_package),
                                                 m_key.publicKeyBase64());
    QVERIFY2(result.passed(), qPrintable(result.detail));
    QCOMPARE(result.outcome, Outcome::passed);
    // Even a passing result must name the package file in its detail.
    QVERIFY(result.detail.contains(QLatin1String("kimbet-hub-2.0.0.zip")));
}

void TestPackageSignature::refusals_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("detailMentions");
    // Each row's name doubles as the change key that refusals() matches in its if-chain. A row
    // renamed here must be renamed there too, or it reaches QFAIL.
    const auto row = [](const char *name, Outcome outcome, const char *mentions) {
        QTest::newRow(name) << QString::fromLatin1(name) << int(outcome) << QString::fromLatin1(mentions);
    };
    row("package byte flipped", Outcome::doesNotVerify, "does not verify");
    row("package grown by one byte", Outcome::doesNotVerify, "does not verify");
    row("signature byte flipped", Outcome::doesNotVerify, "does not verify");
    row("signature by another key", Outcome::doesNotVerify, "does not verify");
    row("key of another pair", Outcome::doesNotVerify, "does not verify");
    row("signature missing", Outcome::signatureMissing, "no such file");
    row("signature is a folder", Outcome::signatureMissing, ".sig");
    row("signature empty", Outcome::signatureMalformed, "empty");
    row("signature not base64", Outcome::signatureMalformed, "not base64");
    // 63 and 65 bytes sit one on each side of the 64-byte signature length that
    // devBackendEngineVerifies also checks.
    row("signature 63 bytes", Outcome::signatureMalformed, "63 bytes");
    row("signature 65 bytes", Outcome::signatureMalformed, "65 bytes");
    // One hundred copies of the 88-character base64 text, 8800 characters in all; the detail must
    // say "longer than".
    row("signature huge", Outcome::signatureMalformed, "longer than");
    row("key empty", Outcome::noUsableKey, "empty");
    row("key not base64", Outcome::noUsableKey, "not base64");
    // One byte short of the 32-byte key length that releaseKeyIsUsable compares against.
    row("key 31 bytes", Outcome::noUsableKey, "31 bytes");
    row("package missing", Outcome::packageUnreadable, "no such file");
    row("package is a folder", Outcome::packageUnreadable, "package unreadable");
    row("package not readable", Outcome::packageUnreadable, "package unreadable");
}

void TestPackageSignature::refusals()
{
    QFETCH(QString, change);
    QFETCH(int, outcome);
    QFETCH(QString, detailMentions);

    // Start from the valid state init() wrote. Each branch below changes one of the package file,
    // the signature file or the key.
    const QString sigPath = PackageSignature::signaturePath(m_package);
    QString key = m_key.publicKeyBase64();
    QByteArray signature = m_key.sign(m_packageBytes);

    if (change == QLatin1String("package byte flipped")) {
        QByteArray bytes = m_packageBytes;
        // Flips the lowest bit of a single package byte, so the size stays the same and only the
        // content differs.
        bytes[12345] = char(bytes[12345] ^ 0x01);
        QVERIFY(writeFile(m_package, bytes));
    } else if (change == QLatin1String("package grown by one byte")) {
        QVERIFY(writeFile(m_package, m_packageBytes + '\0'));
    } else if (change == QLatin1String("signature byte flipped")) {
        // Flips the top bit of byte 40 before re-encoding. The file stays well-formed base64 of 64
        // bytes, so only the cryptographic check can fail.
        signature[40] = char(signature[40] ^ 0x80);
        QVERIFY(writeFile(sigPath, signature.toBase64()));
    } else if (change == QLatin1String("signature by another key")) {
        QVERIFY(writeFile(sigPath, m_otherKey.sign(m_packageBytes).toBase64()));
    } else if (change == QLatin1String("key of another pair")) {
        key = m_otherKey.publicKeyBase64();
    } else if (change == QLatin1String("signature missing")) {
        QVERIFY(QFile::remove(sigPath));
    } else if (change == QLatin1String("signature is a folder")) {
        QVERIFY(QFile::remove(sigPath));
        // A folder at the signature path must be reported as missing, with ".sig" in the detail,
        // not as malformed.
        QVERIFY(QDir().mkdir(sigPath));
    } else if (change == QLatin1String("signature empty")) {
        QVERIFY(writeFile(sigPath, {}));
    } else if (change == QLatin1String("signature not base64")) {
        QVERIFY(writeFile(sigPath, "this is not a signature, only words of text!"));
    } else if (change == QLatin1String("signature 63 bytes")) {
        QVERIFY(writeFile(sigPath, signature.left(63).toBase64()));
    } else if (change == QLatin1String("signature 65 bytes")) {
        QVERIFY(writeFile(sigPath, (signature + 'x').toBase64()));
    } else if (change == QLatin1String("signature huge")) {
        QVERIFY(writeFile(sigPath, signature.toBase64().repeated(100)));
    } else if (change == QLatin1String("key empty")) {
        key.clear();
    } else if (change == QLatin1String("key not base64")) {
        key = QStringLiteral("not*a*key");
    } else if (change == QLatin1String("key 31 bytes")) {
        // The first 31 key bytes in base64: they decode cleanly but are one byte short.
        key = QString::fromLatin1(m_key.publicKey().left(31).toBase64());
    } else if (change == QLatin1String("package missing")) {
        QVERIFY(QFile::remove(m_package));
    } else if (change == QLatin1String("package is a folder")) {
        QVERIFY(QFile::remove(m_package));
        QVERIFY(QDir().mkdir(m_package));
    } else if (change == QLatin1String("package not readable")) {
        // Permission bits do not stop the superuser from reading, so the unreadable case cannot be
        // produced there.
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        // Write-only for the owner: the file exists but cannot be opened for reading.
        QVERIFY(QFile::setPermissions(m_package, QFileDevice::WriteOwner));
    } else {
        QFAIL("unknown change");
    }

    // Cleanup runs before any check can fail. Otherwise a leftover folder or unreadable file would
    // make init()'s writeFile fail for every later row. In rows that made neither, these calls
    // fail harmlessly or restore read-write mode.
    const auto result = PackageSignature::verify(m_package, sigPath, key);
    // Leave the folder as init() expects it.
    QDir().rmdir(m_package);
    QDir().rmdir(sigPath);
    QFile::setPermissions(m_package, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QVERIFY(!result.passed());
    QCOMPARE(int(result.outcome), outcome);
    // Every refusal's detail must begin with the outcome's reason text and then carry the
    // row-specific mention.
    QVERIFY2(result.detail.startsWith(PackageSignature::reasonText(result.outcome)), qPrintable(result.detail));
    QVERIFY2(result.detail.contains(detailMentions), qPrintable(result.detail));
}

void TestPackageSignature::configuredKeyIsTheLookupsValue()
{
    // Nothing configured: the built-in release key, which did not sign this.
    QCOMPARE(PackageSignature::configuredPublicKey(), PackageSignature::releasePublicKey());
    // The one-argument verify uses the release key against init()'s m_key signature. The result is
    // doesNotVerify, not a missing-key outcome.
    QCOMPARE(PackageSignature::verify(m_package).outcome, Outcome::doesNotVerify);

    // The variable holds base64 text. Once it is set, the one-argument verify checks with that key
    // and passes.
    qputenv(PackageSignature::configurationKey, m_key.publicKeyBase64().toLatin1());
    const auto passed = PackageSignature::verify(m_package);
    QVERIFY2(passed.passed(), qPrintable(passed.detail));

    // A short key and text that is not base64 both give noUsableKey, with no quiet fallback to the
    // release key.
    qputenv(PackageSignature::configurationKey, m_key.publicKey().left(31).toBase64());
    QCOMPARE(PackageSignature::verify(m_package).outcome, Outcome::noUsableKey);
    qputenv(PackageSignature::configurationKey, "%%%");
    QCOMPARE(PackageSignature::verify(m_package).outcome, Outcome::noUsableKey);
}

void TestPackageSignature::releaseKeyIsUsable()
{
    // AbortOnBase64DecodingErrors makes the result test false on any bad character instead of
    // skipping it, so a malformed built-in key fails the QVERIFY below.
    const auto key = QByteArray::fromBase64Encoding(PackageSignature::releasePublicKey().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(key);
    QCOMPARE(key.decoded.size(), PackageSignature::publicKeyLength);
    // A well-formed key that simply did not sign this package.
    const auto result = PackageSignature::verify(m_package, PackageSignature::signaturePath(m_package),
                                                 PackageSignature::releasePublicKey());
    QCOMPARE(result.outcome, Outcome::doesNotVerify);
}

// Sends a GET, or a POST when postBody is non-empty, and waits up to ten seconds for it to finish,
// aborting it otherwise. A reply that carries Location is handed back as its address with the
// status negated, so a 302 returns -302 plus the target.
QByteArray TestPackageSignature::get(QNetworkAccessManager &network, const QUrl &url, int *status,
                                     const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &postBody)
{
    QNetworkRequest request(url);
    // Manual policy keeps the redirect visible, so the caller can read the download address
    // itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = postBody.isEmpty() ? network.get(request) : network.post(request, postBody);
    QEventLoop loop;
    // The timer bounds the wait; the isFinished check after exec tells a timeout from completion.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, so waiting would only run
    // into the timeout.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished())
        reply->abort();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (reply->hasRawHeader("Location"))
        *status = -*status; // a redirect: hand back its address instead
    const QByteArray result = *status < 0 ? reply->rawHeader("Location") : body;
    reply->deleteLater();
    return result;
}

void TestPackageSignature::devBackendEngineVerifies()
{
    // The backend must be running and must publish a package key that decodes to 32 bytes.
    hubtest::DevBackend backend;
    QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
    QCOMPARE(QByteArray::fromBase64(backend.packagePublicKey().toLatin1()).size(), 32);

    QNetworkAccessManager network;
    int status = 0;
    const QByteArray email = R"({"email":"dev@kimbet.test"})";
    get(network, backend.url(QStringLiteral("/api/sendHubLoginCode")), &status, {}, email);
    QCOMPARE(status, 200);
    const QByteArray verify = R"({"email":"dev@kimbet.test","code":"123456","client":"hub-mac",)"
                              R"("client_version":"0.1.0","newsletter_opt_in":false})";
    const QByteArray answer = get(network, backend.url(QStringLiteral("/api/verifyHubLoginCode")), &status, {}, verify);
    const QString token = QJsonDocument::fromJson(answer).object().value("data").toObject().value("token").toString();
    QVERIFY(!token.isEmpty());

    const QByteArray location = get(network, backend.url(QStringLiteral("/api/downloadBrellEngine?platform=mac")),
                                     &status, {{"Authorization", "Bearer " + token.toUtf8()}});
    // The download answers with a redirect. Its Location may be relative, which is why it is
    // resolved against baseUrl.
    QCOMPARE(status, -302);
    const QUrl zipUrl = backend.baseUrl().resolved(QUrl(QString::fromUtf8(location)));
    QUrl sigUrl = zipUrl;
    // setPath changes only the path, so the zip address's query string is carried over to the
    // signature address.
    sigUrl.setPath(zipUrl.path() + QStringLiteral(".sig"));

    const QByteArray zip = get(network, zipUrl, &status);
    QCOMPARE(status, 200);
    const QByteArray sig = get(network, sigUrl, &status);
    QCOMPARE(status, 200);
    // Trimmed of its trailing whitespace, the signature text decodes to the 64-byte length verify
    // expects.
    QCOMPARE(QByteArray::fromBase64(sig.trimmed()).size(), 64);

    // The ".sig" rides on the zip's own address signature and nothing else.
    QUrl forged = sigUrl;
    // Replacing the query with an arbitrary expiry and a bogus value must be refused with 403.
    forged.setQuery(QStringLiteral("expires=4102444800&sig=00"));
    get(network, forged, &status);
    QCOMPARE(status, 403);

    // Saved under the zip's own file name, so signaturePath() gives the matching ".sig" name
    // beside it.
    const QString package = m_folder.filePath(QFileInfo(zipUrl.path()).fileName());
    QVERIFY(writeFile(package, zip));
    QVERIFY(writeFile(PackageSignature::signaturePath(package), sig));
    // Points the one-argument verify at the backend's key through the configuration variable.
    qputenv(PackageSignature::configurationKey, backend.packagePublicKey().toLatin1());
    const auto result = PackageSignature::verify(package);
    QVERIFY2(result.passed(), qPrintable(result.detail));
    // What passes the signature also unpacks.
    const auto unpacked = SafeZipExtractor::check(package, SafeZipExtractor::Caps::packageDefaults());
    QVERIFY2(unpacked.ok(), qPrintable(unpacked.detail));
    QVERIFY(unpacked.files > 0);

    // The same files under the release key, or with the package one byte off, are refused.
    QCOMPARE(PackageSignature::verify(package, PackageSignature::signaturePath(package),
                                      PackageSignature::releasePublicKey())
                 .outcome,
             Outcome::doesNotVerify);
    QByteArray damaged = zip;
    // Flips one bit of the middle byte; the backend's key must no longer verify the file.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
    QVERIFY(writeFile(package, damaged));
    QCOMPARE(PackageSignature::verify(package).outcome, Outcome::doesNotVerify);
}

HUB_TEST_MAIN(TestPackageSignature)
#include "tst_packagesignature.moc"
