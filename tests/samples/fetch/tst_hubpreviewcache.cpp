/*
 * Tests the preview cache: where its folder lies and how entry names come from a pack id and path.
 * It also covers how lookups renew a file's modification time, and how store and adopt place
 * files. Trimming deletes the least recently used files first, spares protected paths and logs one
 * summary line. Each test starts from an empty cache folder and an empty log. Files are backdated
 * through their modification time, which trimming orders by, and sparse files stand in for large
 * previews.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include "HubTestHome.h"
#include "HubTestLog.h"
#include "platform/Paths.h"
#include "core/HubPackArchive.h"
#include "samples/fetch/HubPreviewCache.h"

// A file of `bytes` (sparse, so hundreds of megabytes cost no disk) last
// used `ageSeconds` ago.
static QString makeFile(const QString &path, qint64 bytes, qint64 ageSeconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // `resize` on a new file leaves a sparse file, so the size costs no disk. An empty return
    // means open or resize failed.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes))
        return {};
    // The modification time is what the cache treats as last use.
    f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    return path;
}

static QStringList namesInCache()
{
    // Hidden files and folders are listed too, so leftover temporary files or folders show up in
    // comparisons. Sorting makes the result independent of directory order.
    QStringList names = QDir(HubPreviewCache::directory()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs
                                                                      | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

class TestHubPreviewCache : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before every test: it empties the cache folder and the captured log.
        QDir(HubPreviewCache::directory()).removeRecursively();
        hubtest::clearLog();
    }

    void folderLiesInTheCacheFolder()
    {
        QCOMPARE(HubPreviewCache::directory(), platform::Paths::caches() + "/com.kimbetdsp.Kimbet-Hub/previews");
        // The cache folder must lie under the temporary home, so the removal in `init` never
        // touches a real cache.
        QVERIFY(HubPreviewCache::directory().startsWith(hubtest::temporaryHome()));
    }

    void entryName_data()
    {
        QTest::addColumn<QString>("pack");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("reference") << "Pack" << "abc" << "pack-1922bb190541574b";
        // With no path bytes the hash stays at the same starting value that the single-byte check
        // below begins from.
        QTest::newRow("empty path") << "Pack" << "" << "pack-cbf29ce484222325";
        QTest::newRow("pack case folds") << "PACK" << "abc" << "pack-1922bb190541574b";
        // The expected hash is the one of the original, mixed-case path. Only the extension is
        // lower-cased.
        QTest::newRow("extension lower-cased") << "ABC" << "Loops/Low 01.WAV"
                                               << "abc-" + QStringLiteral("%1").arg(HubPreviewCache::stableHash("Loops/Low 01.WAV"), 16, 16, QLatin1Char('0')) + ".wav";
        QTest::newRow("no extension in a dotted folder") << "p" << "a.b/c"
                                                         << "p-" + QStringLiteral("%1").arg(HubPreviewCache::stableHash("a.b/c"), 16, 16, QLatin1Char('0'));
        // Each slash in the pack id becomes a dash, so the name stays inside the folder.
        QTest::newRow("slashes in the pack id") << "../../x" << "abc" << "..-..-x-1922bb190541574b";
        // A pack id of exactly ".." is swapped for a fixed prefix instead of being used as is.
        QTest::newRow("pack id of two dots") << ".." << "abc" << "kimbet-pack-1922bb190541574b";
    }

    void entryName()
    {
        QFETCH(QString, pack);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(HubPreviewCache::entryName(pack, path), name);
        // No name may contain a slash, whatever the input.
        QVERIFY(!HubPreviewCache::entryName(pack, path).contains('/'));
    }

    void entryNameFacts()
    {
        // Path case matters, 16 digits always (leading zero nibbles kept).
        QVERIFY(HubPreviewCache::entryName("p", "A.wav") != HubPreviewCache::entryName("p", "a.wav"));
        const QRegularExpression form("^abc-[0-9a-f]{16}\\.wav$");
        // 300 different paths make it very likely that some hash starts with a zero nibble. The
        // pattern still demands exactly 16 digits.
        for (int i = 0; i < 300; ++i)
            QVERIFY(form.match(HubPreviewCache::entryName("ABC", QString("Loops/%1.WAV").arg(i))).hasMatch());
        // The multiplier is 2^44 + 0x1b3, not the FNV prime.
        QCOMPARE(HubPreviewCache::stableHash("a"), (0xcbf29ce484222325ULL ^ 0x61ULL) * 0x1000000001b3ULL);
    }

    void existingRenewsUseAndNeverCreatesTheFolder()
    {
        // A miss gives nullopt and must not create the folder.
        QVERIFY(!HubPreviewCache::existing("nothing.wav"));
        QVERIFY(!QFileInfo::exists(HubPreviewCache::directory()));

        const QString file = makeFile(HubPreviewCache::directory() + "/old.wav", 10, 3600);
        const auto found = HubPreviewCache::existing("old.wav");
        QCOMPARE(found, std::optional<QString>(file));
        // A hit renews the modification time, so the file counts as just used when trimming.
        QVERIFY(QFileInfo(file).lastModified().secsTo(QDateTime::currentDateTime()) < 60);
        // Names that would leave the folder are not looked up.
        QVERIFY(!HubPreviewCache::existing("../previews/old.wav"));
    }

    void storeTwiceKeepsTheSecond()
    {
        // `store` writes the bytes under the given name and returns the full path. A second store
        // with the same name replaces the content.
        const QString first = HubPreviewCache::store("one", "a.wav");
        const QString second = HubPreviewCache::store("second", "a.wav");
        QCOMPARE(first, second);
        QFile f(second);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second"));
        // Only one file remains, with no temporary files beside it.
        QCOMPARE(namesInCache(), QStringList{"a.wav"});
        // The cache is far under its bound, so no trim line is logged.
        QVERIFY(hubtest::logLines().isEmpty());
    }

    void adoptMovesTheFile()
    {
        const QString download = makeFile(hubtest::temporaryHome() + "/dl/preview.mp3", 5, 0);
        const QString adopted = HubPreviewCache::adopt(download, "preview.mp3");
        QCOMPARE(adopted, HubPreviewCache::directory() + "/preview.mp3");
        QVERIFY(!QFileInfo::exists(download));
        QCOMPARE(QFileInfo(adopted).size(), 5);
        // The source is already gone, so adopting it again throws a file error rather than
        // returning a path.
        QVERIFY_THROWS_EXCEPTION(HubPackArchive::FileError, HubPreviewCache::adopt(download, "x.mp3"));
    }

    // files: name:megabytes:age-in-seconds; protect: names; limit in MiB.
    void trim_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("protect");
        QTest::addColumn<int>("limitMiB");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("logged");

        // 5 MB held against a 5 MiB limit removes nothing, so the limit itself is allowed.
        QTest::newRow("at the limit: nothing")
            << QStringList{"a:3:30", "b:2:20"} << QStringList{} << 5 << QStringList{"a", "b"} << "";
        // 6 MB against 4: the oldest, "old" (300 s), goes, 4 MB remain and trimming stops.
        QTest::newRow("oldest first")
            << QStringList{"new:2:10", "old:2:300", "mid:2:100"} << QStringList{} << 4 << QStringList{"mid", "new"}
            << "[Previews] onbellek 4 MB'a indirildi: 1 dosya silindi, 4 MB kaldi";
        QTest::newRow("protected oldest survives")
            << QStringList{"new:2:10", "old:2:300", "mid:2:100"} << QStringList{"old"} << 4
            << QStringList{"new", "old"} << "[Previews] onbellek 4 MB'a indirildi: 1 dosya silindi, 4 MB kaldi";
        // 9 MB against 4: "small" goes, and the protected 8 MB file stays even though the cache is
        // still over the limit.
        QTest::newRow("only protected left: stays over")
            << QStringList{"big:8:300", "small:1:10"} << QStringList{"big"} << 4 << QStringList{"big"}
            << "[Previews] onbellek 4 MB'a indirildi: 1 dosya silindi, 8 MB kaldi";
        // Only "a" (2 MB) counts against 3, so nothing is removed and nothing is logged.
        QTest::newRow("hidden and folders are not counted")
            << QStringList{".x.part:50:900", "dir/inner:50:900", "a:2:20"} << QStringList{} << 3
            << QStringList{".x.part", "a", "dir"} << "";
        // 12 MB against 7: "a" goes (9 left), then "b" (6 left), and trimming stops.
        QTest::newRow("several removed until under")
            << QStringList{"a:3:50", "b:3:40", "c:3:30", "d:3:20"} << QStringList{} << 7
            << QStringList{"c", "d"} << "[Previews] onbellek 7 MB'a indirildi: 2 dosya silindi, 6 MB kaldi";
    }

    void trim()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, protect);
        QFETCH(int, limitMiB);
        QFETCH(QStringList, left);
        QFETCH(QString, logged);

        const QString folder = HubPreviewCache::directory();
        for (const QString &entry : files) {
            const QStringList parts = entry.split(':');
            // Sizes in the rows are MiB, multiplied out to bytes here.
            QVERIFY(!makeFile(folder + "/" + parts[0], parts[1].toLongLong() * 1048576, parts[2].toLongLong()).isEmpty());
        }
        QStringList keep;
        for (const QString &name : protect)
            keep << folder + "/./" + name; // standardised before comparing
        // Protected paths are written with "/./", so trimming must standardise paths before
        // comparing them with the folder's files.
        HubPreviewCache::trim(qint64(limitMiB) * 1048576, keep);
        QCOMPARE(namesInCache(), left);
        const QStringList lines = hubtest::logLines();
        // When nothing was removed the log is empty and the joined lines equal "".
        QCOMPARE(lines.join('\n'), logged);
    }

    void storeTrimsTheRealBoundAndSparesTheNewFile()
    {
        const QString folder = HubPreviewCache::directory();
        makeFile(folder + "/old-a.wav", 300 * 1048576LL, 500);
        makeFile(folder + "/old-b.wav", 150 * 1048576LL, 400);
        makeFile(folder + "/playing.wav", 60 * 1048576LL, 900);
        // 510 MiB held; the write below takes it over the bound.
        const QString stored = HubPreviewCache::store(QByteArray(16, 'x'), "fresh.wav", folder + "/playing.wav");
        // 510 MiB + 16 bytes is over the store's own 500 MB bound. "playing" is oldest but
        // protected, so "old-a" (300 MiB) goes next, leaving 210 MiB + 16 bytes, and trimming
        // stops. The new file is spared.
        QCOMPARE(namesInCache(), (QStringList{"fresh.wav", "old-b.wav", "playing.wav"}));
        QVERIFY(QFileInfo::exists(stored));
        QCOMPARE(hubtest::logLines(),
                 QStringList{"[Previews] onbellek 500 MB'a indirildi: 1 dosya silindi, 210 MB kaldi"});
    }

    void lookedUpFileOutlivesUnusedOnes()
    {
        const QString folder = HubPreviewCache::directory();
        makeFile(folder + "/a.wav", 3 * 1048576, 300);
        makeFile(folder + "/b.wav", 3 * 1048576, 200);
        // "a" was older than "b", but this lookup renews it, so "b" becomes the oldest.
        QVERIFY(HubPreviewCache::existing("a.wav"));
        // 6 MiB against 4: removing "b" leaves 3 MiB, which is enough.
        HubPreviewCache::trim(4 * 1048576, {});
        QCOMPARE(namesInCache(), QStringList{"a.wav"});
    }
};

HUB_TEST_MAIN(TestHubPreviewCache)
#include "tst_hubpreviewcache.moc"
