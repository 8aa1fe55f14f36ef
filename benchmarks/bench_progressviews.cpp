// Progress benchmark: a transfer reports progress 60 times a second while
// LIBRARY (with the download dock open under it) and then DOWNLOADS are on
// screen at 980x680. Each tick moves the transfer's fraction, speed and time
// left, the state object announces it (downloadProgressChanged and
// downloadsChanged) and the dock source reports a change, exactly the
// signals a running transfer sends; the device pass on QUARLO moves with it,
// so a rail row, the plate and a DOWNLOADS row all show a running number.
//
// Per tick: the main thread's time from the announcement until every queued
// redraw, layout and paint it caused has run, and the number of widgets
// added to a parent (QEvent::ChildAdded of a widget, counted by an event
// filter on the application) after the first tick. Prints the median, the
// 90th percentile and the widget counts, and "goal met" / "goal missed"
// against 1 ms median and 0 widgets.
//   bench_progressviews [ticks] [folder]
// With a folder, each window is also saved there as a PNG after its ticks.

#include <algorithm>
#include <cstdio>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "HubAsync.h"
#include "../tests/state/ViewModelRig.h"

#include "state/HubViewModel.h"
#include "app/HubDownloadDock.h"
#include "ui/HubDock.h"
#include "ui/HubDockSource.h"
#include "state/HubProductStatus.h"
#include "library/LibraryScreen.h"
#include "manage/ManageDownloadsScreen.h"
#include "ui/KimbetTheme.h"

namespace {

class WidgetCounter final : public QObject
{
public:
    int added = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            auto *child = static_cast<QChildEvent *>(event)->child();
            if (child && child->isWidgetType() && watched->isWidgetType())
                ++added;
        }
        return false;
    }
};

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(values.size() * p))];
}

Product product(const QString &id, const QString &name, ProductCategory category)
{
    Product p;
    p.id = id;
    p.name = name;
    p.isBackendOwned = true;
    p.latestVersion = QStringLiteral("1.2.0");
    p.category = category;
    if (category == ProductCategory::samplePack)
        p.rawType = QStringLiteral("sample_pack");
    p.linuxInstallerURL = QUrl(QStringLiteral("http://127.0.0.1:9/files/") + id + QStringLiteral(".deb"));
    p.description = QStringLiteral("A sound shaped by hand, with a long description that wraps over two lines of the plate.");
    return p;
}

// Drains what one tick caused: queued redraws, layout requests and paints.
void drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct Result
{
    double median = 0;
    double p90 = 0;
    int widgetsAfterFirst = 0;
    int ticks = 0;
};

Result run(QWidget &window, HubViewModel &vm, HubFixedDockSource &source, HubDeviceReading &device, WidgetCounter &counter,
           int ticks, const QString &picture)
{
    window.show();
    drain();
    QList<double> times;
    int addedAfterFirst = 0;
    QElapsedTimer clock;
    clock.start();
    const qint64 period = 1'000'000'000 / 60; // ns
    qint64 next = clock.nsecsElapsed();
    for (int i = 0; i < ticks; ++i) {
        // Keeps to 60 ticks a second; the event loop runs meanwhile.
        while (clock.nsecsElapsed() < next) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(200);
        }
        next += period;
        const double fraction = 0.05 + 0.9 * double(i) / ticks;
        const int before = counter.added;
        QElapsedTimer t;
        t.start();
        source.active.first().progress = fraction;
        source.active.first().speedText = QStringLiteral("%1 MB/S").arg(1.0 + (i % 17) / 10.0, 0, 'f', 1);
        source.active.first().remainingText = QStringLiteral("%1S LEFT").arg(ticks - i);
        device.installFraction = fraction;
        emit vm.downloadProgressChanged();
        emit vm.downloadsChanged();
        source.publish();
        drain();
        times << t.nsecsElapsed() / 1e6;
        if (i > 0)
            addedAfterFirst += counter.added - before;
    }
    if (!picture.isEmpty())
        window.grab().save(picture);
    window.hide();
    return {percentile(times, 0.5), percentile(times, 0.9), addedAfterFirst, ticks};
}

void report(const char *name, const Result &r)
{
    const bool met = r.median < 1.0 && r.widgetsAfterFirst == 0;
    std::printf("%-26s median %.3f ms  p90 %.3f ms  widgets created after the first tick: %d (%.2f per tick)  %s\n", name,
                r.median, r.p90, r.widgetsAfterFirst, double(r.widgetsAfterFirst) / std::max(1, r.ticks - 1),
                met ? "goal met" : "goal missed");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/.local/state")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 600;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto picture = [&folder](const char *name) {
        return folder.isEmpty() ? QString() : folder + u'/' + QLatin1String(name) + QStringLiteral(".png");
    };

    hubtest::ViewModelRig rig;
    HubViewModel &vm = rig.make();
    const QList<Product> products{
        product(QStringLiteral("morvane"), QStringLiteral("Kimbet Morvane"), ProductCategory::plugin),
        product(QStringLiteral("pandu"), QStringLiteral("Kimbet Pandu"), ProductCategory::plugin),
        product(QStringLiteral("brell"), QStringLiteral("Kimbet Quarlo"), ProductCategory::plugin),
        product(QStringLiteral("vellor"), QStringLiteral("Kimbet Vellor"), ProductCategory::plugin),
        product(QStringLiteral("quon"), QStringLiteral("Quon Turkish Vocals"), ProductCategory::samplePack),
        product(QStringLiteral("dust-tape"), QStringLiteral("Dust Tape"), ProductCategory::samplePack),
        product(QStringLiteral("low-orbit"), QStringLiteral("Low Orbit"), ProductCategory::samplePack),
    };
    const auto noRelease =
        HubFetchResult<HubVersionRecord>::failure(std::make_exception_ptr(std::runtime_error("no assistant record")));
    hubtest::await(vm.load(products, {}, noRelease, false, {}));
    vm.setSelectedLibraryProductID(QStringLiteral("brell"));

    // The device pass on QUARLO: its rail row, plate and DOWNLOADS row show
    // the running fraction.
    HubDeviceReading device{true, 0.05, std::nullopt, std::nullopt};
    HubProductStatus::setDeviceReader([&device](const HubViewModel &) { return std::optional(device); });

    HubFixedDockSource source;
    DownloadTaskState task;
    task.id = QUuid::createUuid();
    task.productId = QStringLiteral("morvane");
    task.productName = QStringLiteral("Kimbet Morvane");
    task.type = QStringLiteral("Installer");
    task.status = DownloadTaskStatus::downloading;
    task.progress = 0.05;
    source.active = {task};

    WidgetCounter counter;
    app.installEventFilter(&counter);

    auto frame = [&](QWidget *page) {
        auto *window = new QWidget;
        window->resize(980, 680);
        window->setAutoFillBackground(true);
        QPalette ground = window->palette();
        ground.setColor(QPalette::Window, KimbetTheme::bgBase());
        window->setPalette(ground);
        page->setParent(window);
        auto *dock = new HubDownloadDock(&vm, &source, window);
        auto placeDock = [window, page, dock] {
            const int h = dock->sizeHint().height();
            dock->setGeometry(0, window->height() - h, window->width(), h);
            page->setGeometry(0, 0, window->width(), window->height() - h);
        };
        QObject::connect(dock, &HubDownloadDock::heightChanged, window, placeDock);
        placeDock();
        return window;
    };

    std::printf("%d progress ticks at 60 a second, 980x680, offscreen\n", ticks);
    {
        std::unique_ptr<QWidget> window(frame(new LibraryScreen(vm, false)));
        report("LIBRARY with the dock", run(*window, vm, source, device, counter, ticks, picture("library")));
    }
    {
        std::unique_ptr<QWidget> window(frame(new ManageDownloadsScreen(vm)));
        report("DOWNLOADS with the dock", run(*window, vm, source, device, counter, ticks, picture("downloads")));
    }
    HubProductStatus::setDeviceReader({});
    return 0;
}
