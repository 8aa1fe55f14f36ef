/*
 * Tests the pack download ledger at two levels. The first is decoding the downloads history from
 * JSON, where a bad record is dropped and counted but a bad list fails the whole decode. The
 * second is the ledger store: apply replaces its rows with the pack-level records, keyed without
 * regard to case. noteDownload updates a row locally in any state, markUnavailable keeps the rows,
 * and resetForSignOut empties everything. The tests check the state, the hasAnswer flag, the
 * signal counts and the log tail written by each step.
 */
#include <limits>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include "HubTestHome.h"
#include "core/HubLog.h"
#include "core/JsonDecode.h"
#include "samples/data/HubPackDownloadLedger.h"

class TestHubPackDownloadLedger : public QObject
{
    Q_OBJECT

private:
    // Returns the shared log file's text, or an empty string when it cannot be opened.
    static QString logText()
    {
        QFile f(HubFileLog::fileURL());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static QList<PackDownloadRecord> history(const QByteArray &json)
    {
        // Parses the text and keeps only the decoded downloads list.
        return PackDownloadsResponse::fromJson(QJsonDocument::fromJson(json).object()).downloads;
    }

private slots:
    void decodesLenientlyAndDropsBadRecords()
    {
        const qsizetype before = logText().size();
        // Six entries give three records. A non-string product, a missing product and a bare
        // string are each dropped. Fields of the wrong type fall back instead: "7" and 2.5 give a
        // count of 0, and a date-only string or a number gives no timestamp.
        const auto records = history(R"({"downloads": [
            {"product": "Pack-A", "firstDownloadedAt": "2025-01-31T09:15:00.250Z",
             "lastDownloadedAt": "2025-02-01T10:00:00Z", "downloadCount": 3},
            {"product": "pack-b", "downloadCount": "7", "firstDownloadedAt": "2025-01-31"},
            {"product": "pack-c", "sampleId": "s1", "downloadCount": 2.5, "lastDownloadedAt": 12},
            {"product": 12},
            {"downloadCount": 1},
            "text"
        ]})");
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].product, QStringLiteral("Pack-A"));
        // The fraction ".250" becomes 250 ms, and the trailing Z reads as UTC.
        QCOMPARE(records[0].firstDownloadedAt, QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0, 250), Qt::UTC));
        QCOMPARE(records[0].lastDownloadedAt, QDateTime(QDate(2025, 2, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(records[0].downloadCount, 3);
        QCOMPARE(records[1].downloadCount, 0);
        QCOMPARE(records[1].firstDownloadedAt, std::nullopt);
        QCOMPARE(records[2].sampleID, QStringLiteral("s1"));
        QCOMPARE(records[2].downloadCount, 0);
        QCOMPARE(records[2].lastDownloadedAt, std::nullopt);
        // The log reports how many records were dropped, here 3.
        QVERIFY2(logText().mid(before).contains("[PackLedger] 3 defter satiri COZULEMEDI ve atlandi"),
                 qPrintable(logText().mid(before)));

        // A downloads field holding an object instead of an array fails the whole decode with
        // DecodingError, unlike the bad entries above, which only drop themselves.
        bool failed = false;
        try {
            PackDownloadsResponse::fromJson(QJsonDocument::fromJson(R"({"downloads": {}})").object());
        } catch (const DecodingError &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    void applyKeepsPackLevelRecords()
    {
        // A new ledger is loading and has no answer yet.
        HubPackDownloadLedger ledger;
        QCOMPARE(ledger.state(), HubPackDownloadLedger::State::loading());
        QVERIFY(!ledger.hasAnswer());

        qsizetype before = logText().size();
        // Both records carry a sampleId, and apply keeps no rows from them, yet the ledger still
        // turns loaded and gains an answer.
        ledger.apply(history(R"({"downloads": [{"product": "a", "sampleId": "1"}, {"product": "b", "sampleId": "2"}]})"),
                     "live");
        QVERIFY(ledger.rows().isEmpty());
        QCOMPARE(ledger.state(), HubPackDownloadLedger::State::loaded());
        QVERIFY(ledger.hasAnswer());
        QVERIFY(logText().mid(before).contains("[PackLedger] 0 satir (live): \n"));

        before = logText().size();
        // The two spellings of Pack-A collide without regard to case. The first one wins, keeping
        // count 4 and the product as written, which leaves 3 rows. The log lists the products
        // lower-cased and sorted: beta, pack-a, zeta.
        ledger.apply(history(R"({"downloads": [
            {"product": "Zeta", "downloadCount": 1},
            {"product": "Pack-A", "downloadCount": 4},
            {"product": "PACK-A", "downloadCount": 9},
            {"product": "beta", "downloadCount": 2}
        ]})"), "disk cache");
        QCOMPARE(ledger.rows().size(), 3);
        QCOMPARE(ledger.record("pack-a")->downloadCount, 4);
        QCOMPARE(ledger.record("PACK-a")->product, QStringLiteral("Pack-A"));
        QVERIFY(logText().mid(before).contains("[PackLedger] 3 satir (disk cache): beta, pack-a, zeta"));
    }

    void noteDownloadCountsInEveryState()
    {
        HubPackDownloadLedger ledger;
        QSignalSpy states(&ledger, &HubPackDownloadLedger::stateChanged);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // noteDownload for an unknown pack creates a row under the lower-cased name, with count 1
        // and both timestamps set to the same current UTC time. It gives the ledger an answer
        // while the state stays loading, and stateChanged is not emitted.
        ledger.noteDownload("New-Pack");
        const auto fresh = ledger.record("new-pack");
        QVERIFY(fresh);
        QCOMPARE(fresh->product, QStringLiteral("new-pack"));
        QCOMPARE(fresh->downloadCount, 1);
        QVERIFY(*fresh->firstDownloadedAt >= start && *fresh->firstDownloadedAt <= QDateTime::currentDateTimeUtc());
        QCOMPARE(fresh->firstDownloadedAt, fresh->lastDownloadedAt);
        QCOMPARE(ledger.state(), HubPackDownloadLedger::State::loading());
        QVERIFY(ledger.hasAnswer());
        QCOMPARE(states.count(), 0);

        const QDateTime early(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
        // apply replaces every row, so the locally noted new-pack row is dropped.
        ledger.apply(history(R"({"downloads": [
            {"product": "kept", "firstDownloadedAt": "2024-05-01T08:00:00Z", "downloadCount": 2},
            {"product": "nofirst", "downloadCount": 5},
            {"product": "max", "downloadCount": 9223372036854775807}
        ]})"), "live");
        // A later history drops rows it does not hold.
        QCOMPARE(ledger.record("new-pack"), std::nullopt);

        // For an existing row the count goes from 2 to 3, the first date is kept, and the last
        // date moves to now.
        ledger.noteDownload("KEPT");
        QCOMPARE(ledger.record("kept")->firstDownloadedAt, early);
        QCOMPARE(ledger.record("kept")->downloadCount, 3);
        QVERIFY(*ledger.record("kept")->lastDownloadedAt > early);
        // A row that lacked a first date gets one filled in.
        ledger.noteDownload("nofirst");
        QVERIFY(ledger.record("nofirst")->firstDownloadedAt);
        QCOMPARE(ledger.record("nofirst")->downloadCount, 6);
        // A count already at the qint64 maximum stays there instead of wrapping.
        ledger.noteDownload("max");
        QCOMPARE(ledger.record("max")->downloadCount, std::numeric_limits<qint64>::max());

        // Sign-out, then a local download: row and answer, state untouched.
        ledger.resetForSignOut();
        QCOMPARE(ledger.state(), HubPackDownloadLedger::State::noAccount());
        QVERIFY(ledger.rows().isEmpty());
        QVERIFY(!ledger.hasAnswer());
        // A local download after sign-out adds a row and an answer but leaves noAccount in place.
        ledger.noteDownload("after");
        QCOMPARE(ledger.state(), HubPackDownloadLedger::State::noAccount());
        QVERIFY(ledger.hasAnswer());
        QCOMPARE(ledger.rows().size(), 1);
    }

    void failureKeepsRowsAndNotifiesOnlyOnChange()
    {
        HubPackDownloadLedger ledger;
        const auto records = history(R"({"downloads": [{"product": "p", "downloadCount": 1}]})");
        // The spies are attached after the first apply, so they count only later changes.
        ledger.apply(records, "live");
        QSignalSpy rows(&ledger, &HubPackDownloadLedger::rowsChanged);
        QSignalSpy states(&ledger, &HubPackDownloadLedger::stateChanged);
        QSignalSpy answers(&ledger, &HubPackDownloadLedger::hasAnswerChanged);
        // Applying an equal list again emits none of the three signals.
        ledger.apply(records, "live");
        QCOMPARE(rows.count(), 0);
        QCOMPARE(states.count(), 0);
        QCOMPARE(answers.count(), 0);

        const qsizetype before = logText().size();
        // A repeated identical failure changes the state once, and the rows and answer stay.
        ledger.markUnavailable("Sunucu yanit vermedi");
        ledger.markUnavailable("Sunucu yanit vermedi");
        QCOMPARE(states.count(), 1);
        QCOMPARE(ledger.state(), HubPackDownloadLedger::State::unavailable("Sunucu yanit vermedi"));
        QVERIFY(ledger.hasAnswer());
        QCOMPARE(ledger.record("P")->downloadCount, 1);
        QVERIFY(logText().mid(before).contains("[PackLedger] okunamadi (1 satir elde): Sunucu yanit vermedi"));
        // A successful apply after a failure returns the state to loaded.
        ledger.apply(records, "live");
        QCOMPARE(ledger.state(), HubPackDownloadLedger::State::loaded());
    }
};

HUB_TEST_MAIN(TestHubPackDownloadLedger)
#include "tst_hubpackdownloadledger.moc"
