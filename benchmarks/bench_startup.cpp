// A warm start on a real X server (Xvfb, xcb) with a real Secret Service
// (gnome-keyring in its own D-Bus session): one sign-in against the dev
// backend, then the application starts again over the same home and
// session, and the time from starting the process to the cached LIBRARY
// drawn (the launch's "library ready" and the rail's first paint after it)
// is taken five times; the median is printed. The peak resident memory is
// read after the sign-in, after opening SAMPLES, and after visiting every
// section once, with whether the GL stack (libLLVM, a GL driver) was loaded.
// Goals: the cached LIBRARY drawn < 200 ms after the process starts (the
// window does not wait for the keychain, the web engine is not loaded at
// start, the sign-in backdrop is not painted on the main thread); < 100 MB
// after sign-in and after SAMPLES.
//   bench_startup [rounds]
// Runs itself under xvfb-run and dbus-run-session, which must be installed;
// the keyring gets a throwaway password and lives in the temporary home.
// BENCH_SMAPS=<folder> keeps the process's /proc/self/smaps at each report.
// Yardstick: Electron peers of this kind of app, 300-500 MB.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "DevBackend.h"
#include "HubAsync.h"
#include "state/HubViewModel.h"
#include "app/HubStartup.h"
#include "app/KimbetHubApp.h"
#include "core/AppConfiguration.h"
#include "library/LibraryScreen.h"
#include "store/views/HubFilmGL.h"

namespace {

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// "llvm" and/or "gl" when the process has mapped that part of the GL stack.
QString glStack()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QByteArray all = maps.readAll();
    QStringList parts;
    if (all.contains("libLLVM"))
        parts << QStringLiteral("libLLVM");
    if (all.contains("_dri.so") || all.contains("libGLX_mesa") || all.contains("swrast"))
        parts << QStringLiteral("GL driver");
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(" + "));
}

void reportPeak(const char *when)
{
    // BENCH_SMAPS=<folder> keeps the process's mappings at each report, to
    // see where the memory lies.
    if (const QString folder = qEnvironmentVariable("BENCH_SMAPS"); !folder.isEmpty()) {
        QFile maps(QStringLiteral("/proc/self/smaps"));
        QFile kept(folder + QLatin1Char('/') + QLatin1String(when) + QLatin1Char('-')
                   + QString::number(QCoreApplication::applicationPid()));
        if (maps.open(QIODevice::ReadOnly) && kept.open(QIODevice::WriteOnly))
            kept.write(maps.readAll());
    }
    std::printf("peak-kib %s %lld %s\n", when, peakResidentKiB(), qPrintable(glStack()));
    std::fflush(stdout);
}

// Reports once the rail was painted with the library ready.
class DrawnWatch final : public QObject
{
public:
    DrawnWatch(HubViewModel *vm, std::function<void()> drawn)
        : m_vm(vm)
        , m_drawn(std::move(drawn))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_drawn && m_vm->launchLibraryReady()
            && watched->objectName() == QLatin1String("rail-ground")) {
            auto drawn = std::move(m_drawn);
            m_drawn = nullptr;
            QTimer::singleShot(0, this, drawn);
        }
        return false;
    }

private:
    HubViewModel *m_vm;
    std::function<void()> m_drawn;
};

// Milliseconds since main() began, for the start's phases.
QElapsedTimer &sinceMain()
{
    static QElapsedTimer timer;
    return timer;
}

void phase(const char *name)
{
    std::printf("phase %s %.1f\n", name, double(sinceMain().nsecsElapsed()) / 1e6);
    std::fflush(stdout);
}

int child(const QString &mode, const QString &home)
{
    phase("application");
    const HubStartup::Started started = HubStartup::run();
    LibraryScreen::registerSections();
    Q_UNUSED(home);
    // The default keychain: the session's Secret Service.
    HubViewModel::Environment environment;
    KimbetHubApp hub(AppConfiguration::production(), environment);
    HubViewModel *vm = hub.viewModel();
    phase("built");
    QObject::connect(vm, &HubViewModel::launchLibraryReadyChanged, vm, [vm] {
        if (vm->launchLibraryReady())
            phase("library-ready");
    });
    // When the keychain's session arrives: before or after the library.
    QObject::connect(vm, &HubViewModel::sessionChanged, vm, [vm] {
        if (vm->session())
            phase("keychain-session");
    });

    if (mode == QLatin1String("--sign-in")) {
        hub.start();
        hubtest::await(vm->awaitStoredSession());
        vm->setEmail(QStringLiteral("dev@kimbet.test"));
        hubtest::await(vm->sendLoginCode());
        vm->setLoginCode(QString::fromLatin1(hubtest::DevBackend::signInCode));
        hubtest::await(vm->verifyLoginCode());
        // Let the first refresh fill the answer caches.
        QElapsedTimer waited;
        waited.start();
        while (!vm->launchLibraryReady() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        hubtest::await(vm->refresh(true));
        std::printf("signed-in %d\n", vm->session() ? 1 : 0);
        reportPeak("sign-in");
        return vm->session() ? 0 : 1;
    }

    DrawnWatch watch(vm, [&] {
        phase("drawn");
        std::printf("drawn\n");
        std::fflush(stdout);
        if (mode == QLatin1String("--launch")) {
            QCoreApplication::exit(0);
            return;
        }
        if (mode == QLatin1String("--samples")) {
            vm->setSelectedSection(HubViewModel::SidebarSection::samples);
            QTimer::singleShot(3000, [] {
                reportPeak("samples");
                QCoreApplication::exit(0);
            });
            return;
        }
        // Visit every section, a moment each, then report the peak.
        auto sections = std::make_shared<QList<HubViewModel::SidebarSection>>(HubViewModel::allSidebarSections());
        auto step = std::make_shared<std::function<void()>>();
        *step = [vm, sections, step] {
            if (sections->isEmpty()) {
                reportPeak("visit");
                QCoreApplication::exit(0);
                return;
            }
            vm->setSelectedSection(sections->takeFirst());
            QTimer::singleShot(400, *step);
        };
        (*step)();
    });
    qApp->installEventFilter(&watch);
    hub.start();
    phase("shown");
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
    return QApplication::exec();
}

struct Run
{
    bool ok = false;
    double ms = 0;
    QString output;
};

// The child's "phase NAME MS" lines, in order.
QList<std::pair<QString, double>> phasesOf(const Run &run)
{
    QList<std::pair<QString, double>> phases;
    for (const QString &line : run.output.split(u'\n')) {
        const QStringList parts = line.split(u' ');
        if (parts.size() == 3 && parts.at(0) == QLatin1String("phase"))
            phases.append({parts.at(1), parts.at(2).toDouble()});
    }
    return phases;
}

Run runChild(const QString &mode, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationFilePath(), {mode});
    Run run;
    QByteArray out;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
        process.waitForReadyRead(50);
        out += process.readAllStandardOutput();
        if (run.ms == 0 && out.contains("drawn\n"))
            run.ms = double(timer.nsecsElapsed()) / 1e6;
        if (timer.elapsed() > 60000) {
            process.kill();
            break;
        }
    }
    process.waitForFinished(5000);
    run.output = QString::fromUtf8(out);
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!run.ok)
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(mode), process.readAllStandardError().constData());
    return run;
}

// Starts gnome-keyring's Secret Service in this D-Bus session with an
// unlocked login keyring under the temporary home.
bool startKeyring(const QProcessEnvironment &environment)
{
    QProcess daemon;
    daemon.setProcessEnvironment(environment);
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--daemonize")});
    if (!daemon.waitForStarted(5000))
        return false;
    daemon.write("bench\n");
    daemon.closeWriteChannel();
    daemon.waitForFinished(10000);
    return daemon.exitStatus() == QProcess::NormalExit && daemon.exitCode() == 0;
}

double peakMB(const Run &run, const char *when, QString *stack)
{
    for (const QString &line : run.output.split(u'\n')) {
        const QStringList parts = line.split(u' ');
        if (parts.size() >= 3 && parts.at(0) == QLatin1String("peak-kib") && parts.at(1) == QLatin1String(when)) {
            *stack = parts.mid(3).join(u' ');
            return parts.at(2).toDouble() * 1024 / 1e6;
        }
    }
    return -1;
}

void printPeak(const char *what, double mb, const QString &stack, double goal)
{
    if (mb < 0) {
        std::printf("peak resident memory %s: not measured\n", what);
        return;
    }
    std::printf("peak resident memory %s: %.1f MB, GL stack: %s", what, mb, qPrintable(stack));
    if (goal > 0)
        std::printf(" (goal < %.0f MB: %s)", goal, mb < goal ? "goal met" : "goal missed");
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode.startsWith(QLatin1String("--")) && mode != QLatin1String("--session")) {
        sinceMain().start();
        HubFilmGL::reserve();
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Kimbet"));
        QApplication::setApplicationName(QStringLiteral("Kimbet Hub"));
        return child(mode, qEnvironmentVariable("HOME"));
    }
    if (mode != QLatin1String("--session")) {
        // Once more inside an X server and a D-Bus session of its own.
        QStringList arguments{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1440x900x24"),
                              QStringLiteral("dbus-run-session"), QStringLiteral("--"),
                              QString::fromLocal8Bit(argv[0]), QStringLiteral("--session")};
        if (argc > 1)
            arguments << QString::fromLocal8Bit(argv[1]);
        QProcess session;
        session.setProcessChannelMode(QProcess::ForwardedChannels);
        session.start(QStringLiteral("xvfb-run"), arguments);
        if (!session.waitForStarted(10000)) {
            std::fprintf(stderr, "bench_startup: xvfb-run and dbus-run-session are needed\n");
            return 1;
        }
        session.waitForFinished(-1);
        return session.exitCode();
    }

    QCoreApplication app(argc, argv);
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    if (qEnvironmentVariableIsEmpty("HUB_DEV_BACKEND"))
        qputenv("HUB_DEV_BACKEND", DEV_BACKEND_PATH);
    hubtest::DevBackend backend;
    if (!backend.isRunning()) {
        std::fprintf(stderr, "dev backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    if (!startKeyring(environment)) {
        std::fprintf(stderr, "bench_startup: gnome-keyring-daemon did not start\n");
        return 1;
    }
    const QString base = backend.baseUrl().toString();
    environment.insert(QStringLiteral("API_BASE_URL"), base);
    environment.insert(QStringLiteral("PRODUCTS_MANIFEST_URL"), base + QStringLiteral("/api/productsManifest"));
    environment.insert(QStringLiteral("GOOGLE_START_URL"), base + QStringLiteral("/api/googleStart"));
    environment.insert(QStringLiteral("BLOG_FEED_URL"), base + QStringLiteral("/api/hub-feed.json"));

    const Run signIn = runChild(QStringLiteral("--sign-in"), environment);
    if (!signIn.ok)
        return 1;
    std::vector<double> times;
    QList<QString> phaseNames;
    QHash<QString, std::vector<double>> phaseTimes;
    for (int i = 0; i < rounds; ++i) {
        const Run run = runChild(QStringLiteral("--launch"), environment);
        if (!run.ok || run.ms == 0)
            return 1;
        times.push_back(run.ms);
        // The phases count from main(); what came before it (loading the
        // libraries) is the rest of the total.
        const auto phases = phasesOf(run);
        for (const auto &[name, ms] : phases) {
            if (!phaseNames.contains(name))
                phaseNames.append(name);
            phaseTimes[name].push_back(ms);
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    const double total = median(times);
    std::printf("process start to cached LIBRARY drawn (xcb, Secret Service): median %.0f ms (best %.0f, worst %.0f, "
                "%d runs; goal < 200 ms: %s)\n",
                total, *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                rounds, total < 200 ? "goal met" : "goal missed");
    std::printf("  phases from main(), medians:");
    for (const QString &name : phaseNames)
        std::printf(" %s %.0f ms;", qPrintable(name), median(phaseTimes.value(name)));
    std::printf(" before main() and waiting on the pipe: %.0f ms\n",
                total - (phaseTimes.contains(QStringLiteral("drawn")) ? median(phaseTimes.value(QStringLiteral("drawn"))) : 0));

    QString stack;
    printPeak("after sign-in", peakMB(signIn, "sign-in", &stack), stack, 100);
    std::vector<double> samples;
    QString samplesStack;
    for (int i = 0; i < 3; ++i) {
        const Run run = runChild(QStringLiteral("--samples"), environment);
        if (run.ok)
            samples.push_back(peakMB(run, "samples", &samplesStack));
    }
    std::sort(samples.begin(), samples.end());
    printPeak("after a start and SAMPLES (median of 3)", samples.empty() ? -1 : samples[samples.size() / 2],
              samplesStack, 100);
    const Run visit = runChild(QStringLiteral("--visit"), environment);
    if (!visit.ok)
        return 1;
    printPeak("after every section once", peakMB(visit, "visit", &stack), stack, 0);
    return 0;
}
