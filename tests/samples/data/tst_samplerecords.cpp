/*
 * Tests that JSON sample rows, pack indexes, pack directories and sample pages decode into
 * records, and that the facts derived from them come out right. Each row goes from JSON text
 * through JsonDecode::parse and SampleRow::Wire::fromJson to a SampleRow. The SampleRow
 * constructor then adds a pack id and a position. Other tests cover the compact storage types
 * (OptionalText, OptionalInteger, NarrowNumbers), reading tempo, key and loop facts from file
 * names, taglines and catalogue chips. init clears the captured log before each test, so any log
 * assertion sees only that test's lines. A final fuzz pass checks that junk input only ever throws
 * DecodingError.
 */
#include <algorithm>

#include <QCoreApplication>
#include <QtTest>

#include "tst_samplerecords.h"

#include "HubJunkJson.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "core/APIEnvelope.h"
#include "core/JsonDecode.h"
#include "core/NarrowNumbers.h"
#include "core/Product.h"
#include "samples/data/HubCatalogChips.h"
#include "core/HubSampleNameFacts.h"
#include "core/PackSamplesPage.h"
#include "core/SamplePackIndex.h"
#include "core/SampleRow.h"
#include "ui/KimbetCardModel.h"

namespace {

// Decodes a wire record from literal JSON text. It throws DecodingError for rows that wireFailures
// rejects, so every caller must pass a row that decodes.
SampleRow::Wire wire(const char *text)
{
    return SampleRow::Wire::fromJson(JsonDecode::parse(QByteArray(text)));
}

// The position becomes the row's index unless the wire gives a numeric index. indexesBytesAndKinds
// shows that a string "3" with position 9 gives 9, while a numeric -3 is kept.
SampleRow sampleRow(const char *text, qint64 position = 1)
{
    return SampleRow(wire(text), QStringLiteral("pack"), position);
}

} // namespace

// QtTest calls init before every test function. Clearing the log here means logLines() counts only
// what the current test produced.
void TestSampleRecords::init()
{
    hubtest::clearLog();
}

// Table columns cannot hold optionals, so sentinels stand for absence: -1 for no tempo, empty text
// for no key, -1 for no loop reading.
void TestSampleRecords::nameFacts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("bpm");   // -1: none
    QTest::addColumn<QString>("key");  // empty: none
    QTest::addColumn<int>("loop");     // -1 none, 0 one-shot, 1 loop
    // With a tempo word, 120 is read as the tempo and "Am" as the key. "Loop" marks the sample as
    // a loop.
    QTest::newRow("drum loop") << "Drum Loop 120 BPM Am.wav" << qint64(120) << "Am" << 1;
    QTest::newRow("keys one shot") << "Keys_Cm_92_one_shot.wav" << qint64(-1) << "Cm" << 0;
    QTest::newRow("bpm before") << "Kit_bpm95_Dm.wav" << qint64(95) << "Dm" << -1;
    QTest::newRow("token tempo") << "Beat_128_Cm.wav" << qint64(128) << "Cm" << -1;
    // A bare number token is taken as a tempo only between 60 and 200. "045" is 45, so it is
    // dropped, as 300 is two rows below.
    QTest::newRow("below 60") << "Snare_045.wav" << qint64(-1) << "" << -1;
    QTest::newRow("above 200") << "Pad_300.wav" << qint64(-1) << "" << -1;
    QTest::newRow("four digits") << "Take_1200.wav" << qint64(-1) << "" << -1;
    // A leading plus sign is accepted: "+75" reads as tempo 75.
    QTest::newRow("plus sign") << "Hat_+75.wav" << qint64(75) << "" << -1;
    // Next to a "bpm" word the range limit does not apply, so 15 and 300 are both read.
    QTest::newRow("pattern unbounded low") << "Slow 15bpm.wav" << qint64(15) << "" << -1;
    QTest::newRow("pattern unbounded high") << "Fast 300 bpm.wav" << qint64(300) << "" << -1;
    // "OS" as a whole token, in either case, marks a one-shot. A fused word like "drumloop" marks
    // nothing.
    QTest::newRow("OS infix") << "Kick_OS_01.wav" << qint64(-1) << "" << 0;
    QTest::newRow("os prefix") << "os_kick.wav" << qint64(-1) << "" << 0;
    QTest::newRow("drumloop") << "drumloop.wav" << qint64(-1) << "" << -1;
    QTest::newRow("loops token") << "drum_loops_02.wav" << qint64(-1) << "" << 1;
    // When both forms appear, one-shot wins over loop.
    QTest::newRow("one shot before loop") << "One Shot Loop.wav" << qint64(-1) << "" << 0;
    // A key spelled out across separate tokens is not read. "Ab" followed by "major" still reads
    // as "Ab".
    QTest::newRow("a minor spelled out") << "Bass_A_minor.wav" << qint64(-1) << "" << -1;
    QTest::newRow("flat alone") << "Vox_Ab_major_90.wav" << qint64(-1) << "Ab" << -1;
    // "F#min" is normalised to "F#m", and with no extension the last token is still read.
    QTest::newRow("no extension") << "Pad Loop 90 F#min" << qint64(-1) << "F#m" << 1;
    QTest::newRow("dots inside") << "Lead.120.Gm.wav" << qint64(120) << "Gm" << -1;
    QTest::newRow("empty") << "" << qint64(-1) << "" << -1;
    QTest::newRow("separators only") << "_-_ .().wav" << qint64(-1) << "" << -1;
    // Arabic-Indic digits are not treated as a tempo.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("Pad_\u0661\u0662\u0660.wav") << qint64(-1) << "" << -1;
}

void TestSampleRecords::nameFacts()
{
    QFETCH(QString, name);
    QFETCH(qint64, bpm);
    QFETCH(QString, key);
    QFETCH(int, loop);
    const HubSampleNameFacts facts = HubSampleNameFacts::read(name);
    // Turns the sentinels back into optionals, so a wrong value and a missing one both fail the
    // comparison.
    QCOMPARE(facts.bpm, bpm < 0 ? std::nullopt : std::optional<qint64>(bpm));
    QCOMPARE(facts.key, key.isEmpty() ? std::nullopt : std::optional<QString>(key));
    QCOMPARE(facts.isLoop, loop < 0 ? std::nullopt : std::optional<bool>(loop == 1));
}

void TestSampleRecords::keyTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("key");
    // Note names take a sharp or flat spelled as "s", "b", "sharp" or "flat", in any case, and an
    // optional mode word. A bare "C" gives no key, and "CS", "CB", "Gm7" and the letter H are
    // rejected.
    const QList<std::pair<const char *, const char *>> cases{
        {"Am", "Am"},       {"F#min", "F#m"}, {"Bbmaj", "Bb"}, {"Csharp", "C#"}, {"Dflatminor", "Dbm"},
        {"ebm", "Ebm"},     {"Cs", "C#"},     {"bb", "Bb"},    {"Cmaj", "C"},    {"C", ""},
        {"Bass", ""},       {"Gm7", ""},      {"CS", ""},      {"CB", ""},       {"Hm", ""},
        {"aSHARPminor", "A#m"}, {"gFlat", "Gb"},
    };
    // Each token text doubles as the row name. The pointers refer to string literals, so they stay
    // valid for the whole run.
    for (const auto &[token, key] : cases)
        QTest::newRow(token) << QString::fromLatin1(token) << QString::fromLatin1(key);
}

void TestSampleRecords::keyTokens()
{
    QFETCH(QString, token);
    QFETCH(QString, key);
    // A name of one token reads that token's key.
    QCOMPARE(HubSampleNameFacts::read(token).key, key.isEmpty() ? std::nullopt : std::optional<QString>(key));
}

void TestSampleRecords::wireFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    // An empty description accepts any DecodingError. A filled one must match the error text
    // exactly.
    QTest::addColumn<QString>("description"); // empty: any failure
    // A row with neither file nor previewURL gets its own message. A key that is present but
    // empty, null, non-string or an unusable URL gets the "nothing to play" message.
    QTest::newRow("neither key") << QByteArray(R"({"id": "s", "title": "t"})") << "sample row publishes neither file nor previewURL";
    QTest::newRow("empty file") << QByteArray(R"({"id": "s", "title": "t", "file": ""})") << "sample row names nothing to play";
    QTest::newRow("null file") << QByteArray(R"({"id": "s", "title": "t", "file": null})") << "sample row names nothing to play";
    QTest::newRow("bad preview") << QByteArray(R"({"id": "s", "title": "t", "previewURL": "a b c"})") << "sample row names nothing to play";
    QTest::newRow("number file") << QByteArray(R"({"id": "s", "title": "t", "file": 5})") << "sample row names nothing to play";
    QTest::newRow("no id") << QByteArray(R"({"title": "t", "file": "a.wav"})") << "";
    QTest::newRow("number title") << QByteArray(R"({"id": "s", "title": 1, "file": "a.wav"})") << "";
    QTest::newRow("not an object") << QByteArray(R"(["s"])") << "";
}

void TestSampleRecords::wireFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, description);
    // A row that decodes fails the test. Only DecodingError is caught, so any other exception also
    // fails the test.
    try {
        SampleRow::Wire::fromJson(JsonDecode::parse(json));
        QFAIL("the row decoded");
    } catch (const DecodingError &error) {
        if (!description.isEmpty())
            QCOMPARE(error.description(), description);
    }
}

void TestSampleRecords::durationsAndLengths()
{
    // A durationMs of 0 is kept as a value but does not override "seconds": 7. A published length
    // in "m:ss" form is kept and shown as is.
    const SampleRow zero = sampleRow(R"({"id": "s", "title": "t", "file": "a.wav", "durationMs": 0, "seconds": 7, "length": "0:07"})");
    QCOMPARE(zero.seconds, qint64(7));
    QCOMPARE(zero.durationMs, std::optional<qint64>(0));
    QCOMPARE(zero.publishedLength, std::optional<QString>(QStringLiteral("0:07")));
    QCOMPARE(zero.lengthText(), QStringLiteral("0:07"));

    // A non-zero duration gives at least one second, since 499 ms gives 1. The published length
    // "x" is not kept.
    const SampleRow short_ = sampleRow(R"({"id": "s", "title": "t", "file": "a.wav", "durationMs": 499, "length": "x"})");
    QCOMPARE(short_.seconds, qint64(1));
    QCOMPARE(short_.publishedLength, std::nullopt);

    // Milliseconds round half up: 1500 gives 2, 2500 gives 3 and 1499 gives 1.
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "durationMs": 1500})").seconds, qint64(2));
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "durationMs": 2500})").seconds, qint64(3));
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "durationMs": 1499})").seconds, qint64(1));
    // Negative seconds are clamped to 0.
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "seconds": -4})").seconds, qint64(0));
    // The largest qint64 of milliseconds rounds to 9223372036854776 seconds without overflowing.
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "durationMs": 9223372036854775807})").seconds,
             qint64(9'223'372'036'854'776));

    // With no seconds, the length text is "-". Minutes are not wrapped into hours, so 3600 seconds
    // shows as "60:00".
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a"})").lengthText(), QStringLiteral("-"));
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "seconds": 75})").lengthText(), QStringLiteral("1:15"));
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "seconds": 3600})").lengthText(), QStringLiteral("60:00"));
    // An empty published length falls back to the text computed from seconds.
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "seconds": 5, "length": ""})").lengthText(), QStringLiteral("0:05"));
}

void TestSampleRecords::optionalTextsAndAddresses_data()
{
    QTest::addColumn<QByteArray>("json");
    // Counts how many of previewURL and peaksURL the wire should hold for the row.
    QTest::addColumn<int>("addresses");
    QTest::newRow("absent") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav"})") << 0;
    QTest::newRow("empty texts") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "key": "", "format": "", "length": ""})") << 0;
    QTest::newRow("texts") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "key": "F#m", "format": "WAV", "length": "0:07"})") << 0;
    // The addresses cover ports, queries, fragments, percent-encoding, non-ASCII hosts and paths,
    // user info, IPv6 hosts, dot segments and the file scheme. Compact storage must give each of
    // them back unchanged.
    QTest::newRow("plain addresses")
        << QByteArray(R"({"id": "s", "title": "t", "previewURL": "http://127.0.0.1:9/p/s.mp3", "peaksURL": "https://cdn.example.com/k/s.json?v=2#x"})") << 2;
    QTest::newRow("encoded and non-ASCII addresses")
        << QByteArray(R"({"id": "s", "title": "t", "previewURL": "https://cdn.example.com/P%C3%A4ck/Kick%20One%2F2.mp3?sig=a%2Bb&e=1", "peaksURL": "https://bücher.example/Über%20Läden/ş.json"})") << 2;
    QTest::newRow("address with user, port and IPv6 host")
        << QByteArray(R"({"id": "s", "title": "t", "previewURL": "http://u:p@[::1]:8080/a/../b/./c.mp3?q", "peaksURL": "file:///tmp/x%23y.json"})") << 2;
}

void TestSampleRecords::optionalTextsAndAddresses()
{
    // A row keeps its optional texts and addresses in compact form; each
    // reads back as the wire gave it, absent apart from empty.
    QFETCH(QByteArray, json);
    QFETCH(int, addresses);
    const SampleRow::Wire w = wire(json.constData());
    // Checks that the wire decode kept the addresses before the row's copy of them is compared.
    QCOMPARE(int(w.previewURL.has_value()) + int(w.peaksURL.has_value()), addresses);
    const SampleRow row(w, QStringLiteral("pack"), 1);
    QCOMPARE(row.key.has_value(), w.key.has_value());
    // toOptional turns the compact form back into a std::optional, and an empty text stays
    // distinct from an absent one.
    QCOMPARE(row.key.toOptional(), w.key);
    QCOMPARE(row.format.toOptional(), w.format);
    QCOMPARE(row.publishedLength.toOptional(), w.length);
    // The direct comparison between the compact field and a std::optional is tested as well.
    QVERIFY(row.key == w.key);
    QCOMPARE(row.previewURL.has_value(), w.previewURL.has_value());
    QCOMPARE(row.peaksURL.has_value(), w.peaksURL.has_value());
    QCOMPARE(row.previewURL.toOptional(), w.previewURL);
    QCOMPARE(row.peaksURL.toOptional(), w.peaksURL);
    if (w.previewURL) {
        // The path and the full string are compared separately, so a change in encoding or in dot
        // segments would show in either one.
        QCOMPARE(row.previewURL->path(), w.previewURL->path());
        QCOMPARE(row.previewURL->toString(), w.previewURL->toString());
        QVERIFY(row.previewURL == *w.previewURL);
    }
    // A copy is equal; another row differing only in absent against empty
    // is not.
    const SampleRow copy = row;
    QCOMPARE(copy, row);
    SampleRow other = row;
    // Whichever of absent or empty the key holds, the copy gets the other one, so the rows must
    // compare unequal.
    other.key = row.key ? OptionalText() : OptionalText(QString());
    QVERIFY(other != row);
    other = row;
    // The same swap between absent and empty, applied to format.
    other.format = row.format ? OptionalText(std::nullopt) : OptionalText(QStringLiteral(""));
    QVERIFY(other != row);
}

void TestSampleRecords::indexesBytesAndKinds()
{
    // A string index is ignored in favour of the position, while a numeric index is kept even when
    // negative.
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "index": "3"})", 9).index, qint64(9));
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "index": -3})", 9).index, qint64(-3));
    // Negative bytes are clamped to 0, and a tempo given as a string is not read as a number.
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "bytes": -1})").bytes, qint64(0));
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "a", "bpm": "120"})").bpm, std::nullopt);

    // The kind comes from the file extension, matched in any case. A file with no extension is
    // "other".
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "Presets/Lead.SerumPreset"})").kind(), SampleRow::Kind::preset);
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "Kit/Groove.MID"})").kind(), SampleRow::Kind::midi);
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "Kit/Readme"})").kind(), SampleRow::Kind::other);
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "file": "Kit/Hit.CAF"})").kind(), SampleRow::Kind::audio);
    // With no file, a preview URL alone makes the row audio.
    QCOMPARE(sampleRow(R"({"id": "s", "title": "t", "previewURL": "https://cdn.example.com/p.mp3"})").kind(), SampleRow::Kind::audio);

    const SampleRow pack = sampleRow(R"({"id": "s", "title": "t", "file": "Drums/Kick 01.wav", "previewURL": "https://cdn.example.com/p.mp3"})");
    // A non-empty file makes the origin a pack file carrying that path.
    QCOMPARE(pack.origin, SampleRow::Origin::packFile(QStringLiteral("Drums/Kick 01.wav")));
    QVERIFY(pack.hasPreview());
    // An empty file next to a preview makes the origin a store render. packID still comes from the
    // constructor argument.
    const SampleRow render = sampleRow(R"({"id": "s", "title": "t", "file": "", "previewURL": "https://cdn.example.com/p.mp3"})");
    QCOMPARE(render.origin, SampleRow::Origin::storeRender());
    QCOMPARE(render.packID, QStringLiteral("pack"));
}

void TestSampleRecords::optionalNumbersAndOrigins_data()
{
    QTest::addColumn<QByteArray>("json");
    // Rows with a file expect a pack-file origin, and rows with only previewURL expect a store
    // render.
    QTest::addColumn<bool>("packFile");
    QTest::newRow("absent") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav"})") << true;
    QTest::newRow("zero") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "bpm": 0, "durationMs": 0})") << true;
    QTest::newRow("negative") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "bpm": -1, "durationMs": -250})") << true;
    // The qint64 extremes check that the packed form keeps every bit and both signs.
    QTest::newRow("largest")
        << QByteArray(R"({"id": "s", "title": "t", "previewURL": "http://127.0.0.1:9/p.mp3", "bpm": 9223372036854775807, "durationMs": 9223372036854775807})")
        << false;
    QTest::newRow("smallest")
        << QByteArray(R"({"id": "s", "title": "t", "previewURL": "http://127.0.0.1:9/p.mp3", "bpm": -9223372036854775808, "durationMs": -9223372036854775808})")
        << false;
}

void TestSampleRecords::optionalNumbersAndOrigins()
{
    // Tempo and duration are kept in nine bytes each and the origin's case
    // in its path: every value the wire can give reads back, absent apart
    // from zero, and the small fields packed beside them stay as set.
    QFETCH(QByteArray, json);
    QFETCH(bool, packFile);
    const SampleRow::Wire w = wire(json.constData());
    // Left non-const because the small fields are reassigned further down.
    SampleRow row(w, QStringLiteral("pack"), 1);
    // The tempo is read back in several ways: toOptional, conversion, equality with an optional,
    // has_value and dereference.
    QCOMPARE(row.bpm.toOptional(), w.bpm);
    QCOMPARE(row.durationMs.toOptional(), w.durationMs);
    QCOMPARE(std::optional<qint64>(row.bpm), w.bpm);
    QVERIFY(row.bpm == w.bpm);
    QCOMPARE(row.bpm.has_value(), w.bpm.has_value());
    if (w.bpm)
        QCOMPARE(*row.bpm, *w.bpm);
    QCOMPARE(row.origin.kind(), packFile ? SampleRow::Origin::Case::packFile : SampleRow::Origin::Case::storeRender);
    // Sets each small field stored next to the packed numbers, then reads them all back to confirm
    // that no write disturbed the others.
    row.isLoop = true;
    row.browseCategory = HubBrowseCategory::presets;
    row.form = SampleForm::oneShot;
    row.bpm = std::nullopt;
    // -1 is stored as a value, so durationMs must stay present.
    row.durationMs = qint64(-1);
    QVERIFY(!row.bpm);
    QCOMPARE(row.bpm.value_or(7), qint64(7));
    QCOMPARE(row.durationMs, OptionalInteger(-1));
    QVERIFY(row.durationMs != std::nullopt);
    QCOMPARE(row.isLoop, std::optional<bool>(true));
    QCOMPARE(row.browseCategory, std::optional<HubBrowseCategory>(HubBrowseCategory::presets));
    QCOMPARE(row.form, SampleForm::oneShot);
    // Zero is a value, not absence.
    SampleRow other = row;
    QCOMPARE(other, row);
    // Zero is present, so it differs from the absent tempo set earlier.
    other.bpm = qint64(0);
    QVERIFY(other != row);
    // A pack file with an empty path is still a pack file, and differs
    // from a store render.
    const SampleRow::Origin empty = SampleRow::Origin::packFile(QString());
    QCOMPARE(empty.kind(), SampleRow::Origin::Case::packFile);
    QVERIFY(empty.path.isEmpty());
    // Equality is checked through negated operator==, and a pack file with an empty path must not
    // match the store render.
    QVERIFY(!(empty == SampleRow::Origin::storeRender()));
    QCOMPARE(SampleRow::Origin::packFile(QStringLiteral("")), empty);
    // A default-constructed row starts with a store-render origin.
    QCOMPARE(SampleRow().origin.kind(), SampleRow::Origin::Case::storeRender);
}

void TestSampleRecords::narrowNumbers_data()
{
    // The width is the number of bytes for each stored number: 1 up to 255, 2 up to 65535, 4
    // beyond. A largest value of 0 still takes 1 byte.
    QTest::addColumn<int>("largest");
    QTest::addColumn<int>("width");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("a byte") << 255 << 1;
    QTest::newRow("past a byte") << 256 << 2;
    QTest::newRow("two bytes") << 65535 << 2;
    QTest::newRow("past two bytes") << 65536 << 4;
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << 4;
}

void TestSampleRecords::narrowNumbers()
{
    // Numbers kept as narrow as their largest allows read back whole,
    // one by one and walked in order, at each width.
    QFETCH(int, largest);
    QFETCH(int, width);
    QCOMPARE(NarrowNumbers::widthFor(largest), width);
    // Every value stays at or below largest, since min(1, largest) is 0 when largest is 0. For
    // 255, the list is 0, 255, 127, 1, 255, 0.
    const std::vector<int> values{0, largest, largest / 2, std::min(1, largest), largest, 0};
    // Covers both constructors: one works out the width from the values, the other is given
    // largest.
    for (const NarrowNumbers &kept : {NarrowNumbers(values), NarrowNumbers(values, largest)}) {
        QCOMPARE(kept.size(), values.size());
        std::vector<int> walked;
        kept.forEach([&walked](int n) { walked.push_back(n); });
        QCOMPARE(walked, values);
        for (size_t i = 0; i < values.size(); ++i)
            QCOMPARE(kept[i], values[i]);
    }
    // A default instance and one built from an empty vector are both empty.
    QVERIFY(NarrowNumbers().empty());
    QVERIFY(NarrowNumbers(std::vector<int>{}).empty());
}

void TestSampleRecords::loopReadingAndForms_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("loop"); // -1 none, 0 one-shot, 1 loop
    QTest::addColumn<SampleForm>("form");
    // The first tag that says anything decides, so "Loop" beats a later "One Shot". Category, file
    // name and preview URL name are read when the tags say nothing.
    QTest::newRow("first tag decides") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "tags": ["Loop", "One Shot"]})") << 1 << SampleForm::loop;
    QTest::newRow("one-shots tag") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "tags": ["drum one-shots"]})") << 0 << SampleForm::oneShot;
    QTest::newRow("category") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "category": "Oneshot"})") << 0 << SampleForm::oneShot;
    QTest::newRow("file name") << QByteArray(R"({"id": "s", "title": "t", "file": "Kit/Kick_OS_01.wav", "tags": ["drums"]})") << 0 << SampleForm::oneShot;
    QTest::newRow("preview name") << QByteArray(R"({"id": "s", "title": "t", "previewURL": "https://cdn.example.com/x/Drum_Loop_01.mp3"})") << 1 << SampleForm::loop;
    QTest::newRow("nothing said") << QByteArray(R"({"id": "s", "title": "t", "file": "hit.wav"})") << -1 << SampleForm::unknown;
    // A recognised form ("ONE_SHOT") sets the form without setting the loop reading.
    QTest::newRow("ONE_SHOT form") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "form": "ONE_SHOT"})") << -1 << SampleForm::oneShot;
    // A form text that is present but unrecognised gives an unknown form even when the tags say
    // loop. An empty form falls back to the loop reading.
    QTest::newRow("one-shot form word") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "form": "one-shot", "tags": ["loop"]})") << 1 << SampleForm::unknown;
    QTest::newRow("empty form") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "form": "", "tags": ["loop"]})") << 1 << SampleForm::loop;
    // A number in tags stops the loop reading, even though "loop" follows it.
    QTest::newRow("number tags") << QByteArray(R"({"id": "s", "title": "t", "file": "a.wav", "tags": [1, "loop"]})") << -1 << SampleForm::unknown;
}

void TestSampleRecords::loopReadingAndForms()
{
    QFETCH(QByteArray, json);
    QFETCH(int, loop);
    QFETCH(SampleForm, form);
    const SampleRow row(SampleRow::Wire::fromJson(JsonDecode::parse(json)), QStringLiteral("p"), 1);
    QCOMPARE(row.isLoop, loop < 0 ? std::nullopt : std::optional<bool>(loop == 1));
    QVERIFY(row.form == form);
}

void TestSampleRecords::browseCategories()
{
    // Wire labels are trimmed and matched in any case, but only as whole labels such as "bass &
    // 808", so "Bass" or "808" alone do not match.
    QVERIFY(hubBrowseCategoryFromWire(QStringLiteral(" bass & 808 ")) == HubBrowseCategory::bass);
    QVERIFY(hubBrowseCategoryFromWire(QStringLiteral("\nVOCALS ")) == HubBrowseCategory::vocals);
    QVERIFY(!hubBrowseCategoryFromWire(QStringLiteral("Bass")));
    QVERIFY(!hubBrowseCategoryFromWire(QStringLiteral("808")));
    // Raw values must match case exactly: "drums" fails while "Construction Kits" matches.
    QVERIFY(!hubBrowseCategoryFromRawValue(QStringLiteral("drums")));
    QVERIFY(hubBrowseCategoryFromRawValue(QStringLiteral("Construction Kits")) == HubBrowseCategory::constructionKits);
    // There are seven categories, from drums first to presets last.
    QCOMPARE(allHubBrowseCategories().size(), 7);
    QVERIFY(allHubBrowseCategories().first() == HubBrowseCategory::drums);
    QVERIFY(allHubBrowseCategories().last() == HubBrowseCategory::presets);
    QVERIFY(sampleRow(R"({"id": "s", "title": "t", "file": "a", "browseCategory": "fx"})").browseCategory == HubBrowseCategory::fx);
    // The form raw value "one_shot" is accepted and "Loop" is not.
    QVERIFY(sampleFormFromRawValue(QStringLiteral("one_shot")) == SampleForm::oneShot);
    QVERIFY(!sampleFormFromRawValue(QStringLiteral("Loop")));
}

void TestSampleRecords::packWithOneBadSample()
{
    // Sample "b" lacks a title, so only that row is dropped while the pack still decodes.
    const SamplePackIndex pack = SamplePackIndex::fromJson(JsonDecode::parse(
        R"({"id": "dust", "name": "Dust", "samples": [{"id": "a", "title": "A", "file": "a.wav"}, {"id": "b", "file": "b.wav"}, {"id": "c", "title": "C", "file": "c.wav"}]})"));
    QCOMPARE(pack.rows.size(), 2);
    // Indexes count the kept rows from 1, so "c" becomes 2. Each row takes the pack's id.
    QCOMPARE(pack.rows.at(0).index, qint64(1));
    QCOMPARE(pack.rows.at(1).index, qint64(2));
    QCOMPARE(pack.rows.at(1).id, QStringLiteral("c"));
    QCOMPARE(pack.rows.at(1).packID, QStringLiteral("dust"));
    // One summary line gives the count of dropped rows and the pack id.
    QCOMPARE(hubtest::logLines(), QStringList{QStringLiteral("[PackDirectory] 1 ornek satiri COZULEMEDI ve atlandi (pack dust)")});
}

void TestSampleRecords::packFields()
{
    // A category list holding a non-string yields no categories. An empty "licence" wins over
    // "license". The time of day is dropped from releasedAt. A string longestSeconds is not read.
    // A non-array samples gives no rows without throwing.
    const SamplePackIndex pack = SamplePackIndex::fromJson(JsonDecode::parse(
        R"({"id": "p", "name": "P", "categories": ["Drums", 5], "licence": "", "license": "Royalty free", "releasedAt": "2024-05-01T10:00:00Z", "sampleCount": 120, "longestSeconds": "9", "coverURL": "https://cdn.example.com/c.png", "downloadEndpoint": "/api/packs/p", "samples": "none"})"));
    QVERIFY(pack.categories.isEmpty());
    QCOMPARE(pack.licence, std::optional<QString>(QString()));
    QCOMPARE(pack.releasedAt, std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)));
    QCOMPARE(pack.publishedSampleCount, std::optional<qint64>(120));
    QCOMPARE(pack.publishedLongestSeconds, std::nullopt);
    QCOMPARE(pack.coverURL, std::optional<QUrl>(QUrl(QStringLiteral("https://cdn.example.com/c.png"))));
    QCOMPARE(pack.downloadEndpoint, std::optional<QString>(QStringLiteral("/api/packs/p")));
    QVERIFY(pack.rows.isEmpty());

    const auto licence = [](const char *text) {
        return SamplePackIndex::fromJson(JsonDecode::parse(QByteArray(text))).licence;
    };
    // A non-string "licence" falls back to "license". With neither key, the licence is absent.
    QCOMPARE(licence(R"({"id": "p", "name": "P", "licence": 5, "license": "L"})"), std::optional<QString>(QStringLiteral("L")));
    QCOMPARE(licence(R"({"id": "p", "name": "P"})"), std::nullopt);

    const auto released = [](const char *text) {
        return SamplePackIndex::fromJson(JsonDecode::parse(QByteArray(text))).releasedAt;
    };
    // A bare date is accepted. Free text, a number, or a date without zero padding gives no date.
    QCOMPARE(released(R"({"id": "p", "name": "P", "releasedAt": "2024-05-01"})"),
             std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)));
    QCOMPARE(released(R"({"id": "p", "name": "P", "releasedAt": "spring"})"), std::nullopt);
    QCOMPARE(released(R"({"id": "p", "name": "P", "releasedAt": 20240501})"), std::nullopt);
    QCOMPARE(released(R"({"id": "p", "name": "P", "releasedAt": "2024-5-1"})"), std::nullopt);
    // None of these field fallbacks writes to the log.
    QVERIFY(hubtest::logLines().isEmpty());
}

void TestSampleRecords::directoryDropsAndLogs()
{
    // Of four entries, the number and the pack missing "name" are dropped, leaving "a" and "b".
    const auto envelope = APIEnvelope<PackDirectoryResponse>::fromBytes(
        R"({"ok": true, "data": {"packs": [{"id": "a", "name": "A"}, 5, {"id": "b", "name": "B"}, {"id": "c"}]}})");
    QCOMPARE(envelope.data->packs.size(), 2);
    QCOMPARE(envelope.data->packs.at(1).id, QStringLiteral("b"));
    const QStringList lines = hubtest::logLines();
    // One summary line comes first, then one line per failed entry. An entry that is not an object
    // has no id, so a placeholder stands in its place.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("[PackDirectory] 2 pack COZULEMEDI ve atlandi; 2 pack geldi"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("[PackDirectory] cozulemeyen pack: id=(bilinmiyor) hata=")));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("[PackDirectory] cozulemeyen pack: id=c hata=")));
    // The error text names the missing key.
    QVERIFY(lines.at(2).contains(QStringLiteral("\"name\"")));

    // A missing or non-array "packs" throws, while an empty array decodes to no packs.
    QVERIFY_THROWS_EXCEPTION(DecodingError, PackDirectoryResponse::fromJson(JsonDecode::parse(R"({})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, PackDirectoryResponse::fromJson(JsonDecode::parse(R"({"packs": "x"})")));
    QCOMPARE(PackDirectoryResponse::fromJson(JsonDecode::parse(R"({"packs": []})")).packs.size(), 0);
}

void TestSampleRecords::samplePages()
{
    // Page defaults to 1, a string total gives 0 and a string next gives no next page. Of the
    // three samples, the row without a title and the null are dropped.
    const PackSamplesPage page = PackSamplesPage::fromJson(JsonDecode::parse(
        R"({"product": "dust", "pageSize": 50, "total": "many", "next": "2", "samples": [{"id": "a", "title": "A", "file": "a.wav"}, {"id": "b"}, null]})"));
    QCOMPARE(page.product, QStringLiteral("dust"));
    QCOMPARE(page.page, qint64(1));
    QCOMPARE(page.pageSize, qint64(50));
    QCOMPARE(page.total, qint64(0));
    QCOMPARE(page.next, std::nullopt);
    QCOMPARE(page.samples.size(), 1);
    QCOMPARE(hubtest::logLines(), QStringList{QStringLiteral("[PackSamples] 2 ornek satiri COZULEMEDI ve atlandi (dust sayfa 1)")});

    // Numeric page and next are kept. A missing product gives an empty string.
    const PackSamplesPage second = PackSamplesPage::fromJson(JsonDecode::parse(R"({"page": 2, "next": 3, "samples": []})"));
    QCOMPARE(second.page, qint64(2));
    QCOMPARE(second.next, std::optional<qint64>(3));
    QCOMPARE(second.product, QString());
    // A missing samples key or an object in its place throws.
    QVERIFY_THROWS_EXCEPTION(DecodingError, PackSamplesPage::fromJson(JsonDecode::parse(R"({"page": 1})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, PackSamplesPage::fromJson(JsonDecode::parse(R"({"samples": {}})")));

    // The product echo is the backend's text: placeholders in it stay as written.
    hubtest::clearLog();
    PackSamplesPage::fromJson(JsonDecode::parse(R"({"product": "pack %1", "page": 4, "samples": [{"id": "x"}]})"));
    QCOMPARE(hubtest::logLines(),
             QStringList{QStringLiteral("[PackSamples] 1 ornek satiri COZULEMEDI ve atlandi (pack %1 sayfa 4)")});
}

void TestSampleRecords::fallbackTaglines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tagline");
    // Blank text gives the fixed fallback tagline.
    QTest::newRow("blank") << " \n\t \r\n" << "Kimbet plugin";
    // Text is cut after the first sentence, and the closing mark is replaced by "...". A period
    // inside "1.2" does not end a sentence because no blank follows it.
    QTest::newRow("two sentences") << "Warm tape saturation. Built for vocals." << "Warm tape saturation...";
    QTest::newRow("exclamation") << "Wow! Nice" << "Wow...";
    QTest::newRow("version number") << "Version 1.2 is here" << "Version 1.2 is here";
    // A single sentence ending the text keeps its own mark. Surrounding blanks are trimmed first.
    QTest::newRow("final mark") << "One sentence only." << "One sentence only.";
    QTest::newRow("blanks around") << "  Hello. World  " << "Hello...";
    QTest::newRow("question then newline") << "Why?\nBecause" << "Why...";
    // A mark right at the start leaves an empty first sentence, so only "..." remains.
    QTest::newRow("mark first") << ". x" << "...";
}

void TestSampleRecords::fallbackTaglines()
{
    QFETCH(QString, text);
    QFETCH(QString, tagline);
    QCOMPARE(KimbetCardModel::fallbackTagline(text), tagline);
}

void TestSampleRecords::catalogueLines()
{
    Product p;
    p.description = QStringLiteral("Warm tape saturation. Built for vocals.");
    // Only the first chip is considered: it is blank, so the manifest tagline is used instead of
    // "NEW". The tagline is uppercased and loses its final period.
    p.storeChips = {QStringLiteral("  "), QStringLiteral("NEW")};
    p.manifestTagline = QStringLiteral("Tape warmth for vocals.");
    QCOMPARE(HubCatalogChips::line(p), QStringLiteral("TAPE WARMTH FOR VOCALS"));
    // The chip is trimmed of spaces and tabs and then uppercased.
    p.storeChips = {QStringLiteral(" 120 loops\t")};
    QCOMPARE(HubCatalogChips::line(p), QStringLiteral("120 LOOPS"));
    p.storeChips = {QStringLiteral("\n")}; // a line break is not trimmed away
    QCOMPARE(HubCatalogChips::line(p), QStringLiteral("\n"));
    p.storeChips.clear();
    p.manifestTagline.reset();
    // With no chip and no tagline, the description's first sentence is used, uppercased and
    // without its mark.
    QCOMPARE(HubCatalogChips::line(p), QStringLiteral("WARM TAPE SATURATION"));
    p.description.clear();
    // With no description either, the uppercased fixed fallback is returned.
    QCOMPARE(HubCatalogChips::line(p), QStringLiteral("KIMBET PLUGIN"));
    // A tagline that is present but empty is used as is, with no fallback, so the line is empty.
    p.manifestTagline = QString();
    QCOMPARE(HubCatalogChips::line(p), QString());
}

void TestSampleRecords::junkNeverCrashes()
{
    // The sample and pack objects fill every field they read, so that the mutations change fields
    // that are actually used.
    const QJsonObject sample = JsonDecode::parse(
        R"({"id": "s", "index": 1, "title": "t", "bpm": 120, "key": "Am", "seconds": 3, "length": "0:03", "category": "Drums", "tags": ["loop"], "format": "wav", "previewURL": "https://x.example/p.mp3", "peaksURL": "https://x.example/p.json", "file": "a.wav", "durationMs": 3000, "bytes": 10, "browseCategory": "Drums", "form": "loop"})").toObject();
    const QJsonObject pack = JsonDecode::parse(
        R"({"id": "p", "name": "P", "categories": ["a"], "format": "wav", "licence": "l", "coverURL": "https://x.example/c.png", "bannerURL": "https://x.example/b.png", "downloadEndpoint": "/d", "releasedAt": "2024-01-01", "sampleCount": 1, "longestSeconds": 2, "samples": []})").toObject();
    int rows = 0;
    // Each mutated sample may decode or throw only DecodingError. Any decoded row must also
    // compute its length and kind.
    for (const QJsonObject &candidate : hubtest::mutations(sample)) {
        try {
            const SampleRow row(SampleRow::Wire::fromJson(candidate), QStringLiteral("p"), 1);
            row.lengthText();
            row.kind();
            ++rows;
        } catch (const DecodingError &) {
        }
    }
    // At least one mutation must still decode, otherwise the loop would prove nothing.
    QVERIFY(rows > 0);
    for (const QJsonObject &candidate : hubtest::mutations(pack)) {
        try {
            SamplePackIndex::fromJson(candidate);
        } catch (const DecodingError &) {
        }
    }
    // The fixed seed makes each run produce the same random values.
    QRandomGenerator random(99);
    for (int i = 0; i < 500; ++i) {
        // The random entry may or may not decode, while the well-formed pack and its copy carrying
        // samples always should, hence at least two.
        QJsonArray packs{hubtest::randomValue(random), pack};
        QJsonObject withSamples = pack;
        withSamples.insert(QStringLiteral("samples"), QJsonArray{hubtest::randomValue(random), sample});
        packs.append(withSamples);
        const PackDirectoryResponse directory = PackDirectoryResponse::fromJson(QJsonObject{{QStringLiteral("packs"), packs}});
        QVERIFY(directory.packs.size() >= 2);
        try {
            PackSamplesPage::fromJson(hubtest::randomValue(random));
        } catch (const DecodingError &) {
        }
    }
    // Only string junk is used, since both readers take text.
    for (const QJsonValue &value : hubtest::junkValues()) {
        if (value.isString()) {
            HubSampleNameFacts::read(value.toString());
            KimbetCardModel::fallbackTagline(value.toString());
        }
    }
}

HUB_TEST_MAIN(TestSampleRecords)
