// The system media engine on a desktop with no sound server at all: none
// named, none at the usual socket, none started on demand. GStreamer's
// automatic sink then probes PulseAudio, JACK and OSS in turn; whatever that
// takes, the main thread keeps turning and the sound ends, fails or plays
// within a bound. The environment is this process's own.

#include <QtTest>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "HubLoopGaps.h"
#include "PreviewRig.h"
#include "platform/MediaPlayback.h"

class TestPlaybackNoServer : public QObject
{
    Q_OBJECT

private slots:
    void boundedWithoutSoundServer()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(hubtest::writeTone(file, 0.5, 8000));

        // The longest gap between turns of the main thread's event loop.
        hubtest::LoopGaps gaps(5);
        gaps.start();

        platform::prepareSystemPlayback();
        std::unique_ptr<platform::MediaPlayback> player = platform::makeSystemPlayback(file);
        QSignalSpy ended(player.get(), &platform::MediaPlayback::ended);
        QSignalSpy failed(player.get(), &platform::MediaPlayback::failed);
        player->play();
        QElapsedTimer waited;
        waited.start();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !failed.isEmpty() || player->position() > 0,
                                 platform::systemPlaybackAnswerMs + 5000);
        qInfo().noquote() << "without a sound server, after" << waited.elapsed() << "ms:"
                          << (!failed.isEmpty() ? QStringLiteral("failed: ") + failed.first().first().toString()
                              : !ended.isEmpty() ? QStringLiteral("ended at %1 ms").arg(player->position())
                                                 : QStringLiteral("playing at %1 ms").arg(player->position()));
        player.reset();
        QTest::qWait(100);
        // Before, the probing ran on the main thread (and once hung there):
        // it comes with making the output and the player, 0.1-0.5 s here
        // without a server, so what is counted is where they were made. The
        // main thread's longest standstill (tens of milliseconds, loaded too)
        // is bounded for a hang of any other kind.
        QCOMPARE(platform::systemPlaybackCounts().madeOnMainThread, 0);
        QVERIFY2(gaps.longest() < 500, qPrintable(QString::number(gaps.longest())));
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 1;
    qunsetenv("PULSE_SERVER");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(runtime.filePath(QStringLiteral("pulse"))));
    const QString clientConfig = runtime.filePath(QStringLiteral("client.conf"));
    QFile config(clientConfig);
    if (!config.open(QIODevice::WriteOnly) || config.write("autospawn = no\n") < 0)
        return 1;
    config.close();
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(clientConfig));
    QCoreApplication app(argc, argv);
    TestPlaybackNoServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playbacknoserver.moc"
