// The system media engine readied in the background while the first player
// is made: the two set the framework up at the same moment, and the sound
// must still play to its end.

#include <QtTest>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "PreviewRig.h"
#include "platform/MediaPlayback.h"

class TestMediaPlayback : public QObject
{
    Q_OBJECT

private slots:
    void playsWhileTheEngineIsReadied()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(hubtest::writeTone(file, 0.3, 8000));
        // First round: the player is made while the readying runs; second:
        // the readying is asked for again once done, which changes nothing.
        for (int round = 0; round < 2; ++round) {
            platform::prepareSystemPlayback();
            std::unique_ptr<platform::MediaPlayback> player = platform::makeSystemPlayback(file);
            QCOMPARE(player->file(), file);
            QSignalSpy ended(player.get(), &platform::MediaPlayback::ended);
            QSignalSpy failed(player.get(), &platform::MediaPlayback::failed);
            player->play();
            QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !failed.isEmpty(), 15000);
            QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().first().toString()));
            QCOMPARE(ended.size(), 1);
            QVERIFY(player->position() > 0);
        }
    }
};

QTEST_MAIN(TestMediaPlayback)
#include "tst_mediaplayback.moc"
