/*
 * Tests the pack directory store: it holds the pack index entries decoded from the backend's
 * directory JSON, and lookups by id ignore case. Each test builds a fresh store and feeds it lists
 * through apply or failures through markUnavailable. It then checks the packs, the state, the
 * signal counts and the lines the store adds to the shared file log. The log file keeps growing
 * across tests, so each check records its size first and reads only the tail written after that
 * point.
 */
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include "HubTestHome.h"
#include "core/HubLog.h"
#include "samples/data/HubPackDirectory.h"

class TestHubPackDirectory : public QObject
{
    Q_OBJECT

private:
    // Reads the whole shared log file, or returns an empty string when it cannot be opened, so a
    // later contains check fails instead of crashing.
    static QString logText()
    {
        QFile f(HubFileLog::fileURL());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Packs as the backend's directory answer carries them.
    static QList<SamplePackIndex> packs(const QByteArray &json)
    {
        return PackDirectoryResponse::fromJson(QJsonDocument::fromJson(json).object()).packs;
    }

    // Flattens ids in list order so a whole list can be checked with one QCOMPARE.
    static QStringList ids(const QList<SamplePackIndex> &list)
    {
        QStringList out;
        for (const auto &p : list)
            out << p.id;
        return out;
    }

private slots:
    // A new store is loading, holds no packs, and finds nothing for any id.
    void startsLoadingAndEmpty()
    {
        HubPackDirectory store;
        QCOMPARE(store.state(), HubPackDirectory::State::loading());
        QVERIFY(store.packs().isEmpty());
        QCOMPARE(store.pack("anything"), std::nullopt);
    }

    void applyKeepsOrderAndFindsAnyCase()
    {
        // The fourth entry has no id and is absent from the stored ids below. Both spellings of
        // pack-a are kept side by side in their given order.
        const auto list = packs(R"({"packs": [
            {"id": "Pack-A", "name": "First A"},
            {"id": "pack-b", "name": "B"},
            {"id": "PACK-A", "name": "Second A"},
            {"name": "no id"}
        ]})");
        HubPackDirectory store;
        QSignalSpy packsSeen(&store, &HubPackDirectory::packsChanged);
        QSignalSpy stateSeen(&store, &HubPackDirectory::stateChanged);
        // Only log text written after this point is checked.
        const qsizetype before = logText().size();
        store.apply(list, "live");
        QCOMPARE(ids(store.packs()), (QStringList{"Pack-A", "pack-b", "PACK-A"}));
        QCOMPARE(store.state(), HubPackDirectory::State::loaded());
        // Lookup ignores case and returns the first match, so "pack-a" and "PACK-a" both reach
        // "First A" and never the later "PACK-A" entry.
        QCOMPARE(store.pack("pack-a")->name, QStringLiteral("First A"));
        QCOMPARE(store.pack("PACK-a")->name, QStringLiteral("First A"));
        QCOMPARE(store.pack("Pack-B")->id, QStringLiteral("pack-b"));
        // The log line gives the count, the label passed to apply and the ids in list order.
        QVERIFY2(logText().mid(before).contains("[PackDirectory] 3 pack (live): Pack-A, pack-b, PACK-A"),
                 qPrintable(logText().mid(before)));

        // The same list again notifies nobody.
        store.apply(list, "disk cache");
        // The second apply carries a different label but an equal list, and it emits neither
        // signal, so only the list and state decide whether to notify.
        QCOMPARE(packsSeen.count(), 1);
        QCOMPARE(stateSeen.count(), 1);
    }

    void failureKeepsThePacks()
    {
        HubPackDirectory store;
        qsizetype before = logText().size();
        // A failure with no packs held moves the state to unavailable with the given reason and
        // logs the held count, here 0.
        store.markUnavailable("Sunucuya ulasilamadi");
        QCOMPARE(store.state(), HubPackDirectory::State::unavailable("Sunucuya ulasilamadi"));
        QVERIFY(logText().mid(before).contains("[PackDirectory] okunamadi (0 pack elde): Sunucuya ulasilamadi"));

        store.apply(packs(R"({"packs": [{"id": "p1", "name": "P"}]})"), "live");
        QSignalSpy stateSeen(&store, &HubPackDirectory::stateChanged);
        before = logText().size();
        store.markUnavailable("Zaman asimi");
        store.markUnavailable("Zaman asimi");
        // Two identical failures emit stateChanged once, because the second leaves the state
        // equal.
        QCOMPARE(stateSeen.count(), 1);
        QCOMPARE(store.state(), HubPackDirectory::State::unavailable("Zaman asimi"));
        // The packs applied before the failure survive it, and lookup still ignores case.
        QVERIFY(store.pack("P1"));
        QCOMPARE(store.packs().size(), 1);
        QVERIFY(logText().mid(before).contains("[PackDirectory] okunamadi (1 pack elde): Zaman asimi"));
        // A failure with a different reason replaces the stored one.
        store.markUnavailable("Baska");
        QCOMPARE(store.state().reason, QStringLiteral("Baska"));

        // An empty directory is a loaded one.
        before = logText().size();
        store.apply({}, "live");
        QCOMPARE(store.state(), HubPackDirectory::State::loaded());
        QVERIFY(store.packs().isEmpty());
        // An empty list logs a zero count and the label, with nothing after the colon before the
        // newline.
        QVERIFY(logText().mid(before).contains("[PackDirectory] 0 pack (live): \n"));
    }
};

HUB_TEST_MAIN(TestHubPackDirectory)
#include "tst_hubpackdirectory.moc"
