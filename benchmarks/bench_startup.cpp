// A warm start: after one sign-in against the dev backend, the application
// starts again over the same home and session, and the time from starting
// the process to the cached LIBRARY drawn (the launch's "library ready" and
// the rail's first paint after it) is taken five times; the median is
// printed. Then one more start visits every section once and reports the
// peak resident memory.
//   bench_startup [rounds]
//
// The session lives in a file of the temporary home here: a benchmark has no
// desktop keyring to lean on. Everything else is the application's own start.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include "DevBackend.h"
#include "HubAsync.h"
#include "state/HubViewModel.h"
#include "app/HubStartup.h"
#include "app/KimbetHubApp.h"
#include "core/AppConfiguration.h"
#include "core/SessionKeychain.h"
#include "library/LibraryScreen.h"

namespace {

// The session item as a file of the benchmark's home.
class FileKeychain final : public SessionKeychain
{
public:
    explicit FileKeychain(QString path)
        : m_path(std::move(path))
    {
    }

    void read(Done done) override
    {
        QFile file(m_path);
        Result r;
        if (!file.exists()) {
            r.status = Status::notFound;
        } else if (file.open(QIODevice::ReadOnly)) {
            r.status = Status::success;
            r.data = file.readAll();
        }
        done(r);
    }

    void write(const QByteArray &data, Done done) override
    {
        QSaveFile file(m_path);
        Result r;
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
            r.status = Status::success;
        done(r);
    }

    void remove(Done done) override
    {
        Result r;
        r.status = QFile::remove(m_path) ? Status::success : Status::notFound;
        done(r);
    }

private:
    QString m_path;
};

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

int child(const QString &mode, const QString &home)
{
    HubStartup::run();
    LibraryScreen::registerSections();
    HubViewModel::Environment environment;
    environment.keychain = std::make_shared<FileKeychain>(QDir(home).filePath(QStringLiteral("bench-session")));
    KimbetHubApp hub(AppConfiguration::production(), environment);
    HubViewModel *vm = hub.viewModel();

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
        return vm->session() ? 0 : 1;
    }

    DrawnWatch watch(vm, [&] {
        std::printf("drawn\n");
        std::fflush(stdout);
        if (mode == QLatin1String("--launch")) {
            QCoreApplication::exit(0);
            return;
        }
        // Visit every section, a moment each, then report the peak.
        auto sections = std::make_shared<QList<HubViewModel::SidebarSection>>(HubViewModel::allSidebarSections());
        auto step = std::make_shared<std::function<void()>>();
        *step = [vm, sections, step] {
            if (sections->isEmpty()) {
                std::printf("peak-kib %lld\n", peakResidentKiB());
                std::fflush(stdout);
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
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
    return QApplication::exec();
}

struct Run
{
    bool ok = false;
    double ms = 0;
    QString output;
};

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

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode.startsWith(QLatin1String("--"))) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Kimbet"));
        QApplication::setApplicationName(QStringLiteral("Kimbet Hub"));
        return child(mode, qEnvironmentVariable("HOME"));
    }

    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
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
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    const QString base = backend.baseUrl().toString();
    environment.insert(QStringLiteral("API_BASE_URL"), base);
    environment.insert(QStringLiteral("PRODUCTS_MANIFEST_URL"), base + QStringLiteral("/api/productsManifest"));
    environment.insert(QStringLiteral("GOOGLE_START_URL"), base + QStringLiteral("/api/googleStart"));
    environment.insert(QStringLiteral("BLOG_FEED_URL"), base + QStringLiteral("/api/hub-feed.json"));

    if (!runChild(QStringLiteral("--sign-in"), environment).ok)
        return 1;
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const Run run = runChild(QStringLiteral("--launch"), environment);
        if (!run.ok || run.ms == 0)
            return 1;
        times.push_back(run.ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("process start to cached LIBRARY drawn: median %.0f ms (best %.0f, worst %.0f, %d runs; goal < 400 ms)\n",
                times[times.size() / 2], times.front(), times.back(), rounds);

    const Run visit = runChild(QStringLiteral("--visit"), environment);
    if (!visit.ok)
        return 1;
    for (const QString &line : visit.output.split(u'\n'))
        if (line.startsWith(QLatin1String("peak-kib ")))
            std::printf("peak resident memory after every section once: %.1f MB (goal < 150 MB)\n",
                        line.mid(9).toDouble() * 1024 / 1e6);
    return 0;
}
