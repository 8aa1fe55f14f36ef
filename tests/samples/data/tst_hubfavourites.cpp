/*
 * Tests HubFavourites, the store of favourite samples kept as a JSON array in a file under the
 * application support folder. Toggling an id adds or removes its entry, emits indexChanged and
 * saves the file; a new store reads the file back, sorts it newest first and sets aside a file it
 * cannot fully read. Log checks take only the text HubFileLog gained since a recorded size, so
 * lines of earlier cases cannot match. init deletes the whole folder holding the file, so each
 * case starts from a first run.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include "HubTestHome.h"
#include "core/HubLog.h"
#include "platform/Paths.h"
#include "samples/data/HubFavourites.h"

class TestHubFavourites : public QObject
{
    Q_OBJECT

private:
    // The whole log, or empty when it cannot be opened; callers keep its size before an action and
    // look only at what follows.
    static QString logText()
    {
        QFile f(HubFileLog::fileURL());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static void writeFile(const QByteArray &bytes)
    {
        // Parent folders are made here because init has removed them.
        QDir().mkpath(QFileInfo(HubFavourites::fileURL()).absolutePath());
        QFile f(HubFavourites::fileURL());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static QByteArray readFile(const QString &path = HubFavourites::fileURL())
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void writeMarker(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }

    // The ids in the order entries() holds them, which is the order the tests check.
    static QStringList ids(const HubFavourites &store)
    {
        QStringList out;
        for (const auto &f : store.entries())
            out << f.id;
        return out;
    }

private slots:
    void init()
    {
        QDir(QFileInfo(HubFavourites::fileURL()).absolutePath()).removeRecursively();
    }

    void fileLivesInApplicationSupport()
    {
        QCOMPARE(HubFavourites::fileURL(), platform::Paths::applicationSupport() + "/Kimbet Hub/favourites.json");
    }

    void firstRunTogglesAndSurvivesARestart()
    {
        {
            HubFavourites store;
            QVERIFY(store.entries().isEmpty());
            QSignalSpy changed(&store, &HubFavourites::indexChanged);
            const qsizetype before = logText().size();
            // toggle returns true when it adds an entry.
            QVERIFY(store.toggle("s1", "ABC"));
            QVERIFY(store.toggle("s2", "Pack-B"));
            QVERIFY(store.toggle("s3", "pack-c"));
            // One indexChanged per toggle, three in all.
            QCOMPARE(changed.count(), 3);
            // Newest first: the last one added leads.
            QCOMPARE(store.entries().first().packID, QStringLiteral("pack-c"));
            // The stored packID is lowercase, "ABC" becoming "abc", while the log line above keeps
            // the spelling the caller gave.
            QCOMPARE(store.entries().last().packID, QStringLiteral("abc"));
            const QString log = logText().mid(before);
            QVERIFY2(log.contains("[Favourites] eklendi: ABC / s1 (toplam 1)"), qPrintable(log));
            QVERIFY(log.contains("[Favourites] eklendi: pack-c / s3 (toplam 3)"));

            // Removing the middle one keeps the others in order.
            QVERIFY(!store.toggle("s2", "Pack-B"));
            // toggle returns false when it removes; the log gives the count that remains.
            QVERIFY(logText().contains("[Favourites] cikarildi: Pack-B / s2 (kalan 2)"));
            QCOMPARE(ids(store), (QStringList{"s3", "s1"}));
        }
        // Read only after the store is gone, so this is what a later run will find.
        const QJsonArray saved = QJsonDocument::fromJson(readFile()).array();
        QCOMPARE(saved.size(), 2);
        const QJsonObject first = saved.first().toObject();
        // Exactly three keys; QJsonObject lists them sorted.
        QCOMPARE(first.keys(), (QStringList{"addedAt", "id", "packID"}));
        // addedAt is written in UTC with a Z suffix and whole seconds.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(first.value("addedAt").toString()).hasMatch());
        // Written indented, four spaces per level.
        QVERIFY2(readFile().contains("\n    {\n        \"addedAt\""), readFile().constData());

        // A second store reading the same file sees the same order.
        HubFavourites restarted;
        QCOMPARE(ids(restarted), (QStringList{"s3", "s1"}));
        // index() holds the set of ids.
        QCOMPARE(restarted.index(), (QSet<QString>{"s1", "s3"}));
    }

    void loadSortsNewestFirstAndKeepsFileOrderOnTies()
    {
        // Keys may come in any order and unknown keys such as "extra" are ignored; "+02:00" makes
        // "new" 2025-01-31T22:00Z, still the newest.
        writeFile(R"([
          {"id": "old", "packID": "p", "addedAt": "2024-01-01T10:00:00Z"},
          {"packID": "p", "id": "tieA", "addedAt": "2025-01-31T09:15:00Z", "extra": 1},
          {"id": "new", "packID": "p", "addedAt": "2025-02-01T00:00:00+02:00"},
          {"id": "tieB", "packID": "p", "addedAt": "2025-01-31T09:15:00Z"},
          {"id": "tieA", "packID": "q", "addedAt": "2023-01-01T00:00:00Z"}
        ])");
        HubFavourites store;
        // tieA and tieB share a time and keep their file order; both copies of tieA are kept.
        QCOMPARE(ids(store), (QStringList{"new", "tieA", "tieB", "old", "tieA"}));
        // Five entries but four distinct ids in the index.
        QCOMPARE(store.index().size(), 4);
        // One toggle removes both copies of a doubled id.
        QVERIFY(!store.toggle("tieA", "p"));
        // After the doubled id goes, the other entries keep their order.
        QCOMPARE(ids(store), (QStringList{"new", "tieB", "old"}));
    }

    void oneMalformedFavouriteDoesNotLoseTheOthers()
    {
        // Three records are rejected: fractional seconds, a missing packID and a value that is not
        // an object.
        const QByteArray original = R"([
          {"id": "good1", "packID": "p", "addedAt": "2025-01-01T00:00:00Z"},
          {"id": "fraction", "packID": "p", "addedAt": "2025-01-02T00:00:00.500Z"},
          {"id": "nopack", "addedAt": "2025-01-03T00:00:00Z"},
          "not an object",
          {"id": "good2", "packID": "p", "addedAt": "2025-01-04T00:00:00Z"}
        ])";
        writeFile(original);
        const qsizetype before = logText().size();
        HubFavourites store;
        // The two readable records survive, sorted newest first.
        QCOMPARE(ids(store), (QStringList{"good2", "good1"}));
        const QString log = logText().mid(before);
        // The log line gives the count of skipped records, here 3.
        QVERIFY2(log.contains("[Favourites] liste okunamadi: 3 kayit atlandi"), qPrintable(log));
        // Loading alone leaves the file as it was.
        QCOMPARE(readFile(), original);

        // The first save keeps the unreadable original beside the new list.
        QVERIFY(store.toggle("s", "p"));
        // The unreadable original is kept whole beside the file under the .unreadable suffix.
        QCOMPARE(readFile(HubFavourites::fileURL() + ".unreadable"), original);
        // The new list holds good1, good2 and the added s.
        QCOMPARE(QJsonDocument::fromJson(readFile()).array().size(), 3);
        QVERIFY(logText().contains("[Favourites] okunamayan liste saklandi: "));
    }

    void unreadableFileStartsEmptyAndIsKeptAside()
    {
        // Text that is not JSON at all.
        writeFile("{ not json");
        const qsizetype before = logText().size();
        HubFavourites store;
        // The store starts empty rather than failing.
        QVERIFY(store.entries().isEmpty());
        QVERIFY(logText().mid(before).contains("[Favourites] liste okunamadi: "));
        QVERIFY(store.toggle("s", "p"));
        // The first save moves the broken file aside before writing the new one.
        QCOMPARE(readFile(HubFavourites::fileURL() + ".unreadable"), QByteArray("{ not json"));
        // A fresh store reads back only the new list.
        QCOMPARE(ids(HubFavourites()), QStringList{"s"});
    }

    void fileThatCannotBeOpenedIsMovedAsideNotOverwritten()
    {
        // Root reads any file, so a folder in the file's place stands for a
        // favourites file this process cannot open.
        QVERIFY(QDir().mkpath(HubFavourites::fileURL()));
        // A file inside the folder proves later that the folder was moved, not deleted.
        writeMarker(HubFavourites::fileURL() + "/inside");
        const qsizetype before = logText().size();
        HubFavourites store;
        QVERIFY(store.entries().isEmpty());
        QVERIFY(logText().mid(before).contains("[Favourites] liste okunamadi: "));
        QVERIFY(store.toggle("s", "p"));
        // The whole folder now sits under the .unreadable name, its contents unchanged.
        QCOMPARE(readFile(HubFavourites::fileURL() + ".unreadable/inside"), QByteArray("kept"));
        QCOMPARE(ids(HubFavourites()), QStringList{"s"});
    }

    void writeFailureKeepsTheChangeInMemory()
    {
        // A file where the folder should be makes the save fail.
        const QString folder = QFileInfo(HubFavourites::fileURL()).absolutePath();
        // Makes the parent of the favourites folder, so the blocker below is a plain file in the
        // favourites folder's place.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        {
            QFile blocker(folder);
            // Opening for writing creates an empty file where the folder must go, so the save
            // cannot create its folder.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        HubFavourites store;
        const qsizetype before = logText().size();
        // The toggle still reports an addition even though the save fails.
        QVERIFY(store.toggle("s", "p"));
        // The change stays in memory.
        QCOMPARE(ids(store), QStringList{"s"});
        QVERIFY(logText().mid(before).contains("[Favourites] liste yazilamadi: "));
        // Removes the blocking file; init only removes a folder at that path, so the file would
        // otherwise stay for later cases.
        QFile::remove(folder);
    }
};

HUB_TEST_MAIN(TestHubFavourites)
#include "tst_hubfavourites.moc"
