// Preview playback against the dev backend: the time from play() to the
// first position advance for a library file, a listened copy, a warm remote
// read (archive directory known) and a cold one (fresh reader, nothing
// cached); our own time from play() until the engine is handed a local file;
// 200 bars of a 5-minute stereo 44.1 kHz WAV on a worker; and the longest
// main-thread stall over the whole run; each against its budget. The engine
// is readied a second before the first play, as the app does when SAMPLES
// opens (HUB_BENCH_UNPREPARED=1 leaves that out).
//   bench_preview

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "FetchRig.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "PreviewRig.h"
#include "platform/MediaPlayback.h"
#include "samples/fetch/HubSamplePeaks.h"
#include "samples/fetch/SamplePreviewPlayer.h"

namespace {

struct StallWatch
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    StallWatch()
    {
        clock.start();
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start();
    }
};

SampleRow row(const QString &path)
{
    SampleRow r;
    r.id = QStringLiteral("quon:") + path;
    r.title = path;
    r.packID = QStringLiteral("quon");
    r.origin = SampleRow::Origin::packFile(path);
    return r;
}

struct Figure
{
    double toEngineMs = -1;
    double toAdvanceMs = -1;
    qint64 stallMs = 0;
    double engineMs = 0;
};

StallWatch *watch = nullptr;

void resetStalls()
{
    watch->last = watch->clock.elapsed();
    watch->longest = 0;
}

Figure measure(hubtest::FetchRig &rig, const SampleRow &r)
{
    SamplePreviewPlayer player({&rig.fetcher, &rig.client.network, &rig.contents, nullptr});
    QElapsedTimer t;
    Figure figure;
    player.setPlaybackFactory([&](const QString &file) {
        figure.toEngineMs = double(t.nsecsElapsed()) / 1e6;
        QElapsedTimer making;
        making.start();
        auto made = platform::makeSystemPlayback(file);
        figure.engineMs = double(making.nsecsElapsed()) / 1e6;
        return made;
    });
    QEventLoop loop;
    QObject::connect(&player, &SamplePreviewPlayer::currentTimeChanged, &loop, [&] {
        if (player.isPlaying() && player.currentTime() > 0 && figure.toAdvanceMs < 0) {
            figure.toAdvanceMs = double(t.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    QObject::connect(&player, &SamplePreviewPlayer::failureChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    resetStalls();
    t.start();
    player.play(r);
    loop.exec();
    figure.stallMs = watch->longest;
    player.stop();
    return figure;
}

bool met = true;

// Budgets: no main-thread stall over 16 ms; for a file already on this
// computer, under 5 ms of our own code before the engine has it (a remote
// read's time to the engine is the transfer's).
void print(const char *what, const Figure &f, bool local)
{
    const bool ok = f.stallMs <= 16 && (!local || (f.toEngineMs >= 0 && f.toEngineMs < 5));
    met = met && ok;
    std::printf("%-18s engine has the file after %7.2f ms, first advance after %7.2f ms, longest stall %lld ms (making the engine %.1f ms): %s\n",
                what, f.toEngineMs, f.toAdvanceMs, f.stallMs, f.engineMs, ok ? "goal met" : "goal missed");
}

} // namespace

int main(int argc, char **argv)
{
    hubtest::useTemporaryHome();
    qputenv("HUB_DEV_BACKEND", DEV_BACKEND_PATH);
    QCoreApplication app(argc, argv);
    StallWatch stalls;
    watch = &stalls;

    hubtest::DevBackend backend;
    if (!backend.isRunning()) {
        std::fprintf(stderr, "dev backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    const QString bass = QStringLiteral("QUON/Bass/Bass_Round_C_94bpm.wav");
    const QString sub = QStringLiteral("QUON/Bass/Bass_Sub_F.wav");
    const QString loop = QStringLiteral("QUON/Loops/Drum_Loop_94bpm_01.wav");
    {
        hubtest::FetchRig cold(backend.baseUrl());
        cold.signIn(QStringLiteral("dev@kimbet.test"));
        cold.loadDirectory();
        // As the app does when SAMPLES opens: the engine is readied in the
        // background; the first click comes a second later.
        if (!qEnvironmentVariableIsSet("HUB_BENCH_UNPREPARED")) {
            platform::prepareSystemPlayback();
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        print("cold remote read", measure(cold, row(bass)), false);
        print("listened copy", measure(cold, row(bass)), true);
        print("warm remote read", measure(cold, row(sub)), false);
        hubtest::await(cold.fetcher.file(QStringLiteral("quon"), loop));
        print("library file", measure(cold, row(loop)), true);
    }

    QTemporaryDir dir;
    const QString longFile = dir.filePath("long.wav");
    hubtest::writeWav(longFile, 2, qint64(44100) * 300, 44100,
                      [](qint64 f, int c) { return float(0.4 * std::sin(double(f) * (c ? 0.01 : 0.013))); });
    QElapsedTimer t;
    resetStalls();
    t.start();
    const QList<float> bars = hubtest::await(SamplePreviewPlayer::waveform(longFile, 200), 60000);
    const qint64 barsMs = t.elapsed();
    std::printf("200 bars of a 5-minute stereo 44.1 kHz WAV: %lld ms (%lld bars)\n", barsMs, qint64(bars.size()));
    std::printf("longest main-thread stall while the bars were made: %lld ms\n", stalls.longest);
    const bool barsMet = barsMs <= 200 && stalls.longest <= 16;
    std::printf("bars: within 200 ms, no stall over 16 ms: %s\n", barsMet ? "goal met" : "goal missed");
    std::printf("preview: budgets no stall over 16 ms, under 5 ms to the engine for a local file, bars within 200 ms: %s\n",
                met && barsMet ? "goal met" : "goal missed");
    return 0;
}
