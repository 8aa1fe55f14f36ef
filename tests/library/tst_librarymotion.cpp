// The LIBRARY and STORE stage's transitions stepped on a hand-driven clock:
// the face that comes and goes, the plate's cross-fade between products and
// the film overlay's fade, each read at its start, middle and end, and each
// landing at once under reduced motion. Presses keep working mid-fade.
#include <QApplication>
#include <QDir>
#include <QtTest>

#include "HubAnimationClock.h"
#include "HubIdlePaints.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "PackStandIn.h"
#include "../state/ViewModelRig.h"

#include "library/HubStageMotion.h"
#include "library/LibraryScreen.h"
#include "library/LibraryViews.h"
#include "state/HubPackActions.h"
#include "state/HubViewModel.h"
#include "store/views/HubFilmViews.h"
#include "ui/HubRailRow.h"
#include "ui/KimbetMotion.h"

using hubtest::PackStandIn;
using hubtest::ViewModelRig;

namespace {

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two plug-ins (brell, pandu), a pack (quon) with a download address and a
// catalogue product with a film (tessel).
void loadProducts(HubViewModel &vm)
{
    QList<Product> products;
    for (const auto &[id, name] : {std::pair{"brell", "Kimbet Quarlo"}, std::pair{"pandu", "Kimbet Pandu"}}) {
        Product p;
        p.id = QLatin1String(id);
        p.name = QLatin1String(name);
        p.isBackendOwned = true;
        p.latestVersion = QStringLiteral("1.0.0");
        products << p;
    }
    Product pack;
    pack.id = QStringLiteral("quon");
    pack.name = QStringLiteral("Quon Turkish Vocals");
    pack.isBackendOwned = true;
    pack.category = ProductCategory::samplePack;
    pack.rawType = QStringLiteral("sample_pack");
    pack.downloadEndpoint = QStringLiteral("/api/downloadPack?product=quon");
    products << pack;
    Product filmed;
    filmed.id = QStringLiteral("tessel");
    filmed.name = QStringLiteral("Tessel");
    filmed.demoVideoURL = QUrl(QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk"));
    products << filmed;
    const auto noRelease = HubFetchResult<HubVersionRecord>::failure(
        std::make_exception_ptr(std::runtime_error("no assistant record")));
    hubtest::await(vm.load(products, {}, noRelease, false, {}));
}

} // namespace

class TestLibraryMotion : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { HubPackActions::setCurrent(nullptr); }

    // The stage's film poster, lifted by its shadow as the STORE shows it,
    // paints once and then rests: a poster that repainted its overlay from
    // its own paint went round through the shadow for as long as it showed.
    void stageFilmAtRest_data()
    {
        QTest::addColumn<bool>("shadow");
        QTest::newRow("lifted") << true;
        QTest::newRow("flat") << false;
    }

    void stageFilmAtRest()
    {
        QFETCH(bool, shadow);
        QWidget stage;
        stage.resize(640, 420);
        auto *film = new HubVideoFacade(HubVideo{QStringLiteral("dQw4w9WgXcQ"), HubVideo::Poster::none(),
                                                 QStringLiteral("MORVANE IN A MINUTE"), QStringLiteral("1:02")},
                                        HubVideoFacade::Size::face, &stage);
        film->setGeometry(40, 40, 480, 270);
        hubStageShadow(film, shadow);
        stage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));
        hubtest::IdlePaints paints(&stage);
        const int idle = paints.during(300, 400);
        QVERIFY2(idle == 0, qPrintable(QString::number(idle) + QStringLiteral(" paints at rest, last ") + paints.last()));
    }

    void transitions_data()
    {
        QTest::addColumn<QString>("transition");
        QTest::addColumn<bool>("reduced");
        for (const char *name : {"face comes", "face goes", "plate cross-fade", "film opens", "film closes"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, reduced motion").arg(QLatin1String(name))))
                << QString::fromLatin1(name) << true;
        }
    }

    void transitions()
    {
        QFETCH(QString, transition);
        QFETCH(bool, reduced);
        const hubtest::ReducedMotion motion(reduced);
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        loadProducts(vm);
        const bool store = transition.startsWith(QLatin1String("film"));
        if (store)
            vm.setSelectedStoreProductID(QStringLiteral("tessel"));
        else
            vm.setSelectedLibraryProductID(QStringLiteral("brell"));
        LibraryScreen screen(vm, store);
        screen.setFilmFrameBuilder([](const HubVideo &, QWidget *parent) { return new QWidget(parent); });
        // At 980 points the stage is too narrow for a face; at 1300 it has one.
        screen.resize(store || transition == QLatin1String("face goes") ? 1300 : 980, 680);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        settle();
        settle();
        std::optional<hubtest::AnimationClock> clocks(std::in_place);

        // What the transition animates, read now; and its two ends.
        std::function<double()> read;
        double from = 0;
        double to = 1;
        QPointer<QWidget> leaving;
        if (transition == QLatin1String("face comes")) {
            QVERIFY(!screen.face());
            screen.resize(1300, 680);
            settle();
            QVERIFY(screen.face());
            read = [&] { return HubStageMotion::opacity(screen.face()); };
        } else if (transition == QLatin1String("face goes")) {
            QPointer<QWidget> face = screen.face();
            QVERIFY(face);
            screen.resize(980, 680);
            settle();
            QVERIFY(!screen.face());
            leaving = face;
            from = 1;
            to = 0;
            read = [&] { return leaving ? HubStageMotion::opacity(leaving) : 0.0; };
        } else if (transition == QLatin1String("plate cross-fade")) {
            QVERIFY(screen.plateFade());
            QCOMPARE(screen.plateFade()->shown().toString(), QStringLiteral("brell"));
            vm.setSelectedLibraryProductID(QStringLiteral("pandu"));
            settle();
            // Out over 0.11 s, then the new plate comes in over 0.11 s: the
            // middle read here is the old plate's.
            from = 1;
            to = 0;
            read = [&] { return screen.plateFade()->opacity(); };
        } else if (transition == QLatin1String("film opens")) {
            QVERIFY(screen.filmFace());
            QTest::mouseClick(screen.filmFace(), Qt::LeftButton);
            QVERIFY(screen.playing());
            read = [&] { return HubStageMotion::opacity(screen.playing()); };
        } else {
            QVERIFY(screen.filmFace());
            QTest::mouseClick(screen.filmFace(), Qt::LeftButton);
            for (int i = 0; i < 100 && HubStageMotion::isFading(screen.playing()); ++i) {
                settle();
                clocks->step(10);
            }
            QCOMPARE(HubStageMotion::opacity(screen.playing()), 1.0);
            // A fresh clock for the fade out: the animation timer counts
            // from zero again once nothing runs.
            clocks.reset();
            clocks.emplace();
            emit screen.playing()->closeRequested();
            QVERIFY(!screen.playing());
            leaving = screen.leavingFilm();
            from = 1;
            to = 0;
            read = [&] { return leaving ? HubStageMotion::opacity(leaving) : 0.0; };
        }

        hubtest::AnimationClock &clock = *clocks;
        if (reduced) {
            // At once: the end before any time has passed.
            if (transition != QLatin1String("plate cross-fade"))
                QCOMPARE(read(), to);
            else {
                QCOMPARE(screen.plateFade()->shown().toString(), QStringLiteral("pandu"));
                QCOMPARE(screen.plateFade()->opacity(), 1.0);
            }
            QCOMPARE(clock.elapsed(), 0);
            if (transition.endsWith(QLatin1String("goes")) || transition.endsWith(QLatin1String("closes"))) {
                settle();
                QVERIFY(!leaving);
            }
            return;
        }

        QCOMPARE(read(), from);
        // The animation's timer starts on a later turn of the event loop;
        // then the clock alone moves it.
        for (int i = 0; i < 50 && read() == from; ++i) {
            settle();
            clock.step(5);
        }
        const double middle = read();
        QVERIFY2(middle > 0.0 && middle < 1.0, qPrintable(QString::number(middle)));
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
        for (int i = 0; i < 60 && read() != to; ++i) {
            clock.step(10);
            settle();
        }
        QCOMPARE(read(), to);
        // Each takes no more than its kit length (0.22, 0.18, 0.11 s) plus a step.
        const qint64 length = transition.startsWith(QLatin1String("face")) ? 220
                              : transition.startsWith(QLatin1String("film")) ? 180
                                                                            : 110;
        QVERIFY2(clock.elapsed() <= length + 20, qPrintable(QString::number(clock.elapsed())));

        if (transition == QLatin1String("plate cross-fade")) {
            // The swap follows the fade out; the new plate then comes in.
            QTRY_VERIFY(!screen.plateFade()->isSwapPending());
            QCOMPARE(screen.plateFade()->shown().toString(), QStringLiteral("pandu"));
            QCOMPARE(screen.plateFade()->opacity(), 0.0);
            const qint64 start = clock.elapsed();
            for (int i = 0; i < 60 && screen.plateFade()->opacity() < 1.0; ++i) {
                settle();
                clock.step(10);
            }
            QCOMPARE(screen.plateFade()->opacity(), 1.0);
            QVERIFY(clock.elapsed() - start <= 130);
        }
        if (from == 1 && to == 0) {
            if (transition != QLatin1String("plate cross-fade")) {
                settle();
                QVERIFY2(!leaving, "the piece that went is deleted at the end of its fade");
            }
        }
    }

    // A press on the plate that is fading in, and a rail row clicked while
    // the plate fades out, both do their work; the latest choice is the
    // plate that stays. A picture of the LIBRARY mid-fade goes to disk.
    // A rail row's selected fill and name fade in when it is chosen and out
    // when it is left, over the kit's state duration; at once under reduced
    // motion.
    void railSelectionFades_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("moving") << false;
        QTest::newRow("reduced motion") << true;
    }

    void railSelectionFades()
    {
        QFETCH(bool, reduced);
        const hubtest::ReducedMotion motion(reduced);
        HubRailRow::Fields fields;
        fields.name = QStringLiteral("PANDU");
        fields.subline = QStringLiteral("NOT INSTALLED");
        HubRailRow row(fields);
        row.resize(272, 54);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(row.selectionProgress(), 0.0);

        for (const bool selected : {true, false}) {
            // A fresh clock for each fade: the animation timer starts again
            // from nothing once no animation runs.
            hubtest::AnimationClock clock;
            fields.isSelected = selected;
            row.setFields(fields);
            const double end = selected ? 1.0 : 0.0;
            if (reduced) {
                QCOMPARE(row.selectionProgress(), end);
                QCOMPARE(clock.elapsed(), 0);
                continue;
            }
            QCOMPARE(row.selectionProgress(), 1.0 - end);
            // The animation takes its first tick from the event loop.
            for (int i = 0; i < 50 && row.selectionProgress() == 1.0 - end; ++i) {
                QCoreApplication::processEvents();
                clock.step(5);
            }
            const qint64 start = clock.elapsed();
            while (clock.elapsed() - start < 70)
                clock.step(5);
            QVERIFY2(row.selectionProgress() > 0.2 && row.selectionProgress() < 0.8,
                     qPrintable(QString::number(row.selectionProgress())));
            for (int i = 0; i < 20 && row.selectionProgress() != end; ++i)
                clock.step(10);
            QCOMPARE(row.selectionProgress(), end);
            QVERIFY(clock.elapsed() - start <= 150 + 20);
        }
    }

    void pressesDuringTheCrossFade()
    {
        const hubtest::ReducedMotion motion(false);
        ViewModelRig rig;
        HubViewModel &vm = rig.make();
        loadProducts(vm);
        PackStandIn packs;
        HubPackActions::setCurrent(&packs);
        vm.setSelectedLibraryProductID(QStringLiteral("brell"));
        LibraryScreen screen(vm, false);
        screen.resize(980, 680);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        settle();
        settle();
        hubtest::AnimationClock clock;

        auto rowNamed = [&](const QString &name) -> HubRailRow * {
            for (HubRailRow *row : screen.railRows())
                if (row->fields().name == name)
                    return row;
            return nullptr;
        };
        // To PANDU, and on to the pack while the plate is still going.
        QPointer<HubStagePlate> brell = screen.plate();
        QVERIFY(brell);
        HubRailRow *pandu = rowNamed(QStringLiteral("PANDU"));
        QVERIFY(pandu);
        QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, pandu->mapTo(&screen, pandu->rect().center()));
        settle();
        for (int i = 0; i < 50 && screen.plateFade()->opacity() == 1.0; ++i) {
            settle();
            clock.step(5);
        }
        QVERIFY(screen.plateFade()->opacity() < 1.0);
        QVERIFY(screen.plateFade()->isSwapPending());
        // The plate on its way out takes no presses: it goes before a press
        // begun on it could end.
        QCOMPARE(screen.plate(), brell.data());
        QVERIFY(brell->testAttribute(Qt::WA_TransparentForMouseEvents));
        HubRailRow *quon = rowNamed(QStringLiteral("QUON TURKISH VOCALS"));
        QVERIFY(quon);
        QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, quon->mapTo(&screen, quon->rect().center()));
        settle();
        QCOMPARE(vm.selectedLibraryProductID(), std::optional<QString>(QStringLiteral("quon")));
        QVERIFY(quon->fields().isSelected);
        for (int i = 0; i < 30 && screen.plateFade()->opacity() > 0.0; ++i) {
            clock.step(10);
            settle();
        }
        QTRY_VERIFY(!screen.plateFade()->isSwapPending());
        QCOMPARE(screen.plateFade()->shown().toString(), QStringLiteral("quon"));
        // Half way in.
        for (int i = 0; i < 50 && screen.plateFade()->opacity() < 0.4; ++i) {
            settle();
            clock.step(5);
        }
        const double middle = screen.plateFade()->opacity();
        QVERIFY2(middle > 0.0 && middle < 1.0, qPrintable(QString::number(middle)));
        const QString dir = QStringLiteral(HUB_SHOT_DIR);
        QDir().mkpath(dir);
        QVERIFY(screen.grab().save(dir + QStringLiteral("/library-plate-mid-fade-980x680.png")));

        QVERIFY(screen.plate());
        QWidget *download = screen.plate()->button(QStringLiteral("DOWNLOAD"));
        QVERIFY(download);
        QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, download->mapTo(&screen, download->rect().center()));
        settle();
        QCOMPARE(packs.calls, QStringList{QStringLiteral("download quon")});
    }
};

HUB_TEST_WIDGETS_MAIN(TestLibraryMotion)
#include "tst_librarymotion.moc"
