#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QtTest>

#include <sys/stat.h>

#include "HubTestHome.h"
#include "core/HubLog.h"
#include "core/PerfTrace.h"
#include "platform/Paths.h"

class TestHubLog : public QObject
{
    Q_OBJECT

private:
    static QByteArray readLog(const QString &path = HubFileLog::fileURL())
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static int modeOf(const QString &path)
    {
        struct stat entry{};
        return ::stat(QFile::encodeName(path).constData(), &entry) == 0 ? int(entry.st_mode & 07777) : -1;
    }

    static void writeFile(const QString &path, qint64 size, char fill = 'x')
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write(QByteArray(size, fill)) == size);
    }

private slots:
    void init()
    {
        HubFileLog::resetForTesting();
        QDir(platform::Paths::logs()).removeRecursively();
    }

    void logLivesInTheStateFolderOfHome()
    {
        QCOMPARE(HubFileLog::fileURL(), hubtest::temporaryHome() + "/.local/state/Kimbet Hub/Kimbet Hub.log");
    }

    void lineShape()
    {
        HubFileLog::append("[API] GET /x");
        HubFileLog::append("first\nsecond");
        const QString text = QString::fromUtf8(readLog());
        static const QRegularExpression shape(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[API\\] GET /x\\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} first\\nsecond\\n$");
        QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
    }

    void rotationAtFirstWrite_data()
    {
        QTest::addColumn<qint64>("existing");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("exactly the limit stays") << qint64(2'000'000) << false;
        QTest::newRow("one byte over rotates") << qint64(2'000'001) << true;
        QTest::newRow("small stays") << qint64(10) << false;
    }

    void rotationAtFirstWrite()
    {
        QFETCH(qint64, existing);
        QFETCH(bool, rotated);
        writeFile(HubFileLog::fileURL(), existing);
        writeFile(HubFileLog::previousFileURL(), 5, 'p');

        HubFileLog::append("[Test] hello");

        const QByteArray log = readLog();
        const QByteArray previous = readLog(HubFileLog::previousFileURL());
        if (rotated) {
            QCOMPARE(previous.size(), existing);
            QVERIFY(log.endsWith(" [Test] hello\n"));
            QCOMPARE(log.size(), qsizetype(24 + 13));
        } else {
            QCOMPARE(previous, QByteArray("ppppp"));
            QCOMPARE(log.size(), qsizetype(existing + 24 + 13));
        }
    }

    void growingPastTheLimitRotatesOnlyNextRun()
    {
        writeFile(HubFileLog::fileURL(), 1'999'990);
        HubFileLog::append("[Test] one");
        HubFileLog::append("[Test] two");
        QVERIFY(!QFile::exists(HubFileLog::previousFileURL()));
        QVERIFY(readLog().size() > 2'000'000);

        HubFileLog::resetForTesting(); // the next run
        HubFileLog::append("[Test] three");
        QVERIFY(QFile::exists(HubFileLog::previousFileURL()));
        QVERIFY(readLog().endsWith(" [Test] three\n"));
    }

    void failedWriteDropsTheRestOfTheRun()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full on this machine");
        QDir().mkpath(QFileInfo(HubFileLog::fileURL()).absolutePath());
        QVERIFY(QFile::link("/dev/full", HubFileLog::fileURL()));
        HubFileLog::append("[Test] lost"); // the write fails: the handle goes

        // Put a real file in its place: this run must not write to it.
        QVERIFY(QFile::remove(HubFileLog::fileURL()));
        writeFile(HubFileLog::fileURL(), 0);
        HubFileLog::append("[Test] also lost");
        QCOMPARE(readLog(), QByteArray());
    }

    // The log holds account facts: its folder and file are the user's alone,
    // also one written before by a run that made it readable to all.
    void logIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("existedOpen");
        QTest::newRow("new") << false;
        QTest::newRow("earlier open one") << true;
    }

    void logIsTheUsersAlone()
    {
        QFETCH(bool, existedOpen);
        if (existedOpen) {
            writeFile(HubFileLog::fileURL(), 3);
            QVERIFY(QFile::setPermissions(HubFileLog::fileURL(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                     | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            QVERIFY(QFile::setPermissions(QFileInfo(HubFileLog::fileURL()).absolutePath(),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther));
        }
        HubFileLog::append("[Test] private");
        QVERIFY(readLog().endsWith(" [Test] private\n"));
        QCOMPARE(modeOf(HubFileLog::fileURL()), 0600);
        QCOMPARE(modeOf(QFileInfo(HubFileLog::fileURL()).absolutePath()), 0700);
    }

    void uncreatableFolderLeavesTheLogClosed()
    {
        // A file where the state folder should be: the folder cannot be made.
        const QString state = platform::Paths::logs();
        QDir(state).removeRecursively();
        writeFile(state, 1);
        HubFileLog::append("[Test] nowhere");
        HubFileLog::append("[Test] still nowhere");
        QVERIFY(!QFile::exists(HubFileLog::fileURL()));
        QFile::remove(state);
    }

    void linesNeverInterleave()
    {
        constexpr int threads = 8;
        constexpr int perThread = 400;
        QList<int> ids;
        for (int i = 0; i < threads; ++i)
            ids << i;
        QtConcurrent::blockingMap(ids, [](int id) {
            for (int n = 0; n < perThread; ++n)
                HubFileLog::append(QStringLiteral("[Thread] %1 %2 %3").arg(id).arg(n).arg(QString(50, QChar('a' + id))));
        });
        const QList<QByteArray> lines = readLog().split('\n');
        QCOMPARE(lines.size(), threads * perThread + 1);
        static const QRegularExpression shape("^\\S+ \\S+ \\[Thread\\] (\\d) \\d+ ([a-h])\\2{49}$");
        for (int i = 0; i < lines.size() - 1; ++i) {
            const auto match = shape.match(QString::fromUtf8(lines.at(i)));
            QVERIFY2(match.hasMatch(), lines.at(i).constData());
            QCOMPARE(match.captured(2).at(0).unicode(), QChar('a' + match.captured(1).toInt()).unicode());
        }
    }

    void redact_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString b = QStringLiteral("\u2022\u2022\u2022");

        QTest::newRow("token field with blanks") << "{\"token\" : \"abc\"}" << "{\"token\":\"<redacted 3 chars>\"}";
        QTest::newRow("token field without closing quote") << "{\"token\":\"abc" << "{\"token\":\"<redacted 3 chars>\"";
        QTest::newRow("empty token") << "\"token\":\"\"" << "\"token\":\"<redacted 0 chars>\"";
        QTest::newRow("payload and sig") << "{\"payload\": \"xyz12\", \"sig\":\"ab\"}"
                                         << "{\"payload\":\"<redacted 5 chars>\", \"sig\":\"<redacted 2 chars>\"}";
        QTest::newRow("email field empty") << "{\"email\":\"\"}" << "{\"email\":\"<empty>\"}";
        QTest::newRow("email field without at") << "{\"email\":\"nobody\"}" << QString("{\"email\":\"") + b + "\"}";
        QTest::newRow("email field keeps case") << "{\"email\" : \"Jane.Doe@Example.COM\"}"
                                                << QString("{\"email\":\"J") + b + "@Example.COM\"}";
        QTest::newRow("email query percent-encoded")
            << "GET /api/getOwnedProducts?email=jane%40example.com&page=2"
            << "GET /api/getOwnedProducts?email=j" + b + "@example.com&page=2";
        QTest::newRow("email query bad escape kept undecoded")
            << "?email=ja%zzne@example.com" << "?email=j" + b + "@example.com";
        QTest::newRow("token query six chars") << "https://x/y?a=1&token=abcdef&b=2"
                                               << "https://x/y?a=1&token=<redacted 6 chars>&b=2";
        QTest::newRow("bcdn token path segment") << "https://cdn/x/bcdn_token=abc/file.zip"
                                                 << "https://cdn/x/bcdn_token=<redacted 3 chars>/file.zip";
        QTest::newRow("signature query value") << "https://cdn/x.zip?expires=99&sig=abcd1234"
                                               << "https://cdn/x.zip?expires=99&sig=<redacted 8 chars>";
        QTest::newRow("free text address") << "signed in as jd@example.org now" << "signed in as j" + b + "@example.org now";
        QTest::newRow("one-letter local part untouched") << "mail j@example.org" << "mail j@example.org";
        QTest::newRow("two matches of one rule") << "?token=aaa&token=bb" << "?token=<redacted 3 chars>&token=<redacted 2 chars>";
        QTest::newRow("emoji count as characters") << QString::fromUtf8("\"token\":\"😀👍🏽\"")
                                                   << "\"token\":\"<redacted 2 chars>\"";
        QTest::newRow("already masked not matched again")
            << "{\"email\":\"ab@example.com\"} and cd@example.com"
            << QString("{\"email\":\"a") + b + "@example.com\"} and c" + b + "@example.com";
        QTest::newRow("plain text unchanged") << "nothing secret here" << "nothing secret here";
        QTest::newRow("address user and password") << "GET https://ada:s3cret-pw@api.example.test:8443/api/x?a=1"
                                                   << "GET https://api.example.test:8443/api/x?a=1";
        QTest::newRow("address user only") << "base http://deploy@127.0.0.1:8765/" << "base http://127.0.0.1:8765/";
        QTest::newRow("address password with at") << "https://u:p@ss@h.example.test/x" << "https://h.example.test/x";
        QTest::newRow("address in a JSON value") << "{\"url\":\"https://u:pw@cdn.example.test/a\"}"
                                                 << "{\"url\":\"https://cdn.example.test/a\"}";
        // White space in the Unicode sense, not only ASCII's.
        QTest::newRow("token field with no-break spaces") << QString::fromUtf8("{\"token\"\u00a0:\u2003\"abc\"}")
                                                          << "{\"token\":\"<redacted 3 chars>\"}";
        QTest::newRow("sig field with an ideographic space") << QString::fromUtf8("{\"sig\":\u3000\"ab\"}")
                                                             << "{\"sig\":\"<redacted 2 chars>\"}";
        QTest::newRow("email field with a no-break space") << QString::fromUtf8("{\"email\"\u00a0:\"nobody\"}")
                                                           << QString("{\"email\":\"") + b + "\"}";
        QTest::newRow("token query ends at a no-break space") << QString::fromUtf8("?token=abc\u00a0sent")
                                                              << QString::fromUtf8("?token=<redacted 3 chars>\u00a0sent");
        QTest::newRow("empty") << "" << "";
    }

    void redact()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(HubLog::redact(input), expected);
    }

    void mask_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString b = QStringLiteral("\u2022\u2022\u2022");
        QTest::newRow("empty") << "" << "<empty>";
        QTest::newRow("starts with at") << "@example.com" << b;
        QTest::newRow("no at") << "someone" << b;
        QTest::newRow("one-character local part") << "j@example.com" << "j" + b + "@example.com";
        QTest::newRow("from the first at") << "Ab@c@d.e" << "A" + b + "@c@d.e";
    }

    void mask()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(HubLog::mask(input), expected);
    }

    void redactSurvivesAnyText()
    {
        QString junk;
        for (int i = 0; i < 5000; ++i)
            junk += QChar(char16_t((i * 7919) % 0xFFFF));
        junk += QStringLiteral("\"token\":\"");
        (void)HubLog::redact(junk); // must not crash
        (void)HubLog::redact(QString(100000, QChar('@')));
    }

    void perfTraceLap()
    {
        PerfTrace trace("startup");
        trace.lap("cache");
        const QString text = QString::fromUtf8(readLog());
        static const QRegularExpression shape(QStringLiteral(" \\[Perf\\] startup \u00B7 cache: \\+0ms \\(toplam 0ms\\)\\n$"));
        QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));

        QTest::qWait(30);
        trace.lap("later");
        static const QRegularExpression later(QStringLiteral("later: \\+(\\d+)ms \\(toplam (\\d+)ms\\)\\n$"));
        const auto match = later.match(QString::fromUtf8(readLog()));
        QVERIFY(match.hasMatch());
        QVERIFY(match.captured(1).toInt() >= 29);
        QVERIFY(match.captured(2).toInt() >= match.captured(1).toInt());
    }
};

HUB_TEST_MAIN(TestHubLog)
#include "tst_hublog.moc"
