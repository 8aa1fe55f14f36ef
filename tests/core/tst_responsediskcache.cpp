/*
 * Tests ResponseDiskCache, the on-disk store of API answers under application support, and the
 * APIClient helpers that name its entries. Each test starts from an emptied cache folder. store
 * writes "<safe name>.json"; data returns its contents only while the file's modification time
 * lies within the given number of days; dataOfAnyAge ignores age. The naming rows pin how names
 * fold case and replace characters, and a failed store is checked through the hub's log file.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

#include "HubTestHome.h"
#include "auth/AuthService.h"
#include "core/APIClient.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/ResponseDiskCache.h"
#include "platform/Paths.h"

namespace {

// Moves the file's modification time the given number of seconds into the past; a negative count
// moves it into the future.
void age(const QString &path, qint64 seconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// The whole log file, or empty when it cannot be opened.
QByteArray readLog()
{
    QFile f(HubFileLog::fileURL());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestResponseDiskCache : public QObject
{
    Q_OBJECT

private slots:
    // The throwaway ResponseDiskCache only supplies the folder path; removing that folder gives
    // each test an empty start.
    void init() { QDir(ResponseDiskCache().directory()).removeRecursively(); }

    void folderLivesInApplicationSupport()
    {
        ResponseDiskCache cache;
        QCOMPARE(cache.directory(), platform::Paths::applicationSupport() + "/Kimbet Hub/API Cache");
        // The application support folder resolves inside the temporary test home, so nothing lands
        // in the real user folder.
        QVERIFY(cache.directory().startsWith(hubtest::temporaryHome()));
        QVERIFY(QDir(cache.directory()).exists());
    }

    void names_data()
    {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("expected");
        // Letters are lower-cased, and the space and slash each become a hyphen: "Pro X/2" gives
        // "pro-x-2".
        QTest::newRow("file name") << ResponseDiskCache::safeFileName("product-version-Pro X/2")
                                   << "product-version-pro-x-2";
        QTest::newRow("accents stay") << ResponseDiskCache::safeFileName(QString::fromUtf8("Çello_ß.ü"))
                                      << QString::fromUtf8("çello_ß-ü");
        // Each of the six dots and slashes in "../../" becomes a hyphen, so no path separator
        // survives.
        QTest::newRow("traversal") << ResponseDiskCache::safeFileName("../../etc/passwd") << "------etc-passwd";
        // cacheName lower-cases the account and drops dots, plus signs and the at sign. Both
        // spellings of the address therefore map to one entry.
        QTest::newRow("e-mail") << APIClient::cacheName("owned-products", "Ada.Lovelace+hub@Example.COM")
                                << "owned-products-adalovelacehubexamplecom";
        QTest::newRow("same account") << APIClient::cacheName("owned-products", "adalovelace+hub@example.com")
                                      << "owned-products-adalovelacehubexamplecom";
        // The pack name is folded the same way, with spaces and dots dropped, and the page number
        // is appended after a hyphen.
        QTest::newRow("pack page") << APIClient::packSamplesCacheName("Deep Keys Vol.2", 3)
                                   << "pack-samples-deepkeysvol2-3";
    }

    void names()
    {
        QFETCH(QString, made);
        QFETCH(QString, expected);
        QCOMPARE(made, expected);
    }

    void storeWritesTheNamedFile()
    {
        ResponseDiskCache cache;
        cache.store("{\"ok\":true}", "product-version-Pro X/2");
        QVERIFY(QFile::exists(cache.directory() + "/product-version-pro-x-2.json"));
        // 14 is the maximum age in days. The second store overwrites the same file, and an absent
        // name yields no value.
        QCOMPARE(cache.data("product-version-Pro X/2", 14), std::optional<QByteArray>("{\"ok\":true}"));
        cache.store("{\"ok\":false}", "product-version-Pro X/2");
        QCOMPARE(cache.data("product-version-Pro X/2", 14), std::optional<QByteArray>("{\"ok\":false}"));
        QVERIFY(!cache.data("missing", 14));
    }

    // Answers hold account data: the folder and each answer are the user's
    // alone.
    void answersAreTheUsersAlone()
    {
        ResponseDiskCache cache;
        cache.store("{\"email\":\"a@example.com\"}", "account");
        const auto modeOf = [](const QString &path) {
            struct stat entry{};
            return ::stat(QFile::encodeName(path).constData(), &entry) == 0 ? int(entry.st_mode & 07777) : -1;
        };
        // Masking with 07777 keeps the file-type bits out of the comparison: 0600 for the answer,
        // 0700 for the folder.
        QCOMPARE(modeOf(cache.directory() + "/account.json"), 0600);
        QCOMPARE(modeOf(cache.directory()), 0700);
    }

    void ageIsJudgedByModificationTime()
    {
        ResponseDiskCache cache;
        cache.store("young", "young");
        cache.store("old", "old");
        // One hour under and one second over fourteen days, which is 1209600 seconds.
        age(cache.filePath("young"), 14 * 86400 - 3600);
        age(cache.filePath("old"), 14 * 86400 + 1);
        QCOMPARE(cache.data("young", 14), std::optional<QByteArray>("young"));
        QVERIFY(!cache.data("old", 14));
        // A stale entry is refused by data but stays on disk, where dataOfAnyAge still reads it.
        QVERIFY(QFile::exists(cache.filePath("old")));
        QCOMPARE(cache.dataOfAnyAge("old"), std::optional<QByteArray>("old"));

        cache.store("future", "future");
        // A modification time an hour ahead counts as fresh even with a zero-day limit; five
        // seconds old does not.
        age(cache.filePath("future"), -3600);
        QVERIFY(cache.data("future", 0));
        age(cache.filePath("future"), 5);
        QVERIFY(!cache.data("future", 0));
    }

    void clearAllKeepsHiddenEntries()
    {
        ResponseDiskCache cache;
        cache.store("a", "a");
        QFile keep(cache.directory() + "/.keep");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QVERIFY(QDir().mkpath(cache.directory() + "/sub/deeper"));
        // clearAll must remove both the stored answer and the nested folders, while the dot file
        // stays.
        cache.clearAll();
        QCOMPARE(QDir(cache.directory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({".keep"}));
    }

    void failedStoreIsLoggedWithTheName()
    {
        ResponseDiskCache cache;
        QDir(cache.directory()).removeRecursively();
        // A file where the folder should be: the folder cannot be made.
        QFile blocker(cache.directory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The failed store is logged as "[Cache] store failed" followed by the entry name exactly
        // as given.
        cache.store("x", "owned-products-ada");
        QVERIFY(readLog().contains("[Cache] store failed owned-products-ada"));
        // Removes the blocking file so the next init() can clear that path normally.
        QFile::remove(cache.directory());
    }

    void launchAnswerRoundTrip()
    {
        // Nothing is expected to answer on port 1 of loopback; this test waits on no request.
        HubNetwork network(QUrl("http://127.0.0.1:1"));
        APIClient client(AppConfiguration{}, nullptr, &network);
        // The mixed-case address is looked up in lower case below, so storeLaunchAnswer must fold
        // it as cacheName does. The text is stored as UTF-8.
        client.storeLaunchAnswer(QString::fromUtf8("3 rows · ok"), "Ada@Example.com");
        QCOMPARE(client.responseCache().data(APIClient::cacheName("launch-answer", "ada@example.com"), 14),
                 std::optional<QByteArray>(QString::fromUtf8("3 rows · ok").toUtf8()));
    }
};

HUB_TEST_MAIN(TestResponseDiskCache)
#include "tst_responsediskcache.moc"
