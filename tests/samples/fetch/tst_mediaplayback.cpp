// The system media engine: readied ahead, the first sound makes nothing on
// the press; readied in the background while the first player is made, the
// two set the framework up at the same moment and the sound still plays to
// its end.

#include <QtTest>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "PreviewRig.h"
#include "platform/MediaPlayback.h"

// How long a test waits on the engine: the player's own bound on an answer
// and a margin. On a loaded two-processor machine GStreamer has taken over
// fifteen seconds to preroll a sound.
constexpr int engineWaitMs = platform::systemPlaybackAnswerMs + 5000;

class TestMediaPlayback : public QObject
{
    Q_OBJECT

private slots:
    // After the warm-up the output and a player wait on the engine thread:
    // a press on play makes neither (a new player or output per sound cost
    // the main thread 35-45 ms, more on a loaded machine), and nothing of
    // the media layer is ever made on the main thread. Two sounds in a row
    // share the one output and player.
    void firstPlayAfterWarmUpMakesNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("short.wav"));
        QVERIFY(hubtest::writeTone(file, 0.3, 8000));
        platform::prepareSystemPlayback();
        QTRY_VERIFY_WITH_TIMEOUT(platform::systemPlaybackCounts().ready, engineWaitMs);
        const platform::SystemPlaybackCounts before = platform::systemPlaybackCounts();
        QCOMPARE(before.outputs, 1);
        QCOMPARE(before.players, 1);
        for (int sound = 0; sound < 2; ++sound) {
            QElapsedTimer pressed;
            pressed.start();
            std::unique_ptr<platform::MediaPlayback> player = platform::makeSystemPlayback(file);
            player->play();
            const qint64 pressMs = pressed.elapsed();
            // Posting to the engine thread; generous for a loaded, checked build.
            QVERIFY2(pressMs < 50, qPrintable(QString::number(pressMs)));
            QSignalSpy ended(player.get(), &platform::MediaPlayback::ended);
            QSignalSpy failed(player.get(), &platform::MediaPlayback::failed);
            QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !failed.isEmpty(), engineWaitMs);
            QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().first().toString()));
            QVERIFY(player->position() > 0);
        }
        const platform::SystemPlaybackCounts after = platform::systemPlaybackCounts();
        QCOMPARE(after.outputs, 1);
        QCOMPARE(after.players, 1);
        QCOMPARE(after.madeOnMainThread, 0);
    }

    // A seek asked for before the engine has loaded the file reads back at
    // once and is where the sound plays from; a stand-in whose sound was
    // replaced no longer steers the engine.
    void seeksAndReplacedSounds()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(hubtest::writeTone(file, 2.0, 8000));
        std::unique_ptr<platform::MediaPlayback> first = platform::makeSystemPlayback(file);
        first->setPosition(1200);
        QCOMPARE(first->position(), qint64(1200));
        first->play();
        QTRY_VERIFY_WITH_TIMEOUT(first->position() > 1250, engineWaitMs);
        // The next sound takes the engine; the old stand-in's calls are void.
        std::unique_ptr<platform::MediaPlayback> second = platform::makeSystemPlayback(file);
        QSignalSpy secondEnded(second.get(), &platform::MediaPlayback::ended);
        QSignalSpy firstEnded(first.get(), &platform::MediaPlayback::ended);
        second->play();
        first->pause();
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(second->position() > 300, engineWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!secondEnded.isEmpty(), engineWaitMs);
        QVERIFY(firstEnded.isEmpty());
        QVERIFY(second->position() > 1500);
    }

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
            QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !failed.isEmpty(), engineWaitMs);
            QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().first().toString()));
            QCOMPARE(ended.size(), 1);
            QVERIFY(player->position() > 0);
        }
    }
};

QTEST_MAIN(TestMediaPlayback)
#include "tst_mediaplayback.moc"
