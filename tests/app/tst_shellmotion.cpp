#include <QApplication>
#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include "../state/ViewModelRig.h"
#include "HubAnimationClock.h"
#include "HubTestHome.h"
#include "app/HubDownloadDock.h"
#include "app/HubShellView.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubPlayerDock.h"
#include "samples/screen/SamplesScreen.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/HubDock.h"
#include "ui/HubDockSource.h"
#include "ui/KimbetMotion.h"
#include "ReducedMotion.h"

namespace {

DownloadTaskState task(const QString &id, const QString &name, DownloadTaskStatus status, std::optional<double> progress)
{
    DownloadTaskState t;
    t.id = QUuid::createUuid();
    t.productId = id;
    t.productName = name;
    t.type = QStringLiteral("plugin installer");
    t.status = status;
    t.progress = progress;
    return t;
}

// A signed-in shell at 980 × 680 on the stepped animation clock, with a dock
// source of fixed readings.
struct Stage
{
    hubtest::AnimationClock clock;
    hubtest::ViewModelRig rig;
    HubFixedDockSource source;
    std::unique_ptr<HubShellView> shell;

    Stage()
    {
        rig.storeSession(hubtest::ViewModelRig::session());
        rig.make();
        hubtest::await(rig.vm->awaitStoredSession());
        shell = std::make_unique<HubShellView>(rig.vm.get());
        shell->resize(980, 680);
        shell->show();
        shell->setDockSource(&source);
        QCoreApplication::processEvents(); // the shell settles one turn after it shows
    }
    ~Stage() { shell->setDockSource(nullptr); }
    Q_DISABLE_COPY_MOVE(Stage)

    HubViewModel &vm() { return *rig.vm; }
    void libraryReady()
    {
        vm().markLaunchLibraryReady(QStringLiteral("test"));
        land();
    }
    // Runs every running animation to its end.
    void land()
    {
        for (int i = 0; i < 60; ++i) {
            QCoreApplication::processEvents();
            clock.step(10);
        }
        QCoreApplication::processEvents();
    }
    // The animation timers start on a later turn of the event loop: step
    // until the reading leaves `from`; returns the milliseconds stepped.
    qint64 stepUntilMoving(const std::function<double()> &read, double from)
    {
        const qint64 start = clock.elapsed();
        for (int i = 0; i < 50 && qFuzzyCompare(read() + 1.0, from + 1.0); ++i) {
            QCoreApplication::processEvents();
            clock.step(5);
        }
        return clock.elapsed() - start;
    }
};

double slideOpacity(const KimbetSlideFade *area)
{
    const QWidget *shown = area->shownContent();
    if (!shown)
        return 0.0;
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(shown->graphicsEffect());
    return effect && effect->isEnabled() ? effect->opacity() : 1.0;
}

QAbstractButton *button(QWidget *in, const QString &word)
{
    for (auto *b : in->findChildren<QAbstractButton *>())
        if (b->text() == word && b->isVisible())
            return b;
    return nullptr;
}

} // namespace

class TestShellMotion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // SAMPLES builds the real samples page, as in the application.
        SamplesScreen::registerSection();
    }

    // Each transition stepped by hand: the animated reading at the start,
    // somewhere in the middle and at the end of its duration; under reduced
    // motion it ends at once.
    void transitions_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reduced");
        for (const char *kind : {"banner enters", "banner leaves", "dock enters", "dock leaves", "dock collapses",
                                 "dock expands", "dock gains a line", "progress fill", "loading cover lifts"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, reduced motion").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << true;
        }
    }

    void transitions()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reduced);
        hubtest::ReducedMotion motion(reduced);
        Stage stage;
        HubShellView &shell = *stage.shell;
        if (kind != QLatin1String("loading cover lifts"))
            stage.libraryReady();

        const auto twoTransfers = [] {
            return QList<DownloadTaskState>{task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.4),
                                            task("orsel", "Orsel", DownloadTaskStatus::queued, std::nullopt)};
        };
        std::function<void()> trigger;
        std::function<double()> read;
        double from = 0;
        double to = 0;
        int milliseconds = 0;
        // A second reading that moves with the first (an offset, a height).
        std::function<void(double)> alongside;

        if (kind.startsWith(QLatin1String("banner"))) {
            const bool enters = kind.endsWith(QLatin1String("enters"));
            if (!enters) {
                stage.vm().setErrorMessage(QStringLiteral("The server did not answer."));
                stage.land();
                QVERIFY(shell.banner());
            }
            trigger = [&stage, enters] {
                stage.vm().setErrorMessage(enters ? std::optional<QString>(QStringLiteral("The server did not answer."))
                                                  : std::nullopt);
            };
            read = [&shell] { return shell.bannerArea()->presence(); };
            from = enters ? 0 : 1;
            to = enters ? 1 : 0;
            milliseconds = 220;
            alongside = [&shell](double presence) {
                KimbetSlideFade *area = shell.bannerArea();
                QVERIFY(area->shownContent());
                const int full = area->shownContent()->height();
                // It comes down from under the bar: its lower edge rides the
                // area's, the rest is above, clipped.
                QCOMPARE(area->height(), int(std::lround(full * presence)));
                QCOMPARE(area->shownContent()->y(), area->height() - full);
                QVERIFY(std::abs(area->offset() + (1 - presence) * full) < 1e-6);
                QCOMPARE(slideOpacity(area), presence);
            };
        } else if (kind == QLatin1String("dock enters") || kind == QLatin1String("dock leaves")) {
            const bool enters = kind.endsWith(QLatin1String("enters"));
            if (!enters) {
                stage.source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.4)};
                stage.source.publish();
                stage.land();
                QVERIFY(shell.dock());
            }
            trigger = [&stage, enters] {
                if (enters)
                    stage.source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.4)};
                else
                    stage.source.active.clear();
                stage.source.publish();
            };
            read = [&shell] { return shell.dockArea()->presence(); };
            from = enters ? 0 : 1;
            to = enters ? 1 : 0;
            milliseconds = 220;
            alongside = [&shell](double presence) {
                KimbetSlideFade *area = shell.dockArea();
                QVERIFY(area->shownContent());
                const int full = area->shownContent()->height();
                // It rises out of the window's lower edge: the area keeps to
                // the bottom and shows the dock's top part.
                QCOMPARE(area->height(), int(std::lround(full * presence)));
                if (area->height() > 0)
                    QCOMPARE(area->geometry().bottom(), shell.height() - 1);
                QCOMPARE(area->shownContent()->y(), 0);
                QCOMPARE(slideOpacity(area), presence);
            };
        } else if (kind == QLatin1String("dock collapses") || kind == QLatin1String("dock expands")
                   || kind == QLatin1String("dock gains a line")) {
            stage.source.active = twoTransfers();
            stage.source.publish();
            stage.land();
            HubDownloadDock *dock = shell.dock();
            QVERIFY(dock);
            QVERIFY(dock->isExpanded());
            const int expanded = dock->contentHeight();
            if (kind == QLatin1String("dock expands")) {
                dock->toggleExpanded();
                stage.land();
                QVERIFY(!dock->isExpanded());
            }
            from = dock->shownHeight();
            QCOMPARE(from, double(dock->contentHeight()));
            if (kind == QLatin1String("dock gains a line")) {
                trigger = [&stage] {
                    stage.source.active << task("quon", "Quon", DownloadTaskStatus::queued, std::nullopt);
                    stage.source.publish();
                };
                to = expanded + 47; // a hairline and a compact line
            } else {
                trigger = [dock] { dock->toggleExpanded(); };
                to = kind == QLatin1String("dock collapses") ? 84 : expanded; // the summary line and the top hairline
            }
            read = [&shell] { return shell.dock()->shownHeight(); };
            milliseconds = 180;
            alongside = [&shell](double height) {
                HubDownloadDock *dock = shell.dock();
                // The dock's own height is the animated one; its lines lie at
                // full height inside it, clipped.
                QCOMPARE(dock->height(), int(std::lround(height)));
                QCOMPARE(shell.dockArea()->height(), dock->height());
            };
        } else if (kind == QLatin1String("progress fill")) {
            stage.source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.2)};
            stage.source.publish();
            stage.land();
            QVERIFY(shell.dock());
            trigger = [&stage] {
                stage.source.active[0].progress = 0.8;
                stage.source.publish();
            };
            read = [&shell] { return shell.dock()->lines().first()->findChild<HubProgressBar *>()->shownFraction(); };
            from = 0.2;
            to = 0.8;
            milliseconds = 150;
            alongside = [&shell](double) {
                // The reading takes its new text at once while the bar moves.
                QCOMPARE(shell.dock()->lines().first()->content().percent, QStringLiteral("80%"));
            };
        } else if (kind == QLatin1String("loading cover lifts")) {
            QVERIFY(shell.showsLoading());
            trigger = [&stage] { stage.vm().markLaunchLibraryReady(QStringLiteral("test")); };
            read = [&shell] { return shell.loadingOpacity(); };
            from = 1;
            to = 0;
            milliseconds = 200;
        } else {
            QFAIL("unknown transition");
        }

        QCOMPARE(read(), from);
        trigger();
        if (reduced) {
            QCoreApplication::processEvents();
            QCOMPARE(read(), to);
            return;
        }
        // Start: nothing has moved yet.
        QCOMPARE(read(), from);
        if (alongside)
            alongside(read());
        const qint64 waited = stage.stepUntilMoving(read, from);
        QVERIFY2(waited < 100, qPrintable(QString::number(waited)));
        // Middle: half way through the duration the reading lies between.
        stage.clock.step(milliseconds / 2);
        const double middle = read();
        QVERIFY2((middle - from) * (to - from) > 0 && (middle - to) * (from - to) > 0,
                 qPrintable(QStringLiteral("%1 not between %2 and %3").arg(middle).arg(from).arg(to)));
        if (alongside) {
            QCoreApplication::processEvents(); // the layout follows on the next turn
            alongside(middle);
        }
        // End: the rest of the duration lands it exactly, and no later.
        stage.clock.step(milliseconds / 2 + 10);
        QCOMPARE(read(), to);
        QCoreApplication::processEvents();
        if (alongside && to > 0)
            alongside(to);
    }

    // Until the shell has settled its own changes land without motion: the
    // dock and the banner of the first layout pass are simply there.
    void nothingMovesBeforeTheShellSettles()
    {
        Stage stage;
        stage.libraryReady();
        KimbetMotion::setHubSettled(stage.shell.get(), false);
        stage.source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.4)};
        stage.source.publish();
        stage.vm().setErrorMessage(QStringLiteral("The server did not answer."));
        QCOMPARE(stage.shell->dockArea()->presence(), 1.0);
        QCOMPARE(stage.shell->bannerArea()->presence(), 1.0);
        QCoreApplication::processEvents();
        QCOMPARE(stage.shell->dockArea()->height(), stage.shell->dock()->height());
        QVERIFY(stage.shell->dock()->height() > 0);
    }

    // The lines the dock gains exist at once: a press on one that has come
    // into view reaches its transfer while the dock is still growing.
    void pressWhileTheDockExpands()
    {
        Stage stage;
        stage.libraryReady();
        stage.source.active = {task("talvo", "Talvo", DownloadTaskStatus::downloading, 0.4),
                               task("orsel", "Orsel", DownloadTaskStatus::downloading, 0.1)};
        stage.source.publish();
        stage.land();
        HubDownloadDock *dock = stage.shell->dock();
        QVERIFY(dock);
        dock->toggleExpanded();
        stage.land();
        QVERIFY(!dock->isExpanded());
        QPointer<QWidget> summary = dock->lines().first();

        dock->toggleExpanded();
        QVERIFY(dock->isExpanded());
        QCOMPARE(dock->lines().size(), 3);
        QCOMPARE(dock->lines().first(), summary.data()); // kept, not rebuilt
        const int full = dock->contentHeight();
        QAbstractButton *pause = button(dock->lines().at(1), QStringLiteral("PAUSE"));
        QVERIFY(pause);
        const int pauseBottom = pause->mapTo(dock, pause->rect().bottomLeft()).y();
        // Step until the PAUSE word is in view but the dock still grows.
        stage.stepUntilMoving([dock] { return dock->shownHeight(); }, dock->shownHeight());
        for (int i = 0; i < 40 && dock->height() <= pauseBottom; ++i) {
            stage.clock.step(5);
            QCoreApplication::processEvents();
        }
        QVERIFY(dock->height() > pauseBottom);
        QVERIFY2(dock->height() < full, qPrintable(QStringLiteral("%1 of %2").arg(dock->height()).arg(full)));

        const QPoint at = pause->mapTo(stage.shell.get(), pause->rect().center());
        QWidget *hit = stage.shell->childAt(at);
        QVERIFY(hit == pause || pause->isAncestorOf(hit));
        QTest::mouseClick(stage.shell->windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QCOMPARE(stage.source.calls, QStringList{QStringLiteral("pause:talvo")});
        stage.land();
        QCOMPARE(dock->height(), full);
        QCOMPARE(stage.shell->dockArea()->height(), full);
        QCOMPARE(stage.shell->dockArea()->geometry().bottom(), stage.shell->height() - 1);
        const QString path = hubtest::artifactFolder(QStringLiteral("shell-motion")) + QStringLiteral("/dock-expanded-980x680.png");
        QVERIFY(stage.shell->grab().save(path));
    }

    // A sound played on the samples page goes to the window's one player,
    // and the dock area brings the player's strip up from the bottom edge to
    // its full height (the strip has a fixed height and no layout of its own).
    void playerStripFromTheSamplesPage_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }

    void playerStripFromTheSamplesPage()
    {
        QFETCH(bool, reduced);
        hubtest::ReducedMotion motion(reduced);
        Stage stage;
        HubShellView &shell = *stage.shell;
        stage.libraryReady();
        stage.vm().setSelectedSection(HubViewModel::SidebarSection::samples);
        stage.land();
        auto *page = qobject_cast<SamplesScreen *>(shell.screenContainer()->screen());
        QVERIFY(page);
        SamplePreviewPlayer *player = page->state()->player();
        QCOMPARE(player, shell.previewPlayer());
        QVERIFY(!shell.playerDock());
        // Opening SAMPLES leaves the sound engine unloaded: a hand over a
        // sound readies it.
        QVERIFY(!player->engineAsked());

        SampleRow row;
        row.id = QStringLiteral("quon:QUON/Bass/Bass_Round_C_94bpm.wav");
        row.title = QStringLiteral("Bass Round C 94");
        row.packID = QStringLiteral("quon");
        row.origin = SampleRow::Origin::packFile(QStringLiteral("QUON/Bass/Bass_Round_C_94bpm.wav"));
        row.seconds = 1;
        player->play(row);
        QVERIFY(shell.dockCarriesPlayer());
        HubDockChassis *strip = shell.playerDock();
        QVERIFY(strip);
        KimbetSlideFade *area = shell.dockArea();
        QCOMPARE(area->shownContent(), strip);
        if (!reduced) {
            // Part of the way in: the area is between nothing and the strip.
            stage.stepUntilMoving([area] { return area->presence(); }, 0.0);
            stage.clock.step(60);
            QCoreApplication::processEvents();
            QVERIFY2(area->height() > 0 && area->height() < 84, qPrintable(QString::number(area->height())));
            QCOMPARE(strip->y(), 0); // its upper edge rises with the area's
        }
        stage.land();
        QVERIFY(player->current());
        QCOMPARE(area->presence(), 1.0);
        QCOMPARE(area->height(), 84);
        QCOMPARE(strip->geometry(), QRect(0, 0, shell.width(), 84));
        QCOMPARE(area->geometry().bottom(), shell.height() - 1);
        auto *dock = strip->findChild<HubPlayerDock *>();
        QVERIFY(dock);
        QVERIFY(dock->isVisible());
        QCOMPARE(dock->visibleRegion().boundingRect(), QRect(0, 0, shell.width(), 84));
        if (!reduced) {
            const QString path = hubtest::artifactFolder(QStringLiteral("shell-motion")) + QStringLiteral("/player-strip-980x680.png");
            QVERIFY(shell.grab().save(path));
        }
    }

    // Leaving SAMPLES fades the page out over the next one; the page's own
    // head fades (always some of it faded) lie inside that fade. Every frame
    // draws without a second painter on the window, the first ones (the fade
    // still at full opacity) included.
    void leavingSamplesDrawsInOnePass()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("painted by one painter at a time|Painter not active")));
        hubtest::ReducedMotion motion(false);
        Stage stage;
        HubShellView &shell = *stage.shell;
        stage.libraryReady();
        stage.vm().setSelectedSection(HubViewModel::SidebarSection::samples);
        stage.land();
        QWidget *samples = shell.screenContainer()->screen();
        QVERIFY(qobject_cast<SamplesScreen *>(samples));
        shell.repaint();

        stage.vm().setSelectedSection(HubViewModel::SidebarSection::downloads);
        QCOMPARE(shell.screenContainer()->leavingOpacity(), 1.0);
        shell.repaint();
        int frames = 1;
        for (; frames < 40 && shell.screenContainer()->leavingOpacity() > 0.0; ++frames) {
            QCoreApplication::processEvents();
            stage.clock.step(10);
            shell.repaint();
        }
        QVERIFY(frames > 5);
        stage.land();
        QCOMPARE(shell.screenContainer()->leavingOpacity(), 0.0);
    }
};

HUB_TEST_WIDGETS_MAIN(TestShellMotion)
#include "tst_shellmotion.moc"
