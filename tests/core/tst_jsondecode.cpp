/*
 * Tests the JsonDecode helpers, the APIEnvelope wrapper and strict UTF-8 decoding against fixed
 * inputs. Helpers come in three strengths: lenient ones return nullopt for a missing or
 * wrong-typed value, optional ones tolerate absence but throw DecodingError on a value of the
 * wrong type, and required ones throw unless the value is there and well typed. Each DecodingError
 * carries a kind and a key path naming where decoding stopped. The local Named type is a minimal
 * payload so envelope and list tests can show how an element's failing key is prefixed by the
 * enclosing path. Date, address and day parsers return optionals, and their rows pin down the
 * exact accepted shapes.
 */
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "HubTestHome.h"
#include "core/APIEnvelope.h"
#include "core/JsonDecode.h"
#include "core/Utf8Decode.h"

namespace {

QJsonObject object(const char *json)
{
    // Invalid JSON or a non-object top level yields an empty object, so a broken fixture shows up
    // as a missing key.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A payload for envelope tests: {"name": text}.
struct Named
{
    QString name;
    static Named fromJson(const QJsonValue &value)
    {
        // Throws for a non-object element or a name that is missing or not text; decodeAll and
        // decodeRows rely on that to reject elements.
        return {JsonDecode::requiredString(JsonDecode::requireObject(value), QStringLiteral("name"))};
    }
};

} // namespace

class TestJsonDecode : public QObject
{
    Q_OBJECT

private slots:
    void backendDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: must fail
        // Valid rows are normalised to UTC with milliseconds, so a fraction of .5 prints as .500.
        QTest::newRow("fraction Z") << "2024-03-01T10:20:30.123Z" << "2024-03-01T10:20:30.123Z";
        QTest::newRow("offset") << "2024-03-01T10:20:30+02:00" << "2024-03-01T08:20:30.000Z";
        // Offsets are subtracted: 23:30 at -01:30 is 01:00 UTC on the next day.
        QTest::newRow("negative offset") << "2024-03-01T23:30:00-01:30" << "2024-03-02T01:00:00.000Z";
        QTest::newRow("fraction offset") << "2024-03-01T10:20:30.5+00:00" << "2024-03-01T10:20:30.500Z";
        QTest::newRow("plain Z") << "2024-03-01T10:20:30Z" << "2024-03-01T10:20:30.000Z";
        // Every row from here down must be rejected: no zone, a wrong separator, impossible dates,
        // any trailing characters including a line break, and non-ASCII digits.
        QTest::newRow("date alone") << "2024-03-01" << "";
        QTest::newRow("no zone") << "2024-03-01T10:20:30" << "";
        QTest::newRow("blank separator") << "2024-03-01 10:20:30Z" << "";
        // The offset needs a colon between hours and minutes.
        QTest::newRow("zone without colon") << "2024-03-01T10:20:30+0200" << "";
        QTest::newRow("month 13") << "2024-13-01T10:20:30Z" << "";
        QTest::newRow("february 30") << "2024-02-30T10:20:30Z" << "";
        QTest::newRow("hour 24") << "2024-03-01T24:00:00Z" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("trailing text") << "2024-03-01T10:20:30Zjunk" << "";
        QTest::newRow("trailing line break") << "2024-03-01T10:20:30Z\n" << "";
        QTest::newRow("fraction, trailing line break") << "2024-03-01T10:20:30.123Z\n" << "";
        QTest::newRow("arabic digits") << QString::fromUtf8("٢٠٢٤-03-01T10:20:30Z") << "";
    }

    void backendDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto parsed = JsonDecode::parseBackendDate(text);
        // A rejected text must fail both in the optional parser and in the throwing decoder, whose
        // description repeats the raw text after the Invalid date prefix.
        if (utc.isEmpty()) {
            QVERIFY(!parsed);
            try {
                JsonDecode::backendDate(QJsonValue(text), QStringLiteral("created_at"));
                QFAIL("expected a decoding error");
            } catch (const DecodingError &error) {
                QCOMPARE(error.kind(), DecodingError::Kind::dataCorrupted);
                QCOMPARE(error.description(), QStringLiteral("Invalid date: ") + text);
            }
        } else {
            QVERIFY(parsed);
            // Comparing the UTC rendering checks the instant, not the offset it was written in.
            QCOMPARE(parsed->toUTC().toString(Qt::ISODateWithMs), utc);
        }
    }

    void fractionParserNeedsFraction()
    {
        // The two formatters split the input: one accepts only times with fractional seconds, the
        // other only times without, while the backendDates rows accept both shapes.
        QVERIFY(!DateFormatters::iso8601WithFractionalSeconds(QStringLiteral("2024-03-01T10:20:30Z")));
        QVERIFY(DateFormatters::iso8601WithFractionalSeconds(QStringLiteral("2024-03-01T10:20:30.1Z")));
        QVERIFY(!DateFormatters::iso8601(QStringLiteral("2024-03-01T10:20:30.1Z")));
        QVERIFY(DateFormatters::iso8601(QStringLiteral("2024-03-01T10:20:30Z")));
    }

    void nonStringDateFails()
    {
        // An epoch number is not a date; dates must be JSON strings.
        QVERIFY_THROWS_EXCEPTION(DecodingError, JsonDecode::backendDate(QJsonValue(1709288430), QStringLiteral("d")));
        QCOMPARE(JsonDecode::optionalBackendDate(object(R"({"d": null})"), QStringLiteral("d")), std::nullopt);
    }

    void integers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("integral");
        QTest::addColumn<qint64>("value");
        QTest::newRow("small") << QByteArray(R"({"n": 42})") << true << qint64(42);
        QTest::newRow("negative") << QByteArray(R"({"n": -3})") << true << qint64(-3);
        // A whole value written as 5.0 still counts as an integer.
        QTest::newRow("whole written with fraction") << QByteArray(R"({"n": 5.0})") << true << qint64(5);
        QTest::newRow("beyond 32 bits") << QByteArray(R"({"n": 5000000000})") << true << qint64(5'000'000'000);
        // Both qint64 limits must be returned exactly, not rounded.
        QTest::newRow("int64 max") << QByteArray(R"({"n": 9223372036854775807})") << true
                                   << std::numeric_limits<qint64>::max();
        QTest::newRow("int64 min") << QByteArray(R"({"n": -9223372036854775808})") << true
                                   << std::numeric_limits<qint64>::min();
        // Values past qint64, fractions and huge exponents are not integers, and neither are text,
        // booleans, null or a missing key.
        QTest::newRow("beyond 64 bits") << QByteArray(R"({"n": 92233720368547758070})") << false << qint64(0);
        QTest::newRow("fraction") << QByteArray(R"({"n": 58.5})") << false << qint64(0);
        QTest::newRow("huge exponent") << QByteArray(R"({"n": 1e300})") << false << qint64(0);
        QTest::newRow("overflowing exponent") << QByteArray(R"({"n": 1e999})") << false << qint64(0);
        QTest::newRow("text") << QByteArray(R"({"n": "42"})") << false << qint64(0);
        QTest::newRow("boolean") << QByteArray(R"({"n": true})") << false << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"n": null})") << false << qint64(0);
        QTest::newRow("missing") << QByteArray(R"({})") << false << qint64(0);
    }

    void integers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, integral);
        QFETCH(qint64, value);
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        // lenientInteger reports failure as nullopt, and that must agree with the integral column.
        const auto lenient = JsonDecode::lenientInteger(o, QStringLiteral("n"));
        QCOMPARE(lenient.has_value(), integral);
        if (integral) {
            QCOMPARE(*lenient, value);
            QCOMPARE(JsonDecode::requiredInteger(o, QStringLiteral("n")), value);
        } else {
            // Non-integral rows must make requiredInteger throw; optionalInteger returns nullopt
            // only when isAbsent reports the key absent and throws otherwise.
            QVERIFY_THROWS_EXCEPTION(DecodingError, JsonDecode::requiredInteger(o, QStringLiteral("n")));
            const bool absent = JsonDecode::isAbsent(o, QStringLiteral("n"));
            if (absent)
                QCOMPARE(JsonDecode::optionalInteger(o, QStringLiteral("n")), std::nullopt);
            else
                QVERIFY_THROWS_EXCEPTION(DecodingError, JsonDecode::optionalInteger(o, QStringLiteral("n")));
        }
    }

    void booleansMustBeBooleans()
    {
        const QJsonObject o = object(R"({"t": true, "one": 1, "text": "true", "nul": null})");
        // Lenient reads give nullopt for 1 and for the text true, while optional reads throw for
        // them; null gives nullopt in an optional read.
        QCOMPARE(JsonDecode::lenientBool(o, QStringLiteral("t")), std::optional<bool>(true));
        QCOMPARE(JsonDecode::lenientBool(o, QStringLiteral("one")), std::nullopt);
        QCOMPARE(JsonDecode::lenientBool(o, QStringLiteral("text")), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(DecodingError, JsonDecode::optionalBool(o, QStringLiteral("one")));
        QVERIFY_THROWS_EXCEPTION(DecodingError, JsonDecode::optionalBool(o, QStringLiteral("text")));
        QCOMPARE(JsonDecode::optionalBool(o, QStringLiteral("nul")), std::nullopt);
        try {
            // requiredBool on null reports valueNotFound rather than typeMismatch.
            JsonDecode::requiredBool(o, QStringLiteral("nul"));
            QFAIL("null is not a boolean");
        } catch (const DecodingError &error) {
            QCOMPARE(error.kind(), DecodingError::Kind::valueNotFound);
        }
    }

    void keyPreference()
    {
        // Lenient: the first key holding the right type wins.
        const QJsonObject o = object(R"({"freeProduct": "yes", "free_product": true, "a": "  ", "b": " x "})");
        // freeProduct holds text, so it is skipped for free_product; blank a is skipped and b is
        // trimmed to x.
        QCOMPARE(JsonDecode::lenientBool(o, {QStringLiteral("freeProduct"), QStringLiteral("free_product")}),
                 std::optional<bool>(true));
        QCOMPARE(JsonDecode::lenientTrimmedText(o, {QStringLiteral("a"), QStringLiteral("b")}),
                 std::optional<QString>(QStringLiteral("x")));
        // Strict: the first present key decides; a wrong type there fails.
        const QJsonObject s = object(R"({"visible": null, "is_visible": false, "v2": 1, "is_v2": true})");
        // visible holds null, so the lookup moves on to is_visible; v2 holds 1, which fails even
        // though is_v2 holds a valid boolean.
        QCOMPARE(JsonDecode::optionalBool(s, {QStringLiteral("visible"), QStringLiteral("is_visible")}),
                 std::optional<bool>(false));
        QVERIFY_THROWS_EXCEPTION(DecodingError, JsonDecode::optionalBool(s, {QStringLiteral("v2"), QStringLiteral("is_v2")}));
    }

    void stringLists()
    {
        const QJsonObject o = object(R"({"ok": ["a", "b"], "mixed": ["a", 1], "text": "a"})");
        // Lenient lists are all or nothing: one non-string element or a non-array value gives
        // nullopt.
        QCOMPARE(JsonDecode::lenientStringList(o, QStringLiteral("ok")), std::optional<QStringList>({"a", "b"}));
        QCOMPARE(JsonDecode::lenientStringList(o, QStringLiteral("mixed")), std::nullopt);
        QCOMPARE(JsonDecode::lenientStringList(o, QStringLiteral("text")), std::nullopt);
        try {
            JsonDecode::optionalStringList(o, QStringLiteral("mixed"));
            QFAIL("mixed list accepted");
        } catch (const DecodingError &error) {
            // The strict failure key carries the index of the bad element.
            QCOMPARE(error.key(), QStringLiteral("mixed[1]"));
        }
    }

    void requiredKeysNameTheKey()
    {
        try {
            JsonDecode::requiredString(object(R"({"name": 5})"), QStringLiteral("name"));
            QFAIL("number accepted as text");
        } catch (const DecodingError &error) {
            QCOMPARE(error.kind(), DecodingError::Kind::typeMismatch);
            // Type errors quote the key and name the JSON type that was found.
            QVERIFY(error.description().contains(QStringLiteral("\"name\"")));
            QVERIFY(error.description().contains(QStringLiteral("a number")));
        }
        try {
            JsonDecode::requiredString(QJsonObject(), QStringLiteral("id"));
            QFAIL("missing key accepted");
        } catch (const DecodingError &error) {
            QCOMPARE(error.kind(), DecodingError::Kind::keyNotFound);
            // A missing key is keyNotFound, not typeMismatch, and still names the key.
            QCOMPARE(error.key(), QStringLiteral("id"));
        }
    }

    void strictListsNameTheFailingElement()
    {
        const QJsonArray array = QJsonDocument::fromJson(R"([{"name": "a"}, {"name": 2}])").array();
        try {
            JsonDecode::decodeAll<Named>(array, QStringLiteral("items"), Named::fromJson);
            QFAIL("failing element accepted");
        } catch (const DecodingError &error) {
            // decodeAll prefixes the element's own key with the list key and index, in both the
            // key and the description.
            QCOMPARE(error.key(), QStringLiteral("items[1].name"));
            QVERIFY(error.description().contains(QStringLiteral("\"items[1].name\"")));
        }
    }

    void lenientRowsSkipFailures()
    {
        // Traced: the first and last elements decode, 5 fails before any id can be read, and the
        // element with only id c fails on name but keeps its id, so kept holds A and D and failed
        // holds nullopt and c.
        const QJsonArray array = QJsonDocument::fromJson(R"([{"id": "a", "name": "A"}, 5, {"id": "c"}, {"name": "D"}])").array();
        const auto rows = JsonDecode::decodeRows<Named>(array, Named::fromJson);
        QCOMPARE(rows.kept.size(), std::size_t(2));
        QCOMPARE(rows.kept[1].name, QStringLiteral("D"));
        QCOMPARE(rows.failed.size(), std::size_t(2));
        QCOMPARE(rows.failed[0].id, std::nullopt);
        QCOMPARE(rows.failed[1].id, std::optional<QString>(QStringLiteral("c")));
        // The failure text names the key that stopped decoding.
        QVERIFY(rows.failed[1].failure.contains(QStringLiteral("name")));
    }

    void envelope_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");   // empty: no data
        QTest::addColumn<QString>("reason"); // empty: no reason
        QTest::newRow("success") << QByteArray(R"({"ok": true, "data": {"name": "n"}})") << true << true << "n" << "";
        // Null data decodes to no payload even when ok is true.
        QTest::newRow("data null") << QByteArray(R"({"ok": true, "data": null})") << true << true << "" << "";
        QTest::newRow("refusal") << QByteArray(R"({"ok": false, "reason": "busy"})") << true << false << "" << "busy";
        // A null reason is the same as no reason.
        QTest::newRow("reason null") << QByteArray(R"({"ok": false, "reason": null})") << true << false << "" << "";
        QTest::newRow("extra key") << QByteArray(R"({"ok": true, "data": {"name": "n"}, "x": [1]})") << true << true << "n" << "";
        // ok is required and must be a boolean; absence, numbers and null all fail.
        QTest::newRow("no ok") << QByteArray(R"({"data": {"name": "n"}})") << false << false << "" << "";
        QTest::newRow("ok as number") << QByteArray(R"({"ok": 1, "data": {"name": "n"}})") << false << false << "" << "";
        QTest::newRow("ok null") << QByteArray(R"({"ok": null})") << false << false << "" << "";
        // data is decoded whenever present, so a bad payload fails even when ok is false.
        QTest::newRow("bad data with ok false") << QByteArray(R"({"ok": false, "data": {"name": 1}})") << false << false << "" << "";
        QTest::newRow("data not object") << QByteArray(R"({"ok": true, "data": "x"})") << false << false << "" << "";
        QTest::newRow("reason number") << QByteArray(R"({"ok": false, "reason": 7})") << false << false << "" << "";
        // Failures from the top-level shape, invalid bytes or broken JSON surface as DecodingError
        // too.
        QTest::newRow("top-level array") << QByteArray(R"([{"ok": true}])") << false << false << "" << "";
        QTest::newRow("not json") << QByteArray("<html>busy</html>") << false << false << "" << "";
        QTest::newRow("empty") << QByteArray() << false << false << "" << "";
        QTest::newRow("non-UTF-8") << QByteArray("{\"ok\": true, \"reason\": \"\xff\xfe\"}") << false << false << "" << "";
        QTest::newRow("truncated") << QByteArray("{\"ok\": true, \"data\": {\"na") << false << false << "" << "";
        QTest::newRow("huge number as ok") << QByteArray(R"({"ok": 1e999})") << false << false << "" << "";
    }

    void envelope()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        if (!decodes) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, APIEnvelope<Named>::fromBytes(json));
            return;
        }
        const auto envelope = APIEnvelope<Named>::fromBytes(json);
        QCOMPARE(envelope.ok, ok);
        QCOMPARE(envelope.data.has_value(), !name.isEmpty());
        if (envelope.data)
            QCOMPARE(envelope.data->name, name);
        // A missing reason and an empty reason compare equal here through value_or.
        QCOMPARE(envelope.reason.value_or(QString()), reason);
    }

    void envelopeNamesTheFailingDataKey()
    {
        try {
            APIEnvelope<Named>::fromBytes(R"({"ok": true, "data": {"name": []}})");
            QFAIL("bad data accepted");
        } catch (const DecodingError &error) {
            // The envelope adds data. before the payload's own key path.
            QCOMPARE(error.key(), QStringLiteral("data.name"));
        }
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("relative");
        QTest::newRow("https") << "https://cdn.example.com/a.png" << true << true;
        // Passing false lets parseURL accept relative references; the default requires an absolute
        // address.
        QTest::newRow("relative path") << "images/a.png" << false << true;
        // A space or an out-of-range port is rejected in both modes, as is empty text.
        QTest::newRow("blank inside") << "https://cdn.example.com/a b.png" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("bad port") << "http://host:99999999/" << false << false;
    }

    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, absolute);
        QFETCH(bool, relative);
        QCOMPARE(JsonDecode::parseURL(text).has_value(), absolute);
        QCOMPARE(JsonDecode::parseURL(text, false).has_value(), relative);
    }

    void days()
    {
        // parseDay returns midnight UTC for a zero-padded year-month-day and rejects short fields,
        // impossible dates, a time part and a trailing line break.
        QCOMPARE(JsonDecode::parseDay(QStringLiteral("2024-05-01"))->toString(Qt::ISODate), QStringLiteral("2024-05-01T00:00:00Z"));
        QVERIFY(!JsonDecode::parseDay(QStringLiteral("2024-5-1")));
        QVERIFY(!JsonDecode::parseDay(QStringLiteral("2024-02-30")));
        QVERIFY(!JsonDecode::parseDay(QStringLiteral("2024-05-01T00:00:00Z")));
        QVERIFY(!JsonDecode::parseDay(QStringLiteral("2024-05-01\n")));
    }

    void strictUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("skipped"); // the text with a leading mark skipped
        QTest::addColumn<QString>("kept");    // ... and kept
        // U+FEFF, the byte order mark, which the default mode strips only at the very start.
        const QString bom(QChar(0xFEFF));
        // Empty input is valid and gives empty text, not nullopt.
        QTest::newRow("empty") << QByteArray() << true << "" << "";
        QTest::newRow("ascii") << QByteArray("Kick 01.wav") << true << "Kick 01.wav" << "Kick 01.wav";
        QTest::newRow("two to four bytes") << QByteArray("\xC3\xA7\xE2\x82\xAC\xF0\x9F\x8E\xB9") << true
                                           << QString::fromUtf8("\u00E7\u20AC\U0001F3B9")
                                           << QString::fromUtf8("\u00E7\u20AC\U0001F3B9");
        // Only a leading mark depends on the mode; one later in the text is kept either way.
        QTest::newRow("leading mark") << QByteArray("\xEF\xBB\xBF" "a") << true << "a" << bom + "a";
        QTest::newRow("mark inside stays") << QByteArray("a\xEF\xBB\xBF") << true << "a" + bom << "a" + bom;
        // Each invalid row must fail in both modes, so the mode never changes validity.
        QTest::newRow("latin1 byte") << QByteArray("caf\xE9") << false << "" << "";
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false << "" << "";
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << false << "" << "";
        QTest::newRow("cut off at the end") << QByteArray("ok\xE2\x82") << false << "" << "";
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false << "" << "";
    }

    void strictUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, skipped);
        QFETCH(QString, kept);
        // Without a mode argument the leading mark is skipped.
        const auto skip = decodeStrictUtf8(bytes);
        const auto keep = decodeStrictUtf8(bytes, InitialByteOrderMark::keep);
        QCOMPARE(skip.has_value(), valid);
        QCOMPARE(keep.has_value(), valid);
        if (valid) {
            QCOMPARE(*skip, skipped);
            QCOMPARE(*keep, kept);
        }
    }
};

HUB_TEST_MAIN(TestJsonDecode)
#include "tst_jsondecode.moc"
