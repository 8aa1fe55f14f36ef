/*
 * Tests three things: decoding owned products and subscriptions from JSON, the update status of
 * product rows, and the shared update advice that flags installed versions. Decoding tests parse
 * text with JsonDecode::parse and pass it to each type's fromJson, then expect either a value or a
 * DecodingError. Update tests build rows with the local helper and read updateStatus. The result
 * also follows whatever was applied to HubUpdateAdvice::shared(). Since that object outlives each
 * test, cleanup empties it after every test function.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

#include "tst_accountrecords.h"

#include "HubJunkJson.h"
#include "HubTestHome.h"
#include "core/APIEnvelope.h"
#include "core/JsonDecode.h"
#include "core/OwnedProduct.h"
#include "core/ProductItem.h"
#include "core/Subscription.h"
#include "core/HubUpdateAdvice.h"

namespace {

QJsonValue json(const char *text)
{
    return JsonDecode::parse(QByteArray(text));
}

// Builds a minimal product row whose name equals its id. The installed version and the installed
// flag are set independently, so a row can name a version while not installed, or be installed
// with no version.
ProductItem row(const QString &id, const QString &latest, const std::optional<QString> &installed, bool isInstalled)
{
    ProductItem item;
    item.product.id = id;
    item.product.name = id;
    item.product.latestVersion = latest;
    item.installedVersion = installed;
    item.isInstalled = isInstalled;
    return item;
}

} // namespace

// QtTest calls this after every test function. The advice object is shared, so without clearing
// it, entries from the advice tests would change the status that later rows compute.
void TestAccountRecords::cleanup()
{
    HubUpdateAdvice::shared()->clear();
}

void TestAccountRecords::ownedProducts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count"); // -1: the answer fails
    // An empty list decodes to zero products; only a missing, null or non-array list fails as a
    // whole.
    QTest::newRow("empty list") << QByteArray(R"({"owned_products": []})") << 0;
    QTest::newRow("two") << QByteArray(R"({"owned_products": [{"product_id": "a"}, {"product_id": "b", "status": "active"}]})") << 2;
    QTest::newRow("missing list") << QByteArray(R"({})") << -1;
    QTest::newRow("null list") << QByteArray(R"({"owned_products": null})") << -1;
    QTest::newRow("list is object") << QByteArray(R"({"owned_products": {}})") << -1;
    // One bad element fails the whole response rather than being skipped.
    QTest::newRow("element without id") << QByteArray(R"({"owned_products": [{"product_id": "a"}, {"status": "x"}]})") << -1;
    QTest::newRow("element not object") << QByteArray(R"({"owned_products": [{"product_id": "a"}, 5]})") << -1;
    QTest::newRow("number id") << QByteArray(R"({"owned_products": [{"product_id": 12}]})") << -1;
    QTest::newRow("number type") << QByteArray(R"({"owned_products": [{"product_id": "a", "product_type": 1}]})") << -1;
    QTest::newRow("number status") << QByteArray(R"({"owned_products": [{"product_id": "a", "status": 1}]})") << -1;
    // created_at needs a full date-time string; a date without a time part and a numeric timestamp
    // both fail.
    QTest::newRow("date alone") << QByteArray(R"({"owned_products": [{"product_id": "a", "created_at": "2024-03-01"}]})") << -1;
    QTest::newRow("date number") << QByteArray(R"({"owned_products": [{"product_id": "a", "created_at": 1709288430}]})") << -1;
    // A JSON null in any optional field reads as if the key were missing, so this row decodes to
    // one product.
    QTest::newRow("nulls are absent")
        << QByteArray(R"({"owned_products": [{"product_id": "a", "product_type": null, "status": null, "created_at": null}]})") << 1;
}

void TestAccountRecords::ownedProducts()
{
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    if (count < 0) {
        QVERIFY_THROWS_EXCEPTION(DecodingError, OwnedProductsResponse::fromJson(JsonDecode::parse(json)));
    } else {
        QCOMPARE(OwnedProductsResponse::fromJson(JsonDecode::parse(json)).ownedProducts.size(), count);
    }
}

void TestAccountRecords::ownedProductFields()
{
    const auto response = OwnedProductsResponse::fromJson(json(
        R"({"owned_products": [{"product_id": "lush", "product_type": " Preset Bank ", "status": "active", "created_at": "2024-03-01T10:20:30.123Z"}, {"product_id": "x", "product_type": "mystery"}, {"product_id": "y"}]})"));
    const OwnedProduct &first = response.ownedProducts.at(0);
    QCOMPARE(first.productId, QStringLiteral("lush"));
    // The category text is expected to match with its surrounding blanks ignored and its spaced,
    // capitalised spelling accepted.
    QVERIFY(first.productType == ProductCategory::presetBank);
    QCOMPARE(first.status, QStringLiteral("active"));
    QCOMPARE(first.createdAt, std::optional<QDateTime>(QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30, 123), Qt::UTC)));
    // An unrecognised category and a missing one both fall back to plugin instead of failing.
    QVERIFY(response.ownedProducts.at(1).productType == ProductCategory::plugin);
    QVERIFY(response.ownedProducts.at(2).productType == ProductCategory::plugin);
    // A missing status reads as an empty string, while a missing date stays an empty optional.
    QCOMPARE(response.ownedProducts.at(2).status, QString());
    QCOMPARE(response.ownedProducts.at(2).createdAt, std::nullopt);
}

void TestAccountRecords::failingOwnedProductNamesItself()
{
    try {
        // Decoding through the envelope prefixes the key path with data. The failure is therefore
        // reported at data.owned_products[1].created_at: index 1 is the second element, because
        // the first one is valid.
        APIEnvelope<OwnedProductsResponse>::fromBytes(
            R"({"ok": true, "data": {"owned_products": [{"product_id": "a"}, {"product_id": "b", "created_at": "yesterday"}]}})");
        QFAIL("a bad owned product was accepted");
    } catch (const DecodingError &error) {
        QCOMPARE(error.key(), QStringLiteral("data.owned_products[1].created_at"));
        QCOMPARE(error.kind(), DecodingError::Kind::dataCorrupted);
        QCOMPARE(error.description(), QStringLiteral("Invalid date: yesterday"));
    }
}

void TestAccountRecords::subscriptions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("empty") << QByteArray(R"({})") << true;
    QTest::newRow("full") << QByteArray(R"({"all_access": true, "status": "active", "plan": "yearly", "current_period_end": "2026-01-01T00:00:00Z", "renewing": true})") << true;
    QTest::newRow("nulls") << QByteArray(R"({"all_access": null, "status": null, "plan": null, "current_period_end": null, "renewing": null})") << true;
    // renewing and all_access must be JSON booleans; a string or a number is not coerced.
    QTest::newRow("string renewing") << QByteArray(R"({"renewing": "yes"})") << false;
    QTest::newRow("number all_access") << QByteArray(R"({"all_access": 1})") << false;
    QTest::newRow("number status") << QByteArray(R"({"status": 3})") << false;
    QTest::newRow("array plan") << QByteArray(R"({"plan": []})") << false;
    QTest::newRow("date alone") << QByteArray(R"({"current_period_end": "2026-01-01"})") << false;
    // The top level must be an object; an array fails even though it holds no bad field.
    QTest::newRow("not an object") << QByteArray(R"([])") << false;
}

void TestAccountRecords::subscriptions()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    if (!decodes) {
        QVERIFY_THROWS_EXCEPTION(DecodingError, Subscription::fromJson(JsonDecode::parse(json)));
        return;
    }
    Subscription::fromJson(JsonDecode::parse(json));
}

void TestAccountRecords::subscriptionDefaultsAndValues()
{
    const Subscription empty = Subscription::fromJson(json(R"({})"));
    // An empty object equals a default-constructed Subscription, so the defaults checked below are
    // the type's own defaults.
    QCOMPARE(empty, Subscription());
    QVERIFY(!empty.allAccess);
    QCOMPARE(empty.status, QStringLiteral("none"));
    QCOMPARE(empty.plan, std::nullopt);
    QCOMPARE(empty.currentPeriodEnd, std::nullopt);
    QVERIFY(!empty.renewing);

    const Subscription full = Subscription::fromJson(json(
        R"({"all_access": true, "status": "active", "plan": "yearly", "current_period_end": "2026-01-01T01:00:00+01:00", "renewing": true, "extra": 1})"));
    QVERIFY(full.allAccess);
    QCOMPARE(full.status, QStringLiteral("active"));
    QCOMPARE(full.plan, std::optional<QString>(QStringLiteral("yearly")));
    // 01:00 at an offset of +01:00 is the same instant as midnight UTC. QDateTime equality
    // compares instants, so the offset form is accepted and stored as that moment.
    QCOMPARE(full.currentPeriodEnd, std::optional<QDateTime>(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)));
    QVERIFY(full.renewing);
}

void TestAccountRecords::updateStatus_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("installed"); // "<none>": absent
    QTest::addColumn<bool>("isInstalled");
    QTest::addColumn<int>("status");
    const int notInstalled = int(UpdateStatus::notInstalled);
    const int upToDate = int(UpdateStatus::upToDate);
    const int available = int(UpdateStatus::updateAvailable);
    QTest::newRow("not installed") << "1.0" << "1.0" << false << notInstalled;
    QTest::newRow("no version") << "1.0" << "<none>" << true << notInstalled;
    QTest::newRow("blank version") << "1.0" << " \n\t " << true << notInstalled;
    // Versions are expected to compare part by part as numbers. Since 2 is less than 10, 1.2 is
    // older than 1.10, although text order would say the opposite.
    QTest::newRow("1.2 vs 1.10") << "1.10" << "1.2" << true << available;
    QTest::newRow("1.10 vs 1.9") << "1.9" << "1.10" << true << upToDate;
    // A trailing zero part makes no difference: 1.2.0 counts as equal to 1.2.
    QTest::newRow("1.2.0 vs 1.2") << "1.2" << "1.2.0" << true << upToDate;
    // When the latest version reads Unknown, no update is offered whatever is installed.
    QTest::newRow("unknown latest") << "Unknown" << "0.0.1" << true << upToDate;
    QTest::newRow("installed word") << "1.0" << "beta" << true << available;
}

void TestAccountRecords::updateStatus()
{
    QFETCH(QString, latest);
    QFETCH(QString, installed);
    QFETCH(bool, isInstalled);
    QFETCH(int, status);
    // Turns the marker into an empty optional, since a QString column cannot hold an absent value.
    const std::optional<QString> version = installed == QLatin1String("<none>") ? std::nullopt : std::optional(installed);
    QCOMPARE(int(row(QStringLiteral("talvo"), latest, version, isInstalled).updateStatus()), status);
}

void TestAccountRecords::updateAdviceCountsForItsVersionOnly()
{
    HubUpdateAdvice *advice = HubUpdateAdvice::shared();
    QSignalSpy changed(advice, &HubUpdateAdvice::belowFloorChanged);
    // TALVO and talvo name the same product. The advice keeps one lowercase key for them holding
    // 2.0, and the whole call emits a single signal.
    advice->apply({{QStringLiteral("TALVO"), QStringLiteral("2.0")}, {QStringLiteral("talvo"), QStringLiteral("1.0")},
                   {QStringLiteral("unknownish"), QStringLiteral("0.5")}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(advice->belowFloor().value(QStringLiteral("talvo")), QStringLiteral("2.0"));

    // The id Talvo still matches the lowercase key. Its installed 2.0 equals the flagged version,
    // so an update is offered even though 2.0 is also the latest.
    QCOMPARE(row(QStringLiteral("Talvo"), QStringLiteral("2.0"), QStringLiteral("2.0"), true).updateStatus(),
             UpdateStatus::updateAvailable);
    QCOMPARE(row(QStringLiteral("talvo"), QStringLiteral("2.0"), QStringLiteral("2.0.0"), true).updateStatus(),
             UpdateStatus::upToDate); // the advice names "2.0" exactly
    QCOMPARE(row(QStringLiteral("talvo"), QStringLiteral("2.0"), QStringLiteral("2.0"), false).updateStatus(),
             UpdateStatus::notInstalled);
    // Advice overrides the rule that an Unknown latest version offers nothing, so the flagged 0.5
    // still gets an update.
    QCOMPARE(row(QStringLiteral("unknownish"), QStringLiteral("Unknown"), QStringLiteral("0.5"), true).updateStatus(),
             UpdateStatus::updateAvailable);

    // Once new advice names only 1.9 for the id, version 2.0 is no longer flagged and reads as up
    // to date again.
    advice->apply({{QStringLiteral("talvo"), QStringLiteral("1.9")}});
    QCOMPARE(row(QStringLiteral("talvo"), QStringLiteral("2.0"), QStringLiteral("2.0"), true).updateStatus(),
             UpdateStatus::upToDate);
}

void TestAccountRecords::updateAdviceNotifiesOnlyOnChange()
{
    HubUpdateAdvice *advice = HubUpdateAdvice::shared();
    QSignalSpy changed(advice, &HubUpdateAdvice::belowFloorChanged);
    advice->clear();
    QCOMPARE(changed.count(), 0);
    advice->apply({{QStringLiteral("a"), QStringLiteral("1")}}, QStringLiteral("0.9"));
    // The same entry with the id in capitals counts as no change, so the count stays at the one
    // emission from the first apply.
    advice->apply({{QStringLiteral("A"), QStringLiteral("1")}});
    QCOMPARE(changed.count(), 1);
    advice->apply({{QStringLiteral("a"), QStringLiteral("2")}});
    QCOMPARE(changed.count(), 2);
    // Only the first of the two clears changes anything, so together they add one emission,
    // bringing the count to 3.
    advice->clear();
    advice->clear();
    QCOMPARE(changed.count(), 3);
    QVERIFY(advice->belowFloor().isEmpty());
}

void TestAccountRecords::junkNeverCrashes()
{
    // These valid objects are the seeds for mutations. A decoder may accept a mutation or throw
    // DecodingError; any other exception fails the test.
    const QJsonObject owned = json(R"({"product_id": "a", "product_type": "plugin", "status": "s", "created_at": "2024-03-01T10:20:30Z"})").toObject();
    const QJsonObject subscription = json(R"({"all_access": true, "status": "s", "plan": "p", "current_period_end": "2024-03-01T10:20:30Z", "renewing": false})").toObject();
    int failures = 0;
    for (const QJsonObject &candidate : hubtest::mutations(owned)) {
        try {
            OwnedProductsResponse::fromJson(QJsonObject{{QStringLiteral("owned_products"), QJsonArray{candidate}}});
        } catch (const DecodingError &) {
            ++failures;
        }
    }
    for (const QJsonObject &candidate : hubtest::mutations(subscription)) {
        try {
            Subscription::fromJson(candidate);
        } catch (const DecodingError &) {
            ++failures;
        }
    }
    // At least one mutation must be rejected. This shows the mutations really produce bad input
    // and the loops test something.
    QVERIFY(failures > 0);
    // A fixed seed makes the 500 random values the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(7);
    for (int i = 0; i < 500; ++i) {
        const QJsonValue value = hubtest::randomValue(random);
        try {
            OwnedProductsResponse::fromJson(value);
        } catch (const DecodingError &) {
        }
        try {
            Subscription::fromJson(value);
        } catch (const DecodingError &) {
        }
    }
    for (const QByteArray &bytes : hubtest::junkDocuments()) {
        try {
            APIEnvelope<Subscription>::fromBytes(bytes);
        } catch (const DecodingError &) {
        }
    }
}

HUB_TEST_MAIN(TestAccountRecords)
