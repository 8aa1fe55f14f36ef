// Preview playback against the dev backend: the time from play() to the
// first position advance for a library file, a listened copy, a warm remote
// read (archive directory known) and a cold one (fresh reader, nothing
// cached); our own time from play() until the engine is handed a local file;
// 200 bars of a 5-minute stereo 44.1 kHz WAV on a worker; and the longest
// main-thread stall over the whole run; each against its budget. The engine
// is readied a second before the first play, as the app does when the
// pointer reaches a sound (HUB_BENCH_UNPREPARED=1 leaves that out: the first
// press itself readies it, as a first key press does). The first preview of the
// run is judged on its own: the main thread never held over 16 ms from the
// press on play to sound.
// As on a person's desktop: GStreamer's plugin registry is the one file kept
// under the user's cache between runs (not rebuilt in the throwaway home),
// and there is a sound server. Where PULSE_SERVER is unset and pulseaudio is
// installed, the run starts a private one with a single null sink.
//   bench_preview

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "FetchRig.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "PreviewRig.h"
#include "platform/MediaPlayback.h"
#include "samples/fetch/HubSamplePeaks.h"
#include "samples/fetch/SamplePreviewPlayer.h"

namespace {

// The longest gap between turns of a 1 ms timer on the main thread, in ms.
struct StallWatch
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 lastNs = 0;
    qint64 longestNs = 0;
    StallWatch()
    {
        clock.start();
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longestNs = std::max(longestNs, now - lastNs);
            lastNs = now;
        });
        timer.start();
    }
    double longestMs() const { return double(longestNs) / 1e6; }
};

// GStreamer's plugin registry where a desktop keeps it, under the user's own
// cache: read from the person's home before the run moves HOME to a
// throwaway folder, where a new registry each run would mean scanning every
// plugin again on each first play. Returns the file and whether an earlier
// run (or the desktop) left it.
std::pair<QString, bool> keepPluginRegistry()
{
    QString file = qEnvironmentVariable("GST_REGISTRY");
    if (file.isEmpty()) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty())
            cache = QDir::homePath() + QStringLiteral("/.cache");
        const QString folder = cache + QStringLiteral("/gstreamer-1.0");
        // The name GStreamer gives it: the CPU it was built for.
        const QStringList present = QDir(folder).entryList({QStringLiteral("registry.*.bin")}, QDir::Files);
        QString cpu = QSysInfo::buildCpuArchitecture();
        if (cpu == QLatin1String("arm64"))
            cpu = QStringLiteral("aarch64");
        file = folder + QLatin1Char('/')
               + (present.isEmpty() ? QStringLiteral("registry.%1.bin").arg(cpu) : present.first());
        QDir().mkpath(folder);
        qputenv("GST_REGISTRY", QFile::encodeName(file));
    }
    return {file, QFileInfo::exists(file)};
}

// A sound server of the run's own with one null sink, as a desktop has a
// server: with none, GStreamer's automatic sink probes PulseAudio, JACK and
// OSS in turn on the first play, which no person's desktop does.
struct SoundServer
{
    QTemporaryDir dir;
    QProcess process;
    QString what;

    SoundServer()
    {
        if (qEnvironmentVariableIsSet("PULSE_SERVER")) {
            what = QStringLiteral("the one PULSE_SERVER names (%1)").arg(qEnvironmentVariable("PULSE_SERVER"));
            return;
        }
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !dir.isValid()) {
            what = QStringLiteral("none (pulseaudio is not installed): the automatic sink probes the machine");
            return;
        }
        const QString socket = dir.filePath(QStringLiteral("native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
                                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                                QStringLiteral("--use-pid-file=no"),
                                QStringLiteral("--log-target=file:") + dir.filePath(QStringLiteral("pulseaudio.log")),
                                QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                                QStringLiteral("--load=module-null-sink sink_name=hub_null")});
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(socket) && waited.elapsed() < 5000 && process.state() != QProcess::NotRunning)
            QThread::msleep(50);
        if (!QFileInfo::exists(socket)) {
            what = QStringLiteral("none (the private pulseaudio did not start): the automatic sink probes the machine");
            stop();
            return;
        }
        qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + socket));
        what = QStringLiteral("a private PulseAudio with one null sink");
    }
    ~SoundServer() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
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
    double stallMs = 0;
    double engineMs = 0;
};

StallWatch *watch = nullptr;

void resetStalls()
{
    watch->lastNs = watch->clock.nsecsElapsed();
    watch->longestNs = 0;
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
    figure.stallMs = watch->longestMs();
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
    std::printf("%-18s engine has the file after %7.2f ms, first advance after %7.2f ms, longest stall %.1f ms (making the engine %.1f ms): %s\n",
                what, f.toEngineMs, f.toAdvanceMs, f.stallMs, f.engineMs, ok ? "goal met" : "goal missed");
}

} // namespace

int main(int argc, char **argv)
{
    // Both before the throwaway home and before GStreamer starts.
    const auto [registry, registryKept] = keepPluginRegistry();
    hubtest::useTemporaryHome();
    qputenv("HUB_DEV_BACKEND", DEV_BACKEND_PATH);
    QCoreApplication app(argc, argv);
    SoundServer sound;
    std::printf("sound server: %s\n", qPrintable(sound.what));
    std::printf("GStreamer plugin registry: %s (%s)\n", qPrintable(registry),
                registryKept ? "kept from an earlier run" : "none yet: this run makes it, later runs keep it");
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
        // As the app does when the pointer reaches a sound: the engine is
        // readied in the background; the click comes a second later.
        if (!qEnvironmentVariableIsSet("HUB_BENCH_UNPREPARED")) {
            platform::prepareSystemPlayback();
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // The run's first press on play: the first preview a person hears.
        const Figure first = measure(cold, row(bass));
        print("cold remote read", first, false);
        print("listened copy", measure(cold, row(bass)), true);
        print("warm remote read", measure(cold, row(sub)), false);
        hubtest::await(cold.fetcher.file(QStringLiteral("quon"), loop));
        print("library file", measure(cold, row(loop)), true);
        const bool heard = first.toAdvanceMs >= 0;
        const bool firstMet = heard && first.stallMs <= 16;
        std::printf("the first preview: main thread held at most %.1f ms from the press on play to sound"
                    " (after %.0f ms%s; goal: no stall over 16 ms): %s\n",
                    first.stallMs, first.toAdvanceMs, heard ? "" : ", never heard", firstMet ? "goal met" : "goal missed");
        met = met && firstMet;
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
    std::printf("longest main-thread stall while the bars were made: %.1f ms\n", stalls.longestMs());
    const bool barsMet = barsMs <= 200 && stalls.longestMs() <= 16;
    std::printf("bars: within 200 ms, no stall over 16 ms: %s\n", barsMet ? "goal met" : "goal missed");
    std::printf("preview: budgets no stall over 16 ms (the first preview's too), under 5 ms to the engine for a local"
                " file, bars within 200 ms: %s\n",
                met && barsMet ? "goal met" : "goal missed");
    return 0;
}
