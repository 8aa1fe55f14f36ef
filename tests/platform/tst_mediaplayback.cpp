// The system media engine readied in the background while the first player
// is made: the two set the framework up at the same moment, and the sound
// must still play to its end.

#include <QtTest>

#include <QDataStream>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

#include "platform/MediaPlayback.h"

namespace {

// A mono 16-bit WAV of a quiet tone.
QByteArray toneWav(double seconds, int rate = 8000)
{
    const qint32 frames = qint32(std::lround(seconds * rate));
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("RIFF", 4);
    s << qint32(36 + frames * 2);
    s.writeRawData("WAVEfmt ", 8);
    s << qint32(16) << qint16(1) << qint16(1) << qint32(rate) << qint32(rate * 2) << qint16(2) << qint16(16);
    s.writeRawData("data", 4);
    s << qint32(frames * 2);
    for (qint32 f = 0; f < frames; ++f)
        s << qint16(3000 * std::sin(f * 0.2));
    return out;
}

} // namespace

class TestMediaPlayback : public QObject
{
    Q_OBJECT

private slots:
    void playsWhileTheEngineIsReadied()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tone.wav"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(toneWav(0.3));
        }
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
