/*
 * Tests how catalogue records are decoded from JSON and then ordered, normalised, merged and
 * filtered, using data-driven QtTest rows. The records covered are version strings, category
 * words, plugin categories, release notes, products, product manifests and the demo catalogue.
 * Most cases build JSON text, decode it through `JsonDecode::parse` and a type's `fromJson`, and
 * check either the fields or that a `DecodingError` is thrown. Checks on logged lines read the
 * shared test log, which `init` empties before each test function. The last test feeds mutated and
 * random input to confirm that decoding only ever fails by throwing `DecodingError`.
 */
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "tst_catalogrecords.h"

#include "HubJunkJson.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "core/APIEnvelope.h"
#include "core/DemoDataProvider.h"
#include "core/JsonDecode.h"
#include "core/Product.h"
#include "core/ProductCategory.h"
#include "core/ReleaseNote.h"
#include "core/SemanticVersion.h"

namespace {

// Parses JSON text through the same decoder the product code uses, so every case shares its
// parsing rules.
QJsonValue json(const char *text)
{
    return JsonDecode::parse(QByteArray(text));
}

// Decodes a product straight from JSON text. A strict-key failure reaches the caller as a thrown
// `DecodingError`.
Product product(const char *text)
{
    return Product::fromJson(json(text));
}

// Builds the expected URL the same way for every comparison, so the checks compare decoded values
// against plain `QUrl`s.
QUrl url(const char *text)
{
    return QUrl(QString::fromUtf8(text));
}

} // namespace

// QtTest runs this before each test function, so log assertions see only lines written by the
// current test.
void TestCatalogRecords::init()
{
    hubtest::clearLog();
}

void TestCatalogRecords::versionParsing_data()
{
    QTest::addColumn<QString>("text");
    // Expected numeric components. An empty list means no component was found at all.
    QTest::addColumn<QList<qint64>>("components");
    QTest::newRow("plain") << "1.2.3" << QList<qint64>{1, 2, 3};
    // Leading letters are skipped rather than making the component zero.
    QTest::newRow("letters before") << "ver2.10" << QList<qint64>{2, 10};
    // The part after a hyphen is dropped from the components, so only the release numbers remain.
    QTest::newRow("suffix") << "1.0-beta" << QList<qint64>{1, 0};
    QTest::newRow("digits in pre-release") << "2.0-beta2" << QList<qint64>{2, 0};
    QTest::newRow("pre-release of three") << "2.0.0-rc1" << QList<qint64>{2, 0, 0};
    // Text after `+` is dropped as well.
    QTest::newRow("build data") << "1.4.2+77" << QList<qint64>{1, 4, 2};
    // A lone word gives a single zero component, while empty text or only dots give none.
    QTest::newRow("word") << "Unknown" << QList<qint64>{0};
    QTest::newRow("empty") << "" << QList<qint64>{};
    QTest::newRow("dots only") << "..." << QList<qint64>{};
    // Empty segments between dots are skipped rather than read as zero.
    QTest::newRow("doubled dots") << "1..2." << QList<qint64>{1, 2};
    // A component that does not fit in 64 bits becomes 0 without affecting its neighbours.
    QTest::newRow("beyond 64 bits") << "1.99999999999999999999.3" << QList<qint64>{1, 0, 3};
    QTest::newRow("int64 max") << "9223372036854775807" << QList<qint64>{std::numeric_limits<qint64>::max()};
    // A digit outside ASCII is not read as a number: that component becomes 0.
    QTest::newRow("arabic numeral") << QString::fromUtf8("1.\u0663") << QList<qint64>{1, 0};
    // The whole component becomes 0 here, even though it starts with an ASCII digit.
    QTest::newRow("mixed numerals") << QString::fromUtf8("1\u0663") << QList<qint64>{0};
    // A digit outside the Basic Multilingual Plane is treated the same way as other non-ASCII
    // digits.
    QTest::newRow("astral digit") << QString::fromUtf8("2.\U0001D7D9") << QList<qint64>{2, 0};
}

void TestCatalogRecords::versionParsing()
{
    QFETCH(QString, text);
    QFETCH(QList<qint64>, components);
    QCOMPARE(SemanticVersion(text).components(), components);
}

void TestCatalogRecords::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // Each row checks both directions of `<`, so a row with two false values asserts that the
    // versions are equivalent.
    QTest::addColumn<bool>("aBeforeB");
    QTest::addColumn<bool>("bBeforeA");
    // Missing trailing components compare like zeros, so these two are equal.
    QTest::newRow("1.2 vs 1.2.0") << "1.2" << "1.2.0" << false << false;
    // Components compare as numbers, not as text: 9 is less than 10.
    QTest::newRow("1.9 vs 1.10") << "1.9" << "1.10" << true << false;
    QTest::newRow("1.2 vs 1.2.1") << "1.2" << "1.2.1" << true << false;
    QTest::newRow("rc before release") << "2.0.0-rc1" << "2.0.0" << true << false;
    // A pre-release sorts before its release even when the release has fewer components, since 2.0
    // and 2.0.0 are equal.
    QTest::newRow("rc before shorter release") << "2.0.0-rc1" << "2.0" << true << false;
    QTest::newRow("rc after older release") << "1.9.9" << "2.0.0-rc1" << true << false;
    QTest::newRow("beta before release") << "2.0-beta" << "2.0" << true << false;
    QTest::newRow("rc1 before rc2") << "2.0.0-rc1" << "2.0.0-rc2" << true << false;
    // Numeric pre-release identifiers compare by value: 2 is less than 11.
    QTest::newRow("numeric identifiers by value") << "1.0.0-beta.2" << "1.0.0-beta.11" << true << false;
    // A numeric identifier sorts before an alphanumeric one.
    QTest::newRow("number before word") << "1.0.0-1" << "1.0.0-alpha" << true << false;
    // When every shared identifier is equal, the shorter identifier list sorts first.
    QTest::newRow("shorter list first") << "1.0.0-alpha" << "1.0.0-alpha.1" << true << false;
    QTest::newRow("alpha before beta") << "1.0.0-alpha.beta" << "1.0.0-beta" << true << false;
    QTest::newRow("same pre-release") << "1.0.0-rc.1" << "1.0.0-rc.1" << false << false;
    QTest::newRow("build data ignored") << "1.0.0+5" << "1.0.0" << false << false;
    // A hyphen with nothing after it adds no pre-release part, so the version counts as a plain
    // release.
    QTest::newRow("stray hyphen is a release") << "2.0-" << "2.0" << false << false;
    // "Unknown" parses as component {0}, which sorts below 0.1.
    QTest::newRow("unknown oldest") << "Unknown" << "0.1" << true << false;
    // Empty text has no components, and it compares equal to 0.0.
    QTest::newRow("empty vs zero") << "" << "0.0" << false << false;
    // The oversized component becomes 0, so the left side acts as 1.0 and sorts before 1.1.
    QTest::newRow("huge part") << "1.99999999999999999999" << "1.1" << true << false;
}

void TestCatalogRecords::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, aBeforeB);
    QFETCH(bool, bBeforeA);
    QCOMPARE(SemanticVersion(a) < SemanticVersion(b), aBeforeB);
    QCOMPARE(SemanticVersion(b) < SemanticVersion(a), bBeforeA);
}

void TestCatalogRecords::categories_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<ProductCategory>("fallback");
    // The lenient lookup trims whitespace, ignores case and treats hyphens and spaces as
    // underscores.
    QTest::newRow("sample pack with blanks") << " Sample-Pack \n" << false << ProductCategory::samplePack;
    QTest::newRow("preset bank") << "preset bank" << false << ProductCategory::presetBank;
    QTest::newRow("exact word") << "sample_pack" << false << ProductCategory::samplePack;
    // Both this row and the next use empty text. The `isNull` column decides whether an absent
    // value or an empty string is passed, and both fall back to plugin.
    QTest::newRow("nil") << "" << true << ProductCategory::plugin;
    QTest::newRow("empty") << "" << false << ProductCategory::plugin;
    QTest::newRow("other word") << "synth" << false << ProductCategory::plugin;
    // Only a single separator is mapped, so an underscore followed by a space does not match and
    // falls back to plugin.
    QTest::newRow("underscore and blank") << "preset_ bank" << false << ProductCategory::plugin;
}

void TestCatalogRecords::categories()
{
    QFETCH(QString, text);
    QFETCH(bool, isNull);
    QFETCH(ProductCategory, fallback);
    // Builds the optional argument from the row's flag, because a QString column cannot tell an
    // absent value from an empty one.
    const std::optional<QString> given = isNull ? std::nullopt : std::optional<QString>(text);
    QCOMPARE(productCategoryFromRawValueFallback(given), fallback);
}

void TestCatalogRecords::categoryRawValuesAreExact()
{
    // Unlike the lenient fallback, the exact lookup needs the exact lowercase raw word.
    QVERIFY(productCategoryFromRawValue(QStringLiteral("sample_pack")) == ProductCategory::samplePack);
    QVERIFY(!productCategoryFromRawValue(QStringLiteral("Sample_Pack")));
    QVERIFY(!productCategoryFromRawValue(QStringLiteral("SAMPLE_PACK")));
    // Round trip: each listed category's raw value maps back to that category.
    for (const auto c : {ProductCategory::plugin, ProductCategory::samplePack, ProductCategory::presetBank})
        QVERIFY(productCategoryFromRawValue(rawValue(c)) == c);
}

void TestCatalogRecords::pluginCategories()
{
    // The label must have visible text for the category to be usable. The test expects spaces and
    // tabs alone to fail this.
    QVERIFY(PluginCategory::fromJson(json(R"({"id": "a", "label": "b", "position": 2})")).isUsable());
    QVERIFY(!PluginCategory::fromJson(json(R"({"id": "a", "label": "  \t ", "position": 2})")).isUsable());
    // Line breaks are not trimmed by the test, so they count as text.
    QVERIFY(PluginCategory::fromJson(json(R"({"id": "a", "label": "\n", "position": 2})")).isUsable());
    // Missing or fractional positions and non-string ids throw instead of being defaulted.
    QVERIFY_THROWS_EXCEPTION(DecodingError, PluginCategory::fromJson(json(R"({"id": "a", "label": "b"})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError,
                             PluginCategory::fromJson(json(R"({"id": "a", "label": "b", "position": 1.5})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError,
                             PluginCategory::fromJson(json(R"({"id": 1, "label": "b", "position": 1})")));
}

void TestCatalogRecords::releaseNotes()
{
    // A note without an id gets a generated one, and null notes decode to an empty list.
    const QJsonValue value = json(R"({"version": "1.0", "notes": null})");
    const ReleaseNote first = ReleaseNote::fromJson(value);
    const ReleaseNote second = ReleaseNote::fromJson(value);
    QCOMPARE(first.notes, QStringList());
    QCOMPARE(first.date, QString());
    // Decoding the same object twice must give two different ids, so ids are freshly generated
    // rather than derived from the content.
    QVERIFY(first.id != second.id);
    // The generated id is an uppercase UUID string that `QUuid` can parse back.
    QCOMPARE(first.id, first.id.toUpper());
    QVERIFY(!QUuid::fromString(first.id).isNull());

    // Given values are kept exactly as written, with no trimming of id, version or notes.
    const ReleaseNote kept = ReleaseNote::fromJson(json(R"({"id": " x ", "version": " 2 ", "date": "d", "notes": [" a "]})"));
    QCOMPARE(kept.id, QStringLiteral(" x "));
    QCOMPARE(kept.version, QStringLiteral(" 2 "));
    QCOMPARE(kept.notes, QStringList{QStringLiteral(" a ")});

    // A missing version throws, as does a wrong type for date, a notes entry or the id.
    QVERIFY_THROWS_EXCEPTION(DecodingError, ReleaseNote::fromJson(json(R"({"notes": []})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, ReleaseNote::fromJson(json(R"({"version": "1", "date": 5})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, ReleaseNote::fromJson(json(R"({"version": "1", "notes": [1]})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, ReleaseNote::fromJson(json(R"({"version": "1", "id": 7})")));
}

void TestCatalogRecords::minimalProduct()
{
    // Only id and name are required. The other fields take defaults, for example the version text
    // "Unknown" and the plugin category.
    const Product p = product(R"({"id": "talvo", "name": "TALVO"})");
    QCOMPARE(p.id, QStringLiteral("talvo"));
    QCOMPARE(p.description, QString());
    QCOMPARE(p.latestVersion, QStringLiteral("Unknown"));
    QVERIFY(p.releaseNotes.isEmpty());
    QCOMPARE(p.category, ProductCategory::plugin);
    QCOMPARE(p.rawType, std::nullopt);
    QVERIFY(p.compatibleWith.isEmpty());
    QVERIFY(!p.isBackendOwned);
    QVERIFY(!p.isBackendInstalled);
    QVERIFY(p.storeChips.isEmpty());
    QVERIFY(p.galleryURLs.isEmpty());
    // `Product` equality covers every field, so the decoded value must match a default-constructed
    // one in every field apart from id and name.
    Product expected;
    expected.id = QStringLiteral("talvo");
    expected.name = QStringLiteral("TALVO");
    QCOMPARE(p, expected); // every optional field absent
    // Decoding a complete and valid minimum must not log anything.
    QVERIFY(hubtest::logLines().isEmpty());
}

void TestCatalogRecords::productStrictAndLenientKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    // True rows only need to decode without throwing. False rows must throw `DecodingError`.
    QTest::addColumn<bool>("decodes");
    // Keys in this first group are strict: a missing required key or a wrong type throws.
    QTest::newRow("no id") << QByteArray(R"({"name": "n"})") << false;
    QTest::newRow("null name") << QByteArray(R"({"id": "a", "name": null})") << false;
    QTest::newRow("number id") << QByteArray(R"({"id": 1, "name": "n"})") << false;
    QTest::newRow("number latestVersion") << QByteArray(R"({"id": "a", "name": "n", "latestVersion": 2})") << false;
    QTest::newRow("string owned") << QByteArray(R"({"id": "a", "name": "n", "owned": "yes"})") << false;
    QTest::newRow("number installed") << QByteArray(R"({"id": "a", "name": "n", "installed": 1})") << false;
    QTest::newRow("number description") << QByteArray(R"({"id": "a", "name": "n", "description": 1})") << false;
    QTest::newRow("object status") << QByteArray(R"({"id": "a", "name": "n", "status": {}})") << false;
    QTest::newRow("string visible") << QByteArray(R"({"id": "a", "name": "n", "visible": "no"})") << false;
    // A wrong-typed "visible" still throws even though the other visibility key holds a valid
    // value.
    QTest::newRow("string visible beats is_visible")
        << QByteArray(R"({"id": "a", "name": "n", "visible": "no", "is_visible": true})") << false;
    QTest::newRow("number all_access_included")
        << QByteArray(R"({"id": "a", "name": "n", "all_access_included": 1})") << false;
    QTest::newRow("not an object") << QByteArray(R"(["a"])") << false;
    // Keys from here on are lenient: a wrong type is ignored instead of failing the whole product.
    QTest::newRow("number accent") << QByteArray(R"({"id": "a", "name": "n", "accent": 5})") << true;
    QTest::newRow("number imageURL") << QByteArray(R"({"id": "a", "name": "n", "imageURL": 5})") << true;
    QTest::newRow("string freeProduct") << QByteArray(R"({"id": "a", "name": "n", "freeProduct": "x"})") << true;
    QTest::newRow("object tagline") << QByteArray(R"({"id": "a", "name": "n", "tagline": {}})") << true;
    QTest::newRow("bad storeChips") << QByteArray(R"({"id": "a", "name": "n", "storeChips": [1]})") << true;
    // A size far beyond qint64 is dropped rather than causing a throw.
    QTest::newRow("huge size") << QByteArray(R"({"id": "a", "name": "n", "linux_installer_size_bytes": 1e30})") << true;
    // Null counts as absent even for strict keys, so this row decodes.
    QTest::newRow("null everywhere")
        << QByteArray(R"({"id": "a", "name": "n", "latestVersion": null, "owned": null, "visible": null,)"
                         R"("status": null, "description": null, "releaseNotes": null, "pluginCategory": null})")
        << true;
}

void TestCatalogRecords::productStrictAndLenientKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    if (decodes) {
        // Passing here means only that decoding returned, because an escaping exception would fail
        // the test.
        Product::fromJson(JsonDecode::parse(json));
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodingError, Product::fromJson(JsonDecode::parse(json)));
    }
}

void TestCatalogRecords::productKeyPreference()
{
    // Each key pair below puts a null, blank or wrong-typed value under one spelling and a usable
    // value under the other, to show which key wins.
    const Product p = product(R"({"id": "a", "name": "n",)"
        R"("latestVersion": null, "latest_version": "2.1",)"
        R"("freeProduct": "yes", "free_product": true,)"
        R"("accent": 12, "tagline": "  Warm  ",)"
        R"("imageURL": "  ", "image_url": " https://cdn.example.com/a.png ",)"
        R"("purchaseUrl": "https://shop.example.com/a",)"
        R"("download_url": "https://d.example.com/snake", "downloadURL": "https://d.example.com/camel",)"
        R"("installName": "   ", "install_name": " Talvo ",)"
        R"("storeChips": "NEW", "store_chips": ["HOT", " x "],)"
        R"("visible": null, "is_visible": true})");
    // A null in the first key falls through to the snake-case key.
    QCOMPARE(p.latestVersion, QStringLiteral("2.1"));
    // A string under the first key is ignored, and the boolean under the second key is used.
    QCOMPARE(p.freeProductFlag, std::optional<bool>(true));
    // A numeric accent is dropped rather than converted.
    QCOMPARE(p.accentHex, std::nullopt);
    // The tagline is kept untrimmed.
    QCOMPARE(p.manifestTagline, std::optional<QString>(QStringLiteral("  Warm  ")));
    // A blank URL counts as absent. The next URL is trimmed before it is parsed.
    QCOMPARE(p.imageURL, std::optional<QUrl>(url("https://cdn.example.com/a.png")));
    QCOMPARE(p.purchaseURL, std::optional<QUrl>(url("https://shop.example.com/a")));
    // Here the snake-case key wins, even though the camel-case key also holds a valid URL.
    QCOMPARE(p.downloadURL, std::optional<QUrl>(url("https://d.example.com/snake")));
    // The install name is trimmed after the blank first key is skipped.
    QCOMPARE(p.installName, std::optional<QString>(QStringLiteral("Talvo")));
    // A string instead of an array falls through to the next key. Chip entries are kept untrimmed.
    QCOMPARE(p.storeChips, (QStringList{QStringLiteral("HOT"), QStringLiteral(" x ")}));
    QCOMPARE(p.visibleFlag, std::optional<bool>(true));
}

void TestCatalogRecords::typeWords_data()
{
    QTest::addColumn<QByteArray>("json");
    // Expected normalised raw type. An empty string stands for no raw type.
    QTest::addColumn<QString>("rawType"); // empty: none
    QTest::addColumn<ProductCategory>("category");
    // The type is trimmed, lowercased, and its spaces and hyphens become underscores.
    QTest::newRow("Preset Bank") << QByteArray(R"({"type": " Preset Bank "})") << "preset_bank" << ProductCategory::presetBank;
    QTest::newRow("PRESET-BANK") << QByteArray(R"({"type": "PRESET-BANK"})") << "preset_bank" << ProductCategory::presetBank;
    QTest::newRow("sample pack") << QByteArray(R"({"type": "sample pack"})") << "sample_pack" << ProductCategory::samplePack;
    // An unknown word is still stored normalised as the raw type, while the category falls back to
    // plugin.
    QTest::newRow("other word") << QByteArray(R"({"type": "Synth"})") << "synth" << ProductCategory::plugin;
    // A blank type or a non-string type is skipped, and the next type key is read.
    QTest::newRow("blank falls through") << QByteArray(R"({"type": "  ", "productType": "sample_pack"})") << "sample_pack"
                                         << ProductCategory::samplePack;
    QTest::newRow("number falls through") << QByteArray(R"({"type": 3, "product_category": "preset-bank"})")
                                          << "preset_bank" << ProductCategory::presetBank;
    QTest::newRow("none") << QByteArray(R"({})") << "" << ProductCategory::plugin;
}

void TestCatalogRecords::typeWords()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, rawType);
    QFETCH(ProductCategory, category);
    // Adds the required id and name, so each row only needs to supply the type keys.
    QJsonObject o = JsonDecode::parse(json).toObject();
    o.insert(QStringLiteral("id"), QStringLiteral("a"));
    o.insert(QStringLiteral("name"), QStringLiteral("n"));
    const Product p = Product::fromJson(o);
    QCOMPARE(p.rawType.value_or(QString()), rawType);
    QCOMPARE(p.category, category);
}

void TestCatalogRecords::compatibility_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");
    // A preset bank whose name or description contains the target word, in any case, gets that
    // word as its default compatibility.
    QTest::newRow("serum preset bank")
        << QByteArray(R"({"id": "b", "name": "Lush SERUM Pads", "type": "preset_bank"})") << QStringList{"serum"};
    QTest::newRow("serum in description")
        << QByteArray(R"({"id": "b", "name": "Pads", "description": "for serum", "type": "preset_bank"})")
        << QStringList{"serum"};
    // The same name does not produce the default for a plugin or a sample pack.
    QTest::newRow("serum plug-in") << QByteArray(R"({"id": "b", "name": "Lush Serum Pads"})") << QStringList{};
    QTest::newRow("serum sample pack")
        << QByteArray(R"({"id": "b", "name": "Serum Pads", "type": "sample_pack"})") << QStringList{};
    // Comma-separated text is split, trimmed, lowercased and deduplicated, and then sorted. Empty
    // pieces are dropped.
    QTest::newRow("comma text")
        << QByteArray(R"({"id": "b", "name": "n", "compatible_with": " Vital , serum,, VITAL ,Ableton"})")
        << QStringList{"ableton", "serum", "vital"};
    // A present array decides even when it is empty, so the second key is never read.
    QTest::newRow("empty snake array wins")
        << QByteArray(R"({"id": "b", "name": "n", "compatible_with": [], "compatibleWith": ["vital"]})")
        << QStringList{};
    // The default from name and type still applies once the chosen array turns out to be empty.
    QTest::newRow("empty array then serum default")
        << QByteArray(R"({"id": "b", "name": "Serum", "type": "preset bank", "compatible_with": [], "compatibleWith": ["vital"]})")
        << QStringList{"serum"};
    // A non-array value falls through to the next key. Blank entries there are dropped and the
    // rest are lowercased.
    QTest::newRow("wrong type falls through")
        << QByteArray(R"({"id": "b", "name": "n", "compatible_with": 5, "compatibleWith": ["Vital", " "]})")
        << QStringList{"vital"};
}

void TestCatalogRecords::compatibility()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    QCOMPARE(Product::fromJson(JsonDecode::parse(json)).compatibleWith, expected);
}

void TestCatalogRecords::invalidAddressesAreLogged()
{
    // Each of the three URL fields gets at least one invalid value, to show both the fallback and
    // the logging.
    const Product p = product(R"({"id": "talvo", "name": "n",)"
        R"("imageURL": "not a url", "image_url": "https://cdn.example.com/ok.png",)"
        R"("thumbnailURL": "relative/path.png",)"
        R"("galleryURLs": ["bad one", " ", "also bad"], "gallery_urls": ["https://cdn.example.com/g.png"]})");
    // The invalid first image URL is logged, and then the next key's valid URL is used.
    QCOMPARE(p.imageURL, std::optional<QUrl>(url("https://cdn.example.com/ok.png")));
    // A relative path is rejected as invalid instead of being resolved.
    QCOMPARE(p.thumbnailURL, std::nullopt);
    QVERIFY(p.galleryURLs.isEmpty()); // the first array decides
    // Two gallery lines come from the two bad entries. The blank entry is skipped without a log
    // line.
    QCOMPARE(hubtest::logLines(),
             (QStringList{
                 QStringLiteral("Product manifest URL invalid: product=talvo field=imageURL"),
                 QStringLiteral("Product manifest URL invalid: product=talvo field=thumbnailURL"),
                 QStringLiteral("Product manifest gallery URL invalid: product=talvo field=galleryURLs"),
                 QStringLiteral("Product manifest gallery URL invalid: product=talvo field=galleryURLs"),
             }));
}

void TestCatalogRecords::releaseNotesOfProduct()
{
    // A plain string array becomes one note. It takes the product's latest version and no date,
    // blank lines are dropped and the remaining lines are trimmed.
    const Product lines = product(R"({"id": "a", "name": "n", "latestVersion": "1.4",)"
        R"("releaseNotes": ["  ", " Faster loading "]})");
    // Unlike `ReleaseNote::fromJson`, this form trims the text of each line.
    QCOMPARE(lines.releaseNotes.size(), 1);
    QCOMPARE(lines.releaseNotes.first().version, QStringLiteral("1.4"));
    QCOMPARE(lines.releaseNotes.first().date, QString());
    QCOMPARE(lines.releaseNotes.first().notes, QStringList{QStringLiteral("Faster loading")});
    QVERIFY(!lines.releaseNotes.first().id.isEmpty());

    // An empty array counts as absent here, so the next key's objects are used.
    const Product fallsThrough = product(R"({"id": "a", "name": "n",)"
        R"("releaseNotes": [], "release_notes": [{"version": "1.0", "date": "2024-01-01", "notes": ["x"]}]})");
    QCOMPARE(fallsThrough.releaseNotes.size(), 1);
    QCOMPARE(fallsThrough.releaseNotes.first().version, QStringLiteral("1.0"));

    // One bad note object drops the whole list to the next key.
    const Product bad = product(R"({"id": "a", "name": "n",)"
        R"("releaseNotes": [{"version": "1.0"}, {"notes": []}], "release_notes": ["fallback"]})");
    // The fallback note comes from a string array on a product without a version, so it takes the
    // default version text.
    QCOMPARE(bad.releaseNotes.size(), 1);
    QCOMPARE(bad.releaseNotes.first().notes, QStringList{QStringLiteral("fallback")});
    QCOMPARE(bad.releaseNotes.first().version, QStringLiteral("Unknown"));
}

void TestCatalogRecords::releaseDays()
{
    // A date-only value becomes midnight UTC.
    QCOMPARE(product(R"({"id": "a", "name": "n", "releasedAt": "2024-05-01"})").releasedAt,
             std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)));
    // An offset is converted to UTC with its milliseconds kept: 10:00 at +02:00 becomes
    // 08:00:00.250 UTC.
    QCOMPARE(product(R"({"id": "a", "name": "n", "released_at": "2024-05-01T10:00:00.250+02:00"})").releasedAt,
             std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0, 250), Qt::UTC)));
    // The first key holding a string decides, even when it does not parse.
    QCOMPARE(product(R"({"id": "a", "name": "n", "releasedAt": "soon", "released_at": "2024-05-01"})").releasedAt,
             std::nullopt);
    // A non-string value does not decide, so the next key's date is used.
    QCOMPARE(product(R"({"id": "a", "name": "n", "releasedAt": 5, "released_at": "2024-05-01"})").releasedAt,
             std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)));
}

void TestCatalogRecords::sizesAndPluginCategories()
{
    // A size object without a linux entry falls through to the flat key. 5000000000 is above the
    // 32-bit range and must be kept whole.
    QCOMPARE(product(R"({"id": "a", "name": "n", "sizeBytes": {"win": 1}, "linux_installer_size_bytes": 5000000000})")
                 .linuxInstallerSizeBytes,
             std::optional<qint64>(5'000'000'000));
    // The flat size key wins over the size object's linux entry.
    QCOMPARE(product(R"({"id": "a", "name": "n", "linuxInstallerSizeBytes": 12, "sizeBytes": {"linux": 7}})")
                 .linuxInstallerSizeBytes,
             std::optional<qint64>(12));
    // A string size inside the first object falls through to the second object.
    QCOMPARE(product(R"({"id": "a", "name": "n", "sizeBytes": {"linux": "1"}, "size_bytes": {"linux": 7}})")
                 .linuxInstallerSizeBytes,
             std::optional<qint64>(7));
    // The other platform's size is not this platform's package.
    QCOMPARE(product(R"({"id": "a", "name": "n", "sizeBytes": {"mac": 3}, "mac_installer_size_bytes": 9})")
                 .linuxInstallerSizeBytes,
             std::nullopt);
    // A fractional size is dropped rather than truncated.
    QCOMPARE(product(R"({"id": "a", "name": "n", "sizeBytes": {"linux": 2.5}})").linuxInstallerSizeBytes, std::nullopt);
    // A blank plugin-category id makes the category unusable, so none is stored.
    QCOMPARE(product(R"({"id": "a", "name": "n", "pluginCategory": {"id": " ", "label": "EQ", "position": 1}})")
                 .pluginCategory,
             std::nullopt);
    // The first object lacks label and position and so fails to decode. The decoder then falls
    // through to the second key.
    const Product p = product(R"({"id": "a", "name": "n", "pluginCategory": {"id": "eq"},)"
        R"("plugin_category": {"id": "eq", "label": "EQ", "position": 3}})");
    QVERIFY(p.pluginCategory);
    QCOMPARE(p.pluginCategory->position, 3);
}

void TestCatalogRecords::derivedMembers()
{
    Product p;
    // An empty bundle name does not win over an install name that is set.
    p.pluginBundleName = QString();
    p.installName = QStringLiteral("Talvo");
    QCOMPARE(p.explicitInstallName(), std::optional<QString>(QStringLiteral("Talvo")));
    p.installName.reset();
    p.pluginBundleName.reset();
    QCOMPARE(p.explicitInstallName(), std::nullopt);

    // Equal image and thumbnail URLs appear only once among the candidates.
    p.imageURL = url("https://cdn.example.com/a.png");
    p.thumbnailURL = url("https://cdn.example.com/a.png");
    QCOMPARE(p.cardImageCandidates(), QList<QUrl>{url("https://cdn.example.com/a.png")});
    p.imageURL.reset();
    // With the image gone, the thumbnail alone remains as a candidate.
    QCOMPARE(p.cardImageCandidates(), QList<QUrl>{url("https://cdn.example.com/a.png")});
}

void TestCatalogRecords::freeAndHiddenRules()
{
    Product p;
    p.id = QStringLiteral("Pandu");
    // This id is free without any flag.
    QVERIFY(p.isFree());
    p.freeProductFlag = false;
    QVERIFY(!p.isFree()); // an explicit false overrides the set
    p.id = QStringLiteral("talvo");
    // A true flag makes a product free even when its id does not match.
    p.freeProductFlag = true;
    QVERIFY(p.isFree());

    p.id = QStringLiteral("VOSTRA");
    // These ids are hidden by id alone. Matching is not case-blind for every id: the uppercase
    // form of the second id is not hidden.
    QVERIFY(p.isHidden());
    p.id = QStringLiteral("orsel");
    QVERIFY(p.isHidden());
    p.id = QStringLiteral("ORSEL");
    QVERIFY(!p.isHidden());
    // An explicit false visibility flag hides a product whatever its id.
    p.visibleFlag = false;
    QVERIFY(p.isHidden());
}

void TestCatalogRecords::preservedMetadata()
{
    // The fresh record has no version, owned flag, installer URL, type or notes, so those fields
    // must come from the earlier record.
    Product fresh = product(R"({"id": "talvo", "name": "TALVO 2", "storeChips": ["NEW"],)"
                                R"("downloadEndpoint": "/dl/new"})");
    // The earlier id differs only in case. The merged result still keeps the fresh id.
    Product before = product(R"({"id": "TALVO", "name": "TALVO", "latestVersion": "1.3",)"
        R"("linuxInstallerURL": "https://d.example.com/talvo.pkg", "owned": true, "type": "Sample Pack",)"
        R"("storeChips": ["OLD"], "downloadEndpoint": "/dl/old", "compatibleWith": ["Serum", "serum"],)"
        R"("releaseNotes": ["note"]})");
    const Product merged = fresh.withPreservedDownloadMetadata(before);
    QCOMPARE(merged.id, QStringLiteral("talvo"));
    QCOMPARE(merged.name, QStringLiteral("TALVO 2"));
    // Fresh fields that hold the default "Unknown" version are filled from the earlier record.
    QCOMPARE(merged.latestVersion, QStringLiteral("1.3"));
    QCOMPARE(merged.linuxInstallerURL, before.linuxInstallerURL);
    // The owned flag is carried over from the earlier record.
    QVERIFY(merged.isBackendOwned);
    // Chips and the download endpoint that are non-empty in the fresh record win over the earlier
    // ones.
    QCOMPARE(merged.storeChips, QStringList{QStringLiteral("NEW")});
    QCOMPARE(merged.downloadEndpoint, std::optional<QString>(QStringLiteral("/dl/new")));
    // Raw type and category come from the earlier record. Its raw type was normalised when it was
    // decoded.
    QCOMPARE(merged.rawType, std::optional<QString>(QStringLiteral("sample_pack")));
    QCOMPARE(merged.category, ProductCategory::samplePack);
    // The earlier list's two case variants were collapsed into one lowercase entry when that
    // record was decoded.
    QCOMPARE(merged.compatibleWith, QStringList{QStringLiteral("serum")});
    QCOMPARE(merged.releaseNotes, before.releaseNotes);

    // Emptying the fresh chips and endpoint, and giving it a real version, shows the opposite
    // direction of each rule.
    fresh.storeChips.clear();
    fresh.downloadEndpoint.reset();
    fresh.latestVersion = QStringLiteral("2.0");
    const Product taken = fresh.withPreservedDownloadMetadata(before);
    // Empty fresh values are filled in from the earlier record.
    QCOMPARE(taken.storeChips, QStringList{QStringLiteral("OLD")});
    QCOMPARE(taken.downloadEndpoint, std::optional<QString>(QStringLiteral("/dl/old")));
    // A real fresh version is not replaced.
    QCOMPARE(taken.latestVersion, QStringLiteral("2.0"));
}

void TestCatalogRecords::rawTypeCopy()
{
    const Product p = product(R"({"id": "a", "name": "n", "type": "preset_bank", "compatible_with": ["B", "a"]})");
    // The copy normalises the new type and recomputes the category. It also lowercases and sorts
    // the compatibility list.
    const Product changed = p.withRawType(QStringLiteral(" Sample-Pack "));
    QCOMPARE(changed.rawType, std::optional<QString>(QStringLiteral("sample_pack")));
    QCOMPARE(changed.category, ProductCategory::samplePack);
    QCOMPARE(changed.compatibleWith, (QStringList{"a", "b"}));
    // A blank type becomes no raw type at all, and no type falls back to the plugin category.
    QCOMPARE(p.withRawType(QStringLiteral("  ")).rawType, std::nullopt);
    QCOMPARE(p.withRawType(std::nullopt).category, ProductCategory::plugin);
}

void TestCatalogRecords::manifestWithEveryKind()
{
    // Ten entries: three fail to decode (no name, not an object, string owned), leaving seven, and
    // three of those are hidden. That leaves four products.
    const auto envelope = APIEnvelope<ProductsManifest>::fromBytes(R"({"ok": true, "data": {"products": [)"
        R"({"id": "talvo", "name": "TALVO", "type": "plugin", "latestVersion": "1.2.0",)"
         R"("linuxInstallerURL": "https://d.example.com/talvo.pkg", "owned": true, "allAccessIncluded": true},)"
        R"({"id": "dust-kit", "name": "Dust Kit", "type": "sample_pack", "downloadEndpoint": "/api/packs/dust-kit",)"
         R"("storeChips": ["120 LOOPS"]},)"
        R"({"id": "lush-pads", "name": "Lush Pads for Serum", "product_type": "Preset Bank"},)"
        R"({"id": "quarlo", "name": "QUARLO", "type": "device", "visible": true},)"
        R"({"id": "orsel", "name": "Orsel", "type": "assistant"},)"
        R"({"id": "Vostra", "name": "VOSTRA"},)"
        R"({"id": "hidden-one", "name": "Hidden", "is_visible": false},)"
        R"({"id": "broken", "owned": true},)"
        R"("not even an object",)"
        R"({"id": "bad-owned", "name": "x", "owned": "yes"})"
    R"(]}})");
    QVERIFY(envelope.ok);
    QVERIFY(envelope.data);
    const QList<Product> &products = envelope.data->products;
    // The three hidden products are dropped after decoding, so only four remain.
    QCOMPARE(products.size(), 4);
    QCOMPARE(products.at(0).id, QStringLiteral("talvo"));
    QCOMPARE(products.at(0).category, ProductCategory::plugin);
    QCOMPARE(products.at(0).allAccessIncludedFlag, std::optional<bool>(true));
    QCOMPARE(products.at(1).category, ProductCategory::samplePack);
    QCOMPARE(products.at(1).downloadEndpoint, std::optional<QString>(QStringLiteral("/api/packs/dust-kit")));
    QCOMPARE(products.at(2).category, ProductCategory::presetBank);
    QCOMPARE(products.at(2).compatibleWith, QStringList{QStringLiteral("serum")});
    // An unknown type word is kept as the raw type while the category stays plugin.
    QCOMPARE(products.at(3).rawType, std::optional<QString>(QStringLiteral("device")));
    QCOMPARE(products.at(3).category, ProductCategory::plugin);

    const QStringList lines = hubtest::logLines();
    // One summary line, then one line per failed entry in input order, then one line per removed
    // hidden product.
    QCOMPARE(lines.size(), 7);
    // The summary gives the failure count (3) and the count of decoded entries (7).
    QCOMPARE(lines.at(0), QStringLiteral("[Manifest] 3 urun COZULEMEDI ve atlandi; 7 urun geldi"));
    // The error text names the missing key, and the failed entry's id is taken from its raw
    // object.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("[Manifest] cozulemeyen urun: id=broken hata=")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).contains(QStringLiteral("\"name\"")), qPrintable(lines.at(1)));
    // The entry that is not an object has no id to report, so a placeholder is used instead.
    QVERIFY(lines.at(2).startsWith(QStringLiteral("[Manifest] cozulemeyen urun: id=(bilinmiyor) hata=")));
    QVERIFY(lines.at(3).startsWith(QStringLiteral("[Manifest] cozulemeyen urun: id=bad-owned hata=")));
    QVERIFY(lines.at(3).contains(QStringLiteral("\"owned\"")));
    QCOMPARE(lines.at(4), QStringLiteral("[Manifest] gizli urun ayiklandi: orsel"));
    QCOMPARE(lines.at(5), QStringLiteral("[Manifest] gizli urun ayiklandi: Vostra"));
    QCOMPARE(lines.at(6), QStringLiteral("[Manifest] gizli urun ayiklandi: hidden-one"));
}

void TestCatalogRecords::manifestOfThreeWithOneNameless()
{
    // A nameless entry is skipped and logged, while the other two entries still decode.
    const ProductsManifest manifest = ProductsManifest::fromJson(
        json(R"({"products": [{"id": "a", "name": "A"}, {"id": "b"}, {"id": "c", "name": "C"}]})"));
    QCOMPARE(manifest.products.size(), 2);
    const QStringList lines = hubtest::logLines();
    QCOMPARE(lines.size(), 2);
    // Counts: three entries, one failed and two decoded.
    QCOMPARE(lines.at(0), QStringLiteral("[Manifest] 1 urun COZULEMEDI ve atlandi; 2 urun geldi"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("[Manifest] cozulemeyen urun: id=b hata=")));
}

void TestCatalogRecords::manifestShapes()
{
    // An empty list decodes quietly, without writing the summary line.
    QCOMPARE(ProductsManifest::fromJson(json(R"({"products": []})")).products.size(), 0);
    QVERIFY(hubtest::logLines().isEmpty());
    // The list itself is strict: a missing list, a non-array list, a null list or a top-level
    // array all throw.
    QVERIFY_THROWS_EXCEPTION(DecodingError, ProductsManifest::fromJson(json(R"({})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, ProductsManifest::fromJson(json(R"({"products": {}})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, ProductsManifest::fromJson(json(R"({"products": null})")));
    QVERIFY_THROWS_EXCEPTION(DecodingError, ProductsManifest::fromJson(json(R"([])")));
}

void TestCatalogRecords::demoCatalogue()
{
    // Two calls must return equal catalogues.
    const QList<Product> &first = DemoDataProvider::products();
    const QList<Product> &second = DemoDataProvider::products();
    QCOMPARE(first, second);
    QCOMPARE(first.size(), 2);
    QCOMPARE(first.at(0).name, QStringLiteral("TASSIK"));
    QCOMPARE(first.at(1).name, QStringLiteral("OMBREL"));
    QCOMPARE(first.at(0).id, QStringLiteral("tassik"));
    QCOMPARE(first.at(1).id, QStringLiteral("ombrel"));
    const QStringList versions{QStringLiteral("1.0.0"), QStringLiteral("0.9.0")};
    // Both demo products share the same shape. Only the version and id differ, and the installer
    // paths are built from the id.
    for (int i = 0; i < 2; ++i) {
        const Product &p = first.at(i);
        QCOMPARE(p.latestVersion, versions.at(i));
        QCOMPARE(p.releaseNotes.size(), 1);
        QCOMPARE(p.releaseNotes.first().version, versions.at(i));
        QCOMPARE(p.releaseNotes.first().date, QStringLiteral("2026-06-13"));
        // These dereference the optional installer URLs, which the demo products are expected to
        // set.
        QVERIFY(p.linuxInstallerURL->path().endsWith(QStringLiteral("/downloads/") + p.id + QStringLiteral(".deb")));
        QVERIFY(p.windowsInstallerURL->path().endsWith(QStringLiteral("/downloads/") + p.id + QStringLiteral(".exe")));
        QCOMPARE(p.category, ProductCategory::plugin);
        QVERIFY(!p.isBackendOwned && !p.isBackendInstalled);
        QVERIFY(p.storeChips.isEmpty() && p.galleryURLs.isEmpty() && p.compatibleWith.isEmpty());
        QCOMPARE(p.rawType, std::nullopt);
    }
    QCOMPARE(first.at(0).releaseNotes.first().notes, QStringList{QStringLiteral("Initial release")});
    QCOMPARE(first.at(1).releaseNotes.first().notes, QStringList{QStringLiteral("Demo manifest product")});
    // Only the second demo product has a purchase URL.
    QCOMPARE(first.at(0).purchaseURL, std::nullopt);
    QCOMPARE(first.at(1).purchaseURL->path(), QStringLiteral("/products/ombrel"));
}

void TestCatalogRecords::junkNeverCrashes()
{
    // A fully populated valid product, used as the seed for the mutations below.
    const QJsonObject valid = json(R"({"id": "talvo", "name": "TALVO", "description": "d", "imageURL": "https://x.example/a.png",)"
        R"("galleryURLs": ["https://x.example/g.png"], "latestVersion": "1.0", "releaseNotes": [{"version": "1"}],)"
        R"("type": "plugin", "compatible_with": ["a"], "status": "live", "owned": true, "visible": true,)"
        R"("sizeBytes": {"linux": 3}, "accent": "#fff", "freeProduct": false, "releasedAt": "2024-01-01",)"
        R"("storeChips": ["A"], "pluginCategory": {"id": "a", "label": "b", "position": 1}})").toObject();
    int decoded = 0;
    int failed = 0;
    // Each mutation must either decode or throw `DecodingError`. Any other exception fails the
    // test.
    for (const QJsonObject &candidate : hubtest::mutations(valid)) {
        try {
            Product::fromJson(candidate);
            ++decoded;
        } catch (const DecodingError &) {
            ++failed;
        }
    }
    // Both outcomes must occur, so the mutations reach strict keys as well as lenient ones.
    QVERIFY(decoded > 0);
    QVERIFY(failed > 0);

    const QList<QJsonObject> mutated = hubtest::mutations(valid);
    // A fixed seed makes the random manifests the same on every run.
    QRandomGenerator random(20261212);
    for (int i = 0; i < 500; ++i) {
        QJsonArray products;
        // Three random values plus one mutated product per list, so at most four products can
        // survive.
        for (int j = 0; j < 3; ++j)
            products.append(hubtest::randomValue(random));
        // Picks one mutated object uniformly at random by index.
        products.append(mutated.at(int(random.bounded(int(mutated.size())))));
        const QJsonObject answer{{QStringLiteral("products"), products}};
        // A bad entry inside the list is skipped and logged, so only a malformed list can make the
        // manifest throw.
        const ProductsManifest manifest = ProductsManifest::fromJson(answer); // never throws for a list
        QVERIFY(manifest.products.size() <= 4);
    }
    // Junk documents may be rejected, but only by throwing `DecodingError`.
    for (const QByteArray &bytes : hubtest::junkDocuments()) {
        try {
            APIEnvelope<ProductsManifest>::fromBytes(bytes);
        } catch (const DecodingError &) {
        }
    }
}

HUB_TEST_MAIN(TestCatalogRecords)
