// What a sample row shows of its preview's life: the loading state while a
// slow remote preview arrives (served at 64 KiB/s), and the failed state with
// its message when the engine cannot open a sound output.
#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

#include "../fetch/PreviewRig.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "core/HubNetwork.h"
#include "platform/MediaPlayback.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/lists/HubSampleRowView.h"
#include "ui/KimbetTheme.h"

namespace {

struct Scripted
{
    QPointer<platform::ScriptedPlayback> last;
    platform::MediaPlaybackFactory factory()
    {
        return [this](const QString &file) -> std::unique_ptr<platform::MediaPlayback> {
            auto playback = std::make_unique<platform::ScriptedPlayback>(file);
            last = playback.get();
            return playback;
        };
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPreviewStates : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QDir(HubPreviewCache::directory()).removeRecursively();
        hubtest::clearLog();
    }

    // A store preview on a 64 KiB/s server: the row shows LOADING and the
    // fetch ring for the whole transfer, then plays.
    void slowPreviewShowsLoadingUntilItPlays()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("render.wav"));
        QVERIFY(hubtest::writeTone(wav, 2.0, 48000)); // about 190 KiB: three seconds at 64 KiB/s
        const std::string body = readAll(wav).toStdString();
        QVERIFY(body.size() > 150 * 1024);
        hubtest::ScriptedHttpServer server;
        server.server().Get("/media/store/slow.wav", [&server, body](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(body.size(), "audio/wav",
                                     [&server, body](size_t offset, size_t, httplib::DataSink &sink) {
                                         // 64 KiB per second, in slices every 50 ms.
                                         const size_t slice = std::min<size_t>(64 * 1024 / 20, body.size() - offset);
                                         server.stall(50);
                                         if (server.stopping())
                                             return false;
                                         sink.write(body.data() + offset, slice);
                                         return true;
                                     });
        });
        server.start();

        SampleRow row;
        row.id = QStringLiteral("slow");
        row.title = QStringLiteral("Slow render");
        row.packID = QStringLiteral("store");
        row.origin = SampleRow::Origin::storeRender();
        row.previewURL = server.url(QStringLiteral("/media/store/slow.wav"));
        row.durationMs = 2000;
        HubPackContents contents;
        HubNetwork network(server.baseUrl());
        Scripted engine;
        SamplePreviewPlayer player({nullptr, &network, &contents, nullptr});
        player.setPlaybackFactory(engine.factory());
        const HubSampleRowView view(row, 1, HubSampleColumns(true, 900), &player, true, false);

        QElapsedTimer timer;
        timer.start();
        player.play(row);
        QVERIFY(player.isLoading());
        QVERIFY(view.isLoading());
        QCOMPARE(view.sublineWords(), QStringLiteral("LOADING PREVIEW..."));
        QImage loadingShot(900, 44, QImage::Format_ARGB32_Premultiplied);
        loadingShot.fill(Qt::black);
        {
            QPainter p(&loadingShot);
            view.paint(p, QRectF(0, 0, 900, 44), {});
        }
        loadingShot.save(hubtest::artifactFolder(QStringLiteral("preview-states")) + QStringLiteral("/row-loading.png"));
        // Loading the whole time the bytes trickle in, and nothing plays yet.
        bool loadingThroughout = true;
        while (!player.isPlaying() && timer.elapsed() < 20000) {
            QTest::qWait(50);
            if (!player.isPlaying())
                loadingThroughout = loadingThroughout && player.isLoading() && view.isLoading() && !engine.last;
        }
        QVERIFY(player.isPlaying());
        QVERIFY(loadingThroughout);
        QVERIFY2(timer.elapsed() >= 2000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!view.isLoading());
        QCOMPARE(view.sublineWords().split(QStringLiteral("  ·  ")).first(), QStringLiteral("PREVIEW"));
        player.stop();
    }

    // The engine ends at once without moving (no sound output could be
    // opened): a failure with its message on the row and a log line, not a
    // sound played to its end.
    void engineWithoutOutputEndsFailed()
    {
        SampleRow row;
        row.id = QStringLiteral("tones:T/Tone_3.wav");
        row.title = QStringLiteral("Tone_3.wav");
        row.packID = QStringLiteral("tones");
        row.origin = SampleRow::Origin::packFile(QStringLiteral("T/Tone_3.wav"));
        row.durationMs = 3000;
        QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL(QStringLiteral("tones"), row.origin.path), 3.0));
        HubPackContents contents;
        Scripted engine;
        SamplePreviewPlayer player({nullptr, nullptr, &contents, nullptr});
        player.setPlaybackFactory(engine.factory());
        QList<SampleRow> finished;
        player.didFinish = [&](const SampleRow &done) { finished << done; };
        const HubSampleRowView view(row, 1, HubSampleColumns(true, 900), &player, true, false);

        player.play(row);
        QTRY_VERIFY(player.isPlaying());
        engine.last->finish(); // at position 0
        QTRY_VERIFY(player.failure().has_value());
        QCOMPARE(*player.failure(), SamplePreviewPlayer::noOutputText());
        QVERIFY(!player.isPlaying());
        QVERIFY(!player.isLoading());
        QVERIFY(finished.isEmpty());
        QCOMPARE(player.currentTime(), 0.0);
        QCOMPARE(view.failure(), player.failure());
        QCOMPARE(view.sublineWords(), SamplePreviewPlayer::noOutputText().toUpper());
        QCOMPARE(view.sublineColor(), KimbetTheme::statusError());
        QVERIFY(!hubtest::logLines()
                     .filter(QRegularExpression(QStringLiteral("^\\[Samples\\] ses acilamadi Tone_3\\.wav: .*no audio output")))
                     .isEmpty());
        // The library file is not at fault and stays.
        QVERIFY(QFileInfo::exists(HubPackLibrary::fileURL(QStringLiteral("tones"), row.origin.path)));

        // A sound that did play to its end is no failure.
        hubtest::clearLog();
        player.play(row);
        QTRY_VERIFY(player.isPlaying());
        engine.last->advanceTo(2990);
        QTRY_COMPARE(player.currentTime(), 2.99);
        engine.last->finish();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!player.failure());
    }
};

HUB_TEST_WIDGETS_MAIN(TestPreviewStates)
#include "tst_previewstates.moc"
