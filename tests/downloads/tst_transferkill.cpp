// A transfer process killed midway resumes from its partial file when it
// starts again, and the file ends byte-identical to the served one: the dev
// backend's generated installer, sent at a limited rate.
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include "DevBackend.h"
#include "HubTestHome.h"
#include "core/HubUpdateVerification.h"

using namespace hubtest;

// Starts the external transfer helper, kills it with SIGKILL once part of the file is on disk,
// then runs it again on the same partial path and checks the finished file against the backend's
// published digest.
class TstTransferKill : public QObject
{
    Q_OBJECT

private slots:
    void killedMidwayResumes()
    {
        // 8 MiB at 4 MiB/s: about two seconds for the whole file.
        DevBackend backend({QStringLiteral("--bench-installer-mb"), QStringLiteral("8"),
                            QStringLiteral("--rate-limit-kbps"), QStringLiteral("4096")});
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        // Matches the `--bench-installer-mb 8` passed above: 8 × 1024 × 1024 = 8388608 bytes.
        const qint64 size = 8 * 1024 * 1024;

        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> record(manager.get(QNetworkRequest(backend.url(QStringLiteral("/api/getVersion?product=bench")))));
        QSignalSpy answered(record.get(), &QNetworkReply::finished);
        QVERIFY(answered.wait(10000));
        // Missing keys at any level yield empty objects, so a malformed answer leaves `published`
        // empty and the size check below fails.
        const QJsonObject version = QJsonDocument::fromJson(record->readAll()).object()[QStringLiteral("data")]
                                        .toObject()[QStringLiteral("version")].toObject();
        const QString published = version[QStringLiteral("linux_sha256")].toString();
        const QString address = version[QStringLiteral("linux_download_url")].toString();
        // A SHA-256 digest in hex is always 64 characters.
        QCOMPARE(published.size(), 64);

        QTemporaryDir dir;
        const QString partial = dir.filePath(QStringLiteral("Bench-1.0.0.pkg.part"));
        // Both runs get the same URL and partial path, so the second run finds what the first left
        // behind.
        const QStringList arguments{address, partial};

        QProcess first;
        first.start(QStringLiteral(HUB_TRANSFER_HELPER), arguments);
        QVERIFY(first.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        // Polls every 10 ms until 2 MiB are on disk, giving up after 20 s. At 4 MiB/s that takes
        // about half a second, well before the 8 MiB end.
        while (QFileInfo(partial).size() < 2 * 1024 * 1024 && timer.elapsed() < 20000)
            QTest::qWait(10);
        QVERIFY(QFileInfo(partial).size() > 0);
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        // `CrashExit` confirms the helper died from the signal rather than finishing on its own.
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        const qint64 kept = QFileInfo(partial).size();
        // Strictly between 0 and the full size, so the second run truly has something to resume
        // and something left to fetch.
        QVERIFY(kept > 0 && kept < size);

        QProcess second;
        second.start(QStringLiteral(HUB_TRANSFER_HELPER), arguments);
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);

        // The backend logs an answer once it is sent.
        QTRY_VERIFY_WITH_TIMEOUT(backend.output().contains("GET /files/bench/Bench-1.0.0.pkg -> 206"), 5000);
        QCOMPARE(QFileInfo(partial).size(), size);
        // The resumed file must hash to the digest the version record published.
        QCOMPARE(HubUpdateVerification::sha256Hex(partial), std::optional<QString>(published));
    }
};

HUB_TEST_MAIN(TstTransferKill)
#include "tst_transferkill.moc"
