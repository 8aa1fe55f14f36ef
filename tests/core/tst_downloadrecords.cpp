#include <QCoreApplication>
#include <QSet>
#include <QtTest>

#include "tst_downloadrecords.h"

#include "HubJunkJson.h"
#include "HubTestHome.h"
#include "core/BankManifestResponse.h"
#include "core/ContentError.h"
#include "core/DownloadItem.h"
#include "core/DownloadProgress.h"
#include "core/JsonDecode.h"

namespace {

DownloadProgress progress(qint64 downloaded, std::optional<qint64> total = std::nullopt, double speed = 0,
                          std::optional<double> remaining = std::nullopt)
{
    return DownloadProgress{downloaded, total, speed, remaining};
}

} // namespace

void TestDownloadRecords::sizeTexts_data()
{
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("total"); // -1: absent
    QTest::addColumn<QString>("text");
    QTest::newRow("no total") << qint64(5'242'880) << qint64(-1) << "5.0 MB downloaded";
    QTest::newRow("zero total") << qint64(5'242'880) << qint64(0) << "5.0 MB downloaded";
    QTest::newRow("negative total") << qint64(5'242'880) << qint64(-5) << "5.0 MB downloaded";
    QTest::newRow("with total") << qint64(1'572'864) << qint64(10'485'760) << "1.5 MB / 10.0 MB";
    QTest::newRow("nothing yet") << qint64(0) << qint64(1) << "0.0 MB / 0.0 MB";
    // Exact halves round to the even digit, as C's "%.1f" does.
    QTest::newRow("1.25 MB") << qint64(1'310'720) << qint64(2'359'296) << "1.2 MB / 2.2 MB";
    QTest::newRow("1.75 MB") << qint64(1'835'008) << qint64(-1) << "1.8 MB downloaded";
    QTest::newRow("just over a half") << qint64(1'310'721) << qint64(-1) << "1.3 MB downloaded";
    QTest::newRow("huge") << qint64(9'223'372'036'854'775'807) << qint64(-1) << "8796093022208.0 MB downloaded";
}

void TestDownloadRecords::sizeTexts()
{
    QFETCH(qint64, downloaded);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    const std::optional<qint64> given = total == -1 ? std::nullopt : std::optional<qint64>(total);
    QCOMPARE(progress(downloaded, given).sizeText(), text);
}

void TestDownloadRecords::speedTexts_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "";
    QTest::newRow("half") << 0.5 << "";
    QTest::newRow("nan") << std::nan("") << "";
    QTest::newRow("negative") << -5.0 << "";
    QTest::newRow("one") << 1.0 << "0 KB/s";
    QTest::newRow("half KB rounds up") << 512.0 << "1 KB/s";
    QTest::newRow("just under 900 KB") << 921'599.0 << "900 KB/s";
    QTest::newRow("900 KB") << 921'600.0 << "0.9 MB/s";
    QTest::newRow("5 MB") << 5'242'880.0 << "5.0 MB/s";
    QTest::newRow("1.25 MB rounds to even") << 1'310'720.0 << "1.2 MB/s";
    QTest::newRow("2.75 MB rounds to even") << 2'883'584.0 << "2.8 MB/s";
}

void TestDownloadRecords::speedTexts()
{
    QFETCH(double, speed);
    QFETCH(QString, text);
    QCOMPARE(progress(0, std::nullopt, speed).speedText(), text);
    // The user's locale never turns the point into a comma.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = progress(0, std::nullopt, speed).speedText();
    QLocale::setDefault(before);
    QCOMPARE(german, text);
}

void TestDownloadRecords::remainingTexts_data()
{
    QTest::addColumn<double>("seconds"); // NaN row uses absent below
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");
    QTest::newRow("absent") << 0.0 << false << "Estimating...";
    QTest::newRow("zero") << 0.0 << true << "00:00 remaining";
    QTest::newRow("59.5 rounds up") << 59.5 << true << "01:00 remaining";
    QTest::newRow("62 minutes") << 3'725.0 << true << "62:05 remaining";
    QTest::newRow("100 minutes") << 6'000.0 << true << "100:00 remaining";
    QTest::newRow("negative") << -3.0 << true << "00:00 remaining";
    QTest::newRow("not a number") << std::nan("") << true << "Estimating...";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << true << "Estimating...";
}

void TestDownloadRecords::remainingTexts()
{
    QFETCH(double, seconds);
    QFETCH(bool, present);
    QFETCH(QString, text);
    QCOMPARE(progress(0, std::nullopt, 0, present ? std::optional<double>(seconds) : std::nullopt).remainingText(), text);
}

void TestDownloadRecords::hugeEstimateStaysFinite()
{
    const QString text = progress(0, std::nullopt, 0, 1e300).remainingText();
    QVERIFY2(text.endsWith(QStringLiteral(" remaining")), qPrintable(text));
    QVERIFY(!text.startsWith(u'-'));
}

void TestDownloadRecords::itemsAndStates()
{
    const QUuid id = QUuid::createUuid();
    DownloadItem a{id, QStringLiteral("talvo"), QStringLiteral("TALVO"), std::nullopt, DownloadItem::State::queued()};
    DownloadItem b = a;
    QCOMPARE(a, b);
    b.state = DownloadItem::State::downloading(progress(1));
    QVERIFY(!(a == b));

    QVERIFY(!(DownloadItem::State::paused() == DownloadItem::State::paused(progress(1))));
    QCOMPARE(DownloadItem::State::paused(progress(1)), DownloadItem::State::paused(progress(1)));
    QVERIFY(!(DownloadItem::State::paused(progress(1)) == DownloadItem::State::paused(progress(2))));
    QVERIFY(!(DownloadItem::State::failed(QStringLiteral("a")) == DownloadItem::State::failed(QStringLiteral("b"))));
    QVERIFY(!(DownloadItem::State::cancelled() == DownloadItem::State::queued()));
    QCOMPARE(DownloadItem::State::completed(QUrl::fromLocalFile(QStringLiteral("/tmp/a.pkg"))).fileURL(),
             QUrl::fromLocalFile(QStringLiteral("/tmp/a.pkg")));

    QSet<DownloadItem::State> states{DownloadItem::State::queued(), DownloadItem::State::paused(),
                                     DownloadItem::State::paused(progress(1)), DownloadItem::State::queued()};
    QCOMPARE(states.size(), 3);
    QSet<DownloadProgress> progresses{progress(1, 2, 3, 4), progress(1, 2, 3, 4), progress(1, 2, 3)};
    QCOMPARE(progresses.size(), 2);

    DownloadTaskState row{id, QStringLiteral("talvo"), QStringLiteral("TALVO"), QStringLiteral("Plugin"), 0.5,
                          DownloadTaskStatus::downloading, QStringLiteral("1 KB/s"), std::nullopt, std::nullopt, 2};
    DownloadTaskState other = row;
    QCOMPARE(qHash(row), qHash(other));
    other.queuePosition = 3;
    QVERIFY(!(row == other));
}

void TestDownloadRecords::bankManifests_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("banks"); // -1: fails; -2: no list
    QTest::newRow("empty list") << QByteArray(R"({"valid": true, "banks": []})") << 0;
    QTest::newRow("no banks key") << QByteArray(R"({"valid": false, "reason": "unauthorized"})") << -2;
    QTest::newRow("null banks") << QByteArray(R"({"valid": true, "banks": null})") << -2;
    QTest::newRow("without sha") << QByteArray(R"({"valid": true, "banks": [{"bank_id": "b", "file": "f.fxb", "url": "https://x.example/f", "size_bytes": 10}]})") << 1;
    QTest::newRow("beyond 32 bits") << QByteArray(R"({"valid": true, "banks": [{"bank_id": "b", "file": "f", "url": "u", "size_bytes": 8589934592}]})") << 1;
    QTest::newRow("without size") << QByteArray(R"({"valid": true, "banks": [{"bank_id": "b", "file": "f", "url": "u"}]})") << -1;
    QTest::newRow("fraction size") << QByteArray(R"({"valid": true, "banks": [{"bank_id": "b", "file": "f", "url": "u", "size_bytes": 10.5}]})") << -1;
    QTest::newRow("string size") << QByteArray(R"({"valid": true, "banks": [{"bank_id": "b", "file": "f", "url": "u", "size_bytes": "10"}]})") << -1;
    QTest::newRow("number sha") << QByteArray(R"({"valid": true, "banks": [{"bank_id": "b", "file": "f", "url": "u", "size_bytes": 1, "sha256": 5}]})") << -1;
    QTest::newRow("no valid") << QByteArray(R"({"banks": []})") << -1;
    QTest::newRow("valid as text") << QByteArray(R"({"valid": "true"})") << -1;
    QTest::newRow("banks object") << QByteArray(R"({"valid": true, "banks": {}})") << -1;
    QTest::newRow("extra keys") << QByteArray(R"({"valid": true, "x": 1, "banks": [{"bank_id": "b", "file": "f", "url": "u", "size_bytes": 0, "y": 2}]})") << 1;
}

void TestDownloadRecords::bankManifests()
{
    QFETCH(QByteArray, json);
    QFETCH(int, banks);
    if (banks == -1) {
        QVERIFY_THROWS_EXCEPTION(DecodingError, BankManifestResponse::fromJson(JsonDecode::parse(json)));
        return;
    }
    const BankManifestResponse response = BankManifestResponse::fromJson(JsonDecode::parse(json));
    QCOMPARE(response.banks.has_value(), banks != -2);
    if (response.banks)
        QCOMPARE(response.banks->size(), banks);
}

void TestDownloadRecords::bankEntryFields()
{
    const auto response = BankManifestResponse::fromJson(JsonDecode::parse(
        R"({"valid": true, "reason": null, "banks": [{"bank_id": "b", "file": "f.fxb", "url": "https://x.example/f", "size_bytes": 8589934592, "sha256": "ABC"}]})"));
    QVERIFY(response.valid);
    QCOMPARE(response.reason, std::nullopt);
    const BankManifestEntry &entry = response.banks->first();
    QCOMPARE(entry.bankId, QStringLiteral("b"));
    QCOMPARE(entry.file, QStringLiteral("f.fxb"));
    QCOMPARE(entry.urlString, QStringLiteral("https://x.example/f"));
    QCOMPARE(entry.sizeBytes, qint64(8'589'934'592));
    QCOMPARE(entry.sha256, std::optional<QString>(QStringLiteral("ABC")));
}

void TestDownloadRecords::contentErrors()
{
    QCOMPARE(ContentError::notEntitled(QStringLiteral("unauthorized")).errorDescription(),
             QStringLiteral("Session expired. Sign in again."));
    QCOMPARE(ContentError::notEntitled(QStringLiteral("Unauthorized")).errorDescription(),
             QStringLiteral("Content is not available for this account."));
    QCOMPARE(ContentError::notEntitled(QStringLiteral("unknown")).errorDescription(),
             QStringLiteral("Content is not available for this account."));
    const QString message = QStringLiteral("Writing to disk failed. Is there enough free space?");
    QCOMPARE(ContentError::downloadFailed(message).errorDescription(), message);
    QCOMPARE(ContentError::integrityFailed(QStringLiteral("Checksum mismatch")).errorDescription(),
             QStringLiteral("Checksum mismatch"));
    QCOMPARE(ContentError::noContent().errorDescription(), QStringLiteral("No downloadable content for this product."));
    try {
        throw ContentError::noContent();
    } catch (const std::exception &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("No downloadable content for this product."));
    }
}

void TestDownloadRecords::junkNeverCrashes()
{
    const QJsonObject entry = JsonDecode::parse(R"({"bank_id": "b", "file": "f", "url": "u", "size_bytes": 1, "sha256": "a"})").toObject();
    for (const QJsonObject &candidate : hubtest::mutations(entry)) {
        try {
            BankManifestResponse::fromJson(QJsonObject{{QStringLiteral("valid"), true}, {QStringLiteral("banks"), QJsonArray{candidate}}});
        } catch (const DecodingError &) {
        }
    }
    for (const QByteArray &bytes : hubtest::junkDocuments()) {
        try {
            BankManifestResponse::fromJson(JsonDecode::parse(bytes));
        } catch (const DecodingError &) {
        }
    }
}

HUB_TEST_MAIN(TestDownloadRecords)
