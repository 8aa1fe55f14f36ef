/*
 * Tests the pack library's static path helpers. The library root lies in the test's temporary
 * music folder. Text is turned into a safe file-name component, and pack folders and file paths
 * are built from the lower-cased id. A download address is turned into a zip destination, and an
 * archive already on disk is found again. init empties the root before every test, so each test
 * starts with no files.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include "HubTestHome.h"
#include "platform/Paths.h"
#include "samples/data/HubPackLibrary.h"

class TestHubPackLibrary : public QObject
{
    Q_OBJECT

private:
    // Creates an empty file, making its parent folders first. Tests use it to fake downloaded
    // archives.
    static void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    // Qt runs init before each test function, so files left by one test never reach another.
    void init() { QDir(HubPackLibrary::rootURL()).removeRecursively(); }

    void rootLiesInTheMusicFolder()
    {
        // The root is a fixed subpath of the music folder. The second check confirms that tests
        // write only into the temporary home.
        QCOMPARE(HubPackLibrary::rootURL(), platform::Paths::music() + "/Kimbet/Sample Packs");
        QVERIFY(HubPackLibrary::rootURL().startsWith(hubtest::temporaryHome()));
    }

    void safeComponent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("safe");
        QTest::newRow("slash and colon") << "Bass: Vol 1/2" << "Bass- Vol 1-2";
        QTest::newRow("trimmed") << "  lo-fi \n" << "lo-fi";
        QTest::newRow("empty") << "" << "kimbet-pack";
        QTest::newRow("spaces") << "   " << "kimbet-pack";
        QTest::newRow("two slashes") << "//" << "--";
        QTest::newRow("all ten") << "a/b\\c?d%e*f|g\"h<i>j:k" << "a-b-c-d-e-f-g-h-i-j-k";
        QTest::newRow("case and dots kept") << "My.Pack v2" << "My.Pack v2";
        QTest::newRow("dot") << "." << "kimbet-pack";
        QTest::newRow("dot dot") << " .. " << "kimbet-pack";
        QTest::newRow("three dots") << "..." << "...";
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "a-b";
    }

    void safeComponent()
    {
        QFETCH(QString, text);
        QFETCH(QString, safe);
        QCOMPARE(HubPackLibrary::safeComponent(text), safe);
    }

    void packFoldersUseTheLowerCasedId()
    {
        const QString root = HubPackLibrary::rootURL();
        // The folder name is the safe form of the lower-cased id, so both spellings meet, and ".."
        // takes the default name.
        QCOMPARE(HubPackLibrary::packFolder("Pack-A"), root + "/pack-a");
        QCOMPARE(HubPackLibrary::packFolder("pack-a"), root + "/pack-a");
        QCOMPARE(HubPackLibrary::packFolder(".."), root + "/kimbet-pack");
        // Empty, "." and ".." segments are dropped rather than resolved, so "../../x/./Kick.wav"
        // keeps only x/Kick.wav under the pack folder.
        QCOMPARE(HubPackLibrary::fileURL("Pack-A", "/Kicks//Kick 01.wav"), root + "/pack-a/Kicks/Kick 01.wav");
        QCOMPARE(HubPackLibrary::fileURL("p", "../../x/./Kick.wav"), root + "/p/x/Kick.wav");

        // A zip stored under one spelling is found under the other.
        touch(HubPackLibrary::destination("Pack-A", QUrl("https://cdn.example/Pack.zip")));
        QVERIFY(HubPackLibrary::isOnThisDisk("PACK-A"));
    }

    // Only regular files ending in .zip, in any case, count. B.zip wins over a.ZIP because names
    // compare by code point, where 'B' (0x42) comes before 'a' (0x61).
    void downloadedArchivePicksTheFirstZip()
    {
        const QString folder = HubPackLibrary::packFolder("p1");
        touch(folder + "/a.ZIP");
        touch(folder + "/c.zip.part");
        touch(folder + "/B.zip");
        QDir().mkpath(folder + "/A.zip"); // a folder is not an archive
        QCOMPARE(HubPackLibrary::downloadedArchive("p1"), folder + "/B.zip");

        // A folder holding only a .zip.part, and a pack whose folder was never made, both report
        // nothing on disk.
        const QString partial = HubPackLibrary::packFolder("p2");
        touch(partial + "/x.zip.part");
        QCOMPARE(HubPackLibrary::downloadedArchive("p2"), std::nullopt);
        QVERIFY(!HubPackLibrary::isOnThisDisk("p2"));
        QVERIFY(!HubPackLibrary::isOnThisDisk("never-downloaded"));
    }

    void downloadedArchiveNamesTheFileAsItIsOnDisk()
    {
        // Linux keeps a name's bytes: a decomposed "e" with its accent stays
        // decomposed, and the path handed back must open that file.
        const QString folder = HubPackLibrary::packFolder("p3");
        // U+0301 is the combining acute accent, so the name holds the letter and the accent as two
        // code points.
        const QString decomposed = QString("Pack e") + QChar(0x0301) + ".zip";
        touch(folder + "/" + decomposed);
        const auto zip = HubPackLibrary::downloadedArchive("p3");
        QVERIFY(zip);
        QCOMPARE(*zip, folder + "/" + decomposed);
        QVERIFY(QFile::exists(*zip));
    }

    // The last path segment is kept after a query is dropped, trailing slashes are skipped, and
    // the segment is percent-decoded again until stable (%2520 to %20 to a space). The result is
    // made safe, so %2F gives '-', and ".zip" is added unless it already ends so in any case. With
    // no path segment the lower-cased pack name is used, and ".." gives the default name.
    void destination_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("escaped with query") << "https://cdn.example/packs/Pack%20One.zip?sig=abc&exp=1" << "Pack One.zip";
        QTest::newRow("no path") << "https://cdn.example" << "my pack.zip";
        QTest::newRow("root path") << "https://cdn.example/" << "my pack.zip";
        QTest::newRow("escaped slash") << "https://cdn.example/a%2Fb.zip" << "a-b.zip";
        QTest::newRow("escaped twice") << "https://cdn.example/Pack%2520Two.zip" << "Pack Two.zip";
        QTest::newRow("upper-case ending") << "https://cdn.example/PACK.ZIP" << "PACK.ZIP";
        QTest::newRow("no zip ending") << "https://cdn.example/download/12345" << "12345.zip";
        QTest::newRow("dot dot") << "https://cdn.example/a/%2E%2E" << "kimbet-pack.zip";
        QTest::newRow("trailing slash") << "https://cdn.example/packs/Pack.zip/" << "Pack.zip";
        QTest::newRow("doubled trailing slash") << "https://cdn.example/packs/Pack.zip//" << "Pack.zip";
    }

    void destination()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        // Every destination lies directly in the pack's own folder.
        const QString target = HubPackLibrary::destination("My Pack", QUrl(address));
        QCOMPARE(target, HubPackLibrary::packFolder("My Pack") + "/" + name);
        // Whatever the address, the pack is found on disk again.
        touch(target);
        // Whatever the address gave as a name, downloadedArchive returns the same path.
        QCOMPARE(HubPackLibrary::downloadedArchive("My Pack"), target);
    }
};

HUB_TEST_MAIN(TestHubPackLibrary)
#include "tst_hubpacklibrary.moc"
