// The LIBRARY while a transfer reports progress, with real mouse events
// through the window: a press held on a plate action or a rail row through a
// hundred progress reports ends in its action, and a scrolled rail stays
// where it was when a row is clicked.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "HubTestHome.h"
#include "PackStandIn.h"
#include "../state/ViewModelRig.h"

#include "state/HubViewModel.h"
#include "state/HubPackActions.h"
#include "state/HubProductStatus.h"
#include "library/LibraryScreen.h"

using hubtest::PackStandIn;
using hubtest::ViewModelRig;

namespace {

// Runs what the event loop runs between two progress reports, deletions
// included.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A library of `plugins` plug-ins and `packs` packs, loaded without a
// backend; QUARLO ("brell") first among the plug-ins, quon first among the
// packs, each pack with a download address.
void loadLibrary(HubViewModel &vm, int plugins, int packs)
{
    QList<Product> products;
    for (int i = 0; i < plugins; ++i) {
        Product p;
        p.id = i == 0 ? QStringLiteral("brell") : i == 1 ? QStringLiteral("pandu") : QStringLiteral("plugin-%1").arg(i);
        p.name = i == 0   ? QStringLiteral("Kimbet Quarlo")
                 : i == 1 ? QStringLiteral("Kimbet Pandu")
                          : QStringLiteral("Kimbet Plugin %1").arg(i);
        p.isBackendOwned = true;
        p.latestVersion = QStringLiteral("1.0.%1").arg(i);
        products << p;
    }
    for (int i = 0; i < packs; ++i) {
        Product p;
        p.id = i == 0 ? QStringLiteral("quon") : QStringLiteral("pack-%1").arg(i);
        p.name = i == 0 ? QStringLiteral("Quon Turkish Vocals") : QStringLiteral("Pack %1").arg(i);
        p.isBackendOwned = true;
        p.category = ProductCategory::samplePack;
        p.rawType = QStringLiteral("sample_pack");
        // The pack endpoint the backend names, so quon's DOWNLOAD is live.
        p.downloadEndpoint = QStringLiteral("/api/downloadPack?product=") + p.id;
        products << p;
    }
    const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
        std::make_exception_ptr(std::runtime_error("no assistant record")));
    hubtest::await(vm.load(products, {}, noRelease, false, {}));
}

QScrollArea *railScroll(const LibraryScreen &screen)
{
    return qobject_cast<QScrollArea *>(screen.rail()->parentWidget()->parentWidget());
}

HubRailRow *railRow(const LibraryScreen &screen, const QString &name)
{
    for (HubRailRow *row : screen.railRows())
        if (row->fields().name == name && row->isVisible())
            return row;
    return nullptr;
}

} // namespace

class TestLibraryPress : public QObject
{
    Q_OBJECT

    HubDeviceReading m_device{true, 0.1, std::nullopt, std::nullopt};

private slots:
    // QUARLO's device pass is the transfer that reports progress.
    void init()
    {
        m_device = HubDeviceReading{true, 0.1, std::nullopt, std::nullopt};
        HubProductStatus::setDeviceReader([this](const HubViewModel &) { return std::optional(m_device); });
    }

    void cleanup()
    {
        HubProductStatus::setDeviceReader({});
        HubPackActions::setCurrent(nullptr);
    }

    void heldPressOutlastsProgress_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("plate DOWNLOAD") << "plate";
        QTest::newRow("rail row") << "row";
    }

    void heldPressOutlastsProgress()
    {
        QFETCH(QString, target);
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        loadLibrary(vm, 4, 3);
        PackStandIn packs;
        HubPackActions::setCurrent(&packs);
        vm.setSelectedLibraryProductID(QStringLiteral("quon"));
        LibraryScreen screen(vm, false);
        screen.resize(980, 680);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        settle();

        QPointer<QWidget> pressed = target == QLatin1String("plate") ? screen.plate()->button(QStringLiteral("DOWNLOAD"))
                                                                     : railRow(screen, QStringLiteral("PANDU"));
        QVERIFY(pressed);
        QVERIFY(pressed->isEnabled());
        const QPoint at = pressed->mapTo(&screen, pressed->rect().center());
        QTest::mousePress(screen.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(QGuiApplication::mouseButtons(), Qt::LeftButton);
        for (int tick = 1; tick <= 100; ++tick) {
            m_device.installFraction = 0.1 + tick * 0.008;
            emit vm.downloadProgressChanged();
            settle();
        }
        QVERIFY2(pressed, "the pressed widget was deleted while the button was held");
        QCOMPARE(railRow(screen, QStringLiteral("QUARLO"))->fields().subline, QStringLiteral("DOWNLOADING 90%"));
        QTest::mouseRelease(screen.windowHandle(), Qt::LeftButton, {}, at);
        settle();
        if (target == QLatin1String("plate"))
            QCOMPARE(packs.calls, QStringList{QStringLiteral("download quon")});
        else
            QCOMPARE(vm.selectedLibraryProductID(), std::optional<QString>(QStringLiteral("pandu")));
    }

    // A long rail scrolled down stays where it is when a row is clicked and
    // while progress arrives.
    void railKeepsItsScrollPosition()
    {
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        loadLibrary(vm, 9, 6);
        LibraryScreen screen(vm, false);
        screen.resize(980, 680);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        settle();
        QScrollBar *bar = railScroll(screen)->verticalScrollBar();
        QVERIFY2(bar->maximum() > 200, "the rail is long enough to scroll");
        bar->setValue(bar->maximum() - 10);
        const int scrolled = bar->value();
        settle();

        HubRailRow *row = railRow(screen, QStringLiteral("PACK 4"));
        QVERIFY(row);
        QVERIFY(railScroll(screen)->viewport()->rect().contains(
            row->mapTo(railScroll(screen)->viewport(), row->rect().center())));
        QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, row->mapTo(&screen, row->rect().center()));
        settle();
        QCOMPARE(vm.selectedLibraryProductID(), std::optional<QString>(QStringLiteral("pack-4")));
        QCOMPARE(railScroll(screen)->verticalScrollBar()->value(), scrolled);
        QVERIFY(railRow(screen, QStringLiteral("PACK 4"))->fields().isSelected);
        for (int tick = 1; tick <= 20; ++tick) {
            m_device.installFraction = 0.1 + tick * 0.04;
            emit vm.downloadProgressChanged();
            settle();
        }
        QCOMPARE(railScroll(screen)->verticalScrollBar()->value(), scrolled);
    }
};

HUB_TEST_WIDGETS_MAIN(TestLibraryPress)
#include "tst_librarypress.moc"
