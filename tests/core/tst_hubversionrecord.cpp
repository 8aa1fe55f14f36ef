/*
 * Checks how HubVersionRecord decodes a version object and what its accessors derive from it. The
 * local record helper parses JSON text and decodes it in one step, so a DecodingError from either
 * stage reaches the test. Data-driven slots pair a _data function that adds rows with a test that
 * fetches them by column name. Most keys are strict and fail on a wrong JSON type, while
 * mac_build_number is lenient and turns any unusable value into nullopt. The last test feeds
 * mutated and junk input and lets only DecodingError escape.
 */
#include <QCoreApplication>
#include <QtTest>

#include "tst_hubversionrecord.h"

#include "HubJunkJson.h"
#include "HubTestHome.h"
#include "core/APIEnvelope.h"
#include "core/JsonDecode.h"
#include "core/HubVersionRecord.h"

namespace {

HubVersionRecord record(const QByteArray &text)
{
    // Exceptions are not caught here, so requiredAndStrictKeys and versionResponse can expect
    // DecodingError straight from this call.
    return HubVersionRecord::fromJson(JsonDecode::parse(text));
}

} // namespace

void TestHubVersionRecord::buildNumbers_data()
{
    QTest::addColumn<QByteArray>("value"); // JSON text of "mac_build_number"
    QTest::addColumn<qint64>("build");     // -1: absent
    // Rows expect a non-negative whole number, given as a JSON number or as digit text; text whose
    // digits are padded by a space and a line break still gives 58.
    QTest::newRow("number") << QByteArray("58") << qint64(58);
    QTest::newRow("text") << QByteArray("\"58\"") << qint64(58);
    QTest::newRow("text with blanks") << QByteArray("\" 58\\n\"") << qint64(58);
    // Every row from here down yields nullopt without throwing: fractions, signs, non-digit text,
    // values past qint64, non-ASCII digits, objects and null.
    QTest::newRow("fraction") << QByteArray("58.5") << qint64(-1);
    QTest::newRow("negative") << QByteArray("-3") << qint64(-1);
    QTest::newRow("boolean") << QByteArray("true") << qint64(-1);
    QTest::newRow("letters") << QByteArray("\"58a\"") << qint64(-1);
    QTest::newRow("blank text") << QByteArray("\"  \"") << qint64(-1);
    QTest::newRow("signed text") << QByteArray("\"+58\"") << qint64(-1);
    QTest::newRow("beyond 64 bits") << QByteArray("\"99999999999999999999\"") << qint64(-1);
    QTest::newRow("huge number") << QByteArray("1e300") << qint64(-1);
    QTest::newRow("arabic digits") << QByteArray("\"\xd9\xa5\xd9\xa8\"") << qint64(-1);
    QTest::newRow("object") << QByteArray("{\"n\": 1}") << qint64(-1);
    QTest::newRow("null") << QByteArray("null") << qint64(-1);
}

void TestHubVersionRecord::buildNumbers()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, build);
    // value is spliced in as raw JSON text, so string rows carry their own quotes and escapes.
    const HubVersionRecord r = record("{\"product\": \"hub\", \"latest_version\": \"1.4.0\", \"mac_build_number\": " + value + "}");
    // The -1 sentinel is mapped to std::nullopt so one column covers both outcomes.
    QCOMPARE(r.macBuildNumber(), build < 0 ? std::nullopt : std::optional<qint64>(build));
}

void TestHubVersionRecord::requiredAndStrictKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("minimal") << QByteArray(R"({"product": "hub", "latest_version": "1.0"})") << true;
    QTest::newRow("nulls") << QByteArray(R"({"product": "hub", "latest_version": "1.0", "release_notes": null, "is_required_update": null, "linux_sha256": null})") << true;
    QTest::newRow("no product") << QByteArray(R"({"latest_version": "1.0"})") << false;
    // Strict keys reject a wrong JSON type instead of converting it, e.g. the number 1.0 for
    // latest_version.
    QTest::newRow("number latest") << QByteArray(R"({"product": "hub", "latest_version": 1.0})") << false;
    QTest::newRow("number sha") << QByteArray(R"({"product": "hub", "latest_version": "1.0", "linux_sha256": 5})") << false;
    QTest::newRow("string required flag") << QByteArray(R"({"product": "hub", "latest_version": "1.0", "is_required_update": "yes"})") << false;
    QTest::newRow("array notes") << QByteArray(R"({"product": "hub", "latest_version": "1.0", "release_notes": []})") << false;
    // mac_build_number stays lenient even for an array, unlike the strict keys above.
    QTest::newRow("bad build never fails") << QByteArray(R"({"product": "hub", "latest_version": "1.0", "mac_build_number": [1]})") << true;
}

void TestHubVersionRecord::requiredAndStrictKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    // A decoding row only needs the call not to throw; an escaping exception fails that row.
    if (decodes) {
        record(json);
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodingError, record(json));
    }
}

void TestHubVersionRecord::fieldsAndComputedValues()
{
    // One record exercises every key: a blank mac_latest_version, a padded mixed-case digest and a
    // padded download address.
    const HubVersionRecord r = record(R"({"product": "hub", "latest_version": "2.0.0", "mac_latest_version": "  ", "mac_min_supported_version": "1.3.0", "linux_sha256": "  ABCdef \n", "mac_build_number": 58, "release_notes": "Fixes", "is_required_update": false, "linux_download_url": " https://d.example.com/hub.pkg ", "windows_latest_version": "1.9"})");
    QCOMPARE(r.product, QStringLiteral("hub"));
    // mac_latest_version is blank, so effectiveVersion falls back to latest_version.
    QCOMPARE(r.effectiveVersion(), QStringLiteral("2.0.0"));
    QCOMPARE(r.macMinSupportedVersion, std::optional<QString>(QStringLiteral("1.3.0")));
    // The digest is trimmed and lowercased, so ABCdef with blanks around it becomes abcdef.
    QCOMPARE(r.linuxSha256(), std::optional<QString>(QStringLiteral("abcdef")));
    QCOMPARE(r.macBuildNumber(), std::optional<qint64>(58));
    QCOMPARE(r.releaseNotes, std::optional<QString>(QStringLiteral("Fixes")));
    QCOMPARE(r.isRequiredUpdate, std::optional<bool>(false));
    QCOMPARE(r.linuxDownloadURL(), std::optional<QUrl>(QUrl(QStringLiteral("https://d.example.com/hub.pkg"))));
    QCOMPARE(r.windowsLatestVersion, std::optional<QString>(QStringLiteral("1.9")));

    // A non-blank mac_latest_version wins over latest_version and is trimmed first.
    QCOMPARE(record(R"({"product": "hub", "latest_version": "2.0.0", "mac_latest_version": " 2.1 "})").effectiveVersion(),
             QStringLiteral("2.1"));
    // The unquoted null entry tests JSON null; the others are quoted strings, and blank, malformed
    // or relative addresses all give nullopt rather than an error.
    for (const char *address : {R"("")", R"("   ")", R"("not a url")", R"("relative/hub.pkg")", "null"}) {
        const HubVersionRecord withAddress = record(QByteArray(R"({"product": "hub", "latest_version": "1", "linux_download_url": )") + address + "}");
        QCOMPARE(withAddress.linuxDownloadURL(), std::nullopt);
    }
    // A digest made only of blanks is treated as absent.
    QCOMPARE(record(R"({"product": "hub", "latest_version": "1", "linux_sha256": " "})").linuxSha256(), std::nullopt);
}

void TestHubVersionRecord::recordsCompareFieldByField()
{
    const QByteArray text = R"({"product": "hub", "latest_version": "1", "mac_build_number": "7"})";
    QCOMPARE(record(text), record(text));
    // The text "7" and the fraction 7.5 differ only in mac_build_number, where 7 against nullopt
    // makes the records unequal.
    QVERIFY(!(record(text) == record(R"({"product": "hub", "latest_version": "1", "mac_build_number": 7.5})")));
}

void TestHubVersionRecord::versionResponse()
{
    const auto envelope = APIEnvelope<HubVersionResponse>::fromBytes(
        R"({"ok": true, "data": {"version": {"product": "hub", "latest_version": "1.4.0"}}})");
    QCOMPARE(envelope.data->version.latestVersion, QStringLiteral("1.4.0"));
    try {
        HubVersionResponse::fromJson(JsonDecode::parse(R"({"product": "hub"})"));
        QFAIL("an answer without a version record decoded");
    } catch (const DecodingError &error) {
        QCOMPARE(error.key(), QStringLiteral("version"));
    }
    try {
        HubVersionResponse::fromJson(JsonDecode::parse(R"({"version": {"product": "hub", "latest_version": "1", "linux_sha256": 1}})"));
        QFAIL("a mistyped digest decoded");
    } catch (const DecodingError &error) {
        // Nested failures report a dotted path, so the inner key is prefixed with version.
        QCOMPARE(error.key(), QStringLiteral("version.linux_sha256"));
    }
}

void TestHubVersionRecord::junkNeverCrashes()
{
    // A record with every key set, so each mutation has a field to break.
    const QJsonObject valid = JsonDecode::parse(R"({"product": "hub", "latest_version": "1.0", "mac_latest_version": "1.0", "mac_min_supported_version": "0.9", "linux_sha256": "ab", "mac_build_number": 3, "release_notes": "n", "is_required_update": true, "linux_download_url": "https://d.example.com/a.pkg", "windows_latest_version": "1"})").toObject();
    int decoded = 0;
    for (const QJsonObject &candidate : hubtest::mutations(valid)) {
        try {
            const HubVersionRecord r = HubVersionRecord::fromJson(candidate);
            // The derived accessors run on each decoded mutation so odd but accepted values pass
            // through them too.
            r.effectiveVersion();
            r.linuxDownloadURL();
            r.linuxSha256();
            ++decoded;
        } catch (const DecodingError &) {
        }
    }
    // Fails if the decoder rejects every mutation, which would leave the accessors unexercised.
    QVERIFY(decoded > 0);
    for (const QByteArray &bytes : hubtest::junkDocuments()) {
        try {
            // Only DecodingError is caught; any other exception escaping fromBytes fails the test.
            APIEnvelope<HubVersionResponse>::fromBytes(bytes);
        } catch (const DecodingError &) {
        }
    }
}

HUB_TEST_MAIN(TestHubVersionRecord)
