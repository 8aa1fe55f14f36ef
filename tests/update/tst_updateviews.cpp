// The update bar in every phase and the overlay (optional, mandatory, long,
// blank and no notes, a download without a total), drawn offscreen at two
// window sizes and written to PNG; the texts and buttons each phase shows.
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "HubAnimationClock.h"
#include "HubAsync.h"
#include "HubScrollBars.h"
#include "HubTestHome.h"
#include "UpdateRig.h"
#include "platform/UserDefaults.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetScreens.h"
#include "ui/KimbetTheme.h"
#include "update/views/KimbetUpdateViews.h"

using namespace hubtest;
using Kind = HubUpdatePhase::Kind;
// Draws the update bar and the overlay offscreen against a checker whose local server offers
// 0.2.0, then forces each phase with setPhaseForTesting. Each test builds a Window that mimics the
// hub's layout: a content column holding the bar's slot, and a top layer holding the overlay. The
// checks cover texts, buttons, margins and panel sizes at 980x680 and 1600x1000, and each result
// is saved as a PNG under "update-views". Further tests step the animation clock through the bar's
// slide and the overlay's fade. They also check that download progress leaves a scrolled notes
// panel in place, and that the notes keep their line spacing and stay selectable.
Q_DECLARE_METATYPE(HubUpdatePhase)

namespace {

// A window stand-in: the content column with the bar's slot, and the
// frontmost layer with the overlay.
struct Window
{
    explicit Window(HubUpdateChecker *checker, QSize size, bool settled = false)
    {
        root.resize(size);
        // Unless asked, a window that has not settled yet: the bar lands
        // without motion, so the pictures and places read its resting layout.
        KimbetMotion::setHubSettled(&root, settled);
        root.setAutoFillBackground(true);
        QPalette p = root.palette();
        p.setColor(QPalette::Window, KimbetTheme::bgInset());
        root.setPalette(p);
        // The column and layer fill the root, so the bar and overlay place themselves against the
        // full window size.
        column = new QWidget(&root);
        column->setGeometry(root.rect());
        slot = new QWidget(column);
        // The slot starts empty; the bar grows it while shown and returns it to zero when
        // dismissed.
        slot->resize(0, 0);
        bar = KimbetUpdateBar::placeInto(slot, checker);
        layer = new QWidget(&root);
        layer->setGeometry(root.rect());
        // The layer starts by letting clicks through; the overlay turns this off while it is shown
        // and back on as it leaves.
        layer->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay = KimbetUpdateOverlay::placeInto(layer, checker);
        root.show();
    }
    // Grabs the whole root window after pending events and the fade have settled, so each picture
    // shows the resting state.
    void save(const QString &name)
    {
        QCoreApplication::processEvents();
        QTest::qWait(300); // the phase fade
        const QString path = artifactFolder(QStringLiteral("update-views")) + QLatin1Char('/') + name + QStringLiteral(".png");
        QVERIFY(root.grab().save(path));
    }
    QWidget root;
    QWidget *column;
    QWidget *slot;
    QWidget *layer;
    KimbetUpdateBar *bar;
    KimbetUpdateOverlay *overlay;
};

} // namespace

class TestUpdateViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setInstalled(QStringLiteral("0.1.0"), QStringLiteral("1"));
        platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
    }

    void barInEveryPhase_data();
    void barInEveryPhase();
    void overlay_data();
    void overlay();
    void laterHidesTheBarAndRemindHidesTheOverlay();
    void barAndOverlayMotion_data();
    void barAndOverlayMotion();
    void notesKeepTheirPlaceWhileTheDownloadRuns();
    void notesAreSpacedAndSelectable();

private:
    // Serves a record offering 0.2.0 and runs the launch check. The extra bytes are spliced in
    // before the closing brace, so they must be empty or begin with a comma.
    std::unique_ptr<CheckerRig> offered(const QByteArray &extra)
    {
        m_server.setRecord(R"({"product":"hub","latest_version":"0.2.0","linux_download_url":"http://127.0.0.1:1/files/x.zip")"
                           + extra + "}");
        auto rig = std::make_unique<CheckerRig>(m_server, &m_clock, temporaryHome() + QStringLiteral("/Downloads"));
        await(rig->checker->checkOnLaunch());
        return rig;
    }

    UpdateServer m_server;
    SystemClock m_clock;
};

void TestUpdateViews::barInEveryPhase_data()
{
    QTest::addColumn<HubUpdatePhase>("phase");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("buttons");

    // Two download states: 12.5 MB of a known 48 MB, and 12.5 MB with no total.
    DownloadProgress known;
    known.downloadedBytes = 12'500'000;
    known.totalBytes = 48'000'000;
    DownloadProgress unknown;
    unknown.downloadedBytes = 12'500'000;
    // Status is compared as a prefix, so rows give only the start of the text; starting,
    // verifying, installing and relaunching show no buttons.
    QTest::newRow("idle") << HubUpdatePhase::idle() << "YOU HAVE 0.1.0" << QStringList{"DOWNLOAD & INSTALL", "LATER"};
    QTest::newRow("starting") << HubUpdatePhase::downloading() << "STARTING..." << QStringList{};
    QTest::newRow("downloading") << HubUpdatePhase::downloading(known) << known.sizeText().toUpper()
                                 << QStringList{};
    QTest::newRow("no total") << HubUpdatePhase::downloading(unknown) << unknown.sizeText().toUpper()
                              << QStringList{};
    QTest::newRow("verifying") << HubUpdatePhase::of(Kind::verifying) << "VERIFYING PACKAGE..." << QStringList{};
    QTest::newRow("installing") << HubUpdatePhase::of(Kind::installing) << "INSTALLING..." << QStringList{};
    QTest::newRow("relaunching") << HubUpdatePhase::of(Kind::relaunching) << "RESTARTING HUB..." << QStringList{};
    QTest::newRow("opened") << HubUpdatePhase::of(Kind::opened) << "INSTALLER OPENED · QUIT HUB TO INSTALL"
                            << QStringList{"DISMISS"};
    QTest::newRow("failed")
        << HubUpdatePhase::failed(QStringLiteral("The downloaded update does not match what the server published, so it was not installed."))
        << "DOWNLOAD FAILED · THE DOWNLOADED UPDATE DOES NOT MATCH WHAT THE SERVER PUBLISHED, SO IT WAS NOT INSTALLED."
        << QStringList{"RETRY", "LATER"};
}

void TestUpdateViews::barInEveryPhase()
{
    QFETCH(HubUpdatePhase, phase);
    QFETCH(QString, status);
    QFETCH(QStringList, buttons);

    auto rig = offered({});
    // Only the bar is under test, so the overlay is sent away first.
    rig->checker->remindMeLater(); // the overlay out of the way
    // The reminder just stored is deleted again, so later rows and tests start with the overlay
    // offered.
    platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
    for (const QSize size : {QSize(980, 680), QSize(1600, 1000)}) {
        Window window(rig->checker.get(), size);
        // The phase is set after the window exists, so the bar redraws from the idle state it was
        // built in.
        rig->checker->setPhaseForTesting(phase);
        QVERIFY(window.bar->isVisible());
        QVERIFY(!window.overlay->isVisible());
        QCOMPARE(window.bar->titleText(), QStringLiteral("UPDATE AVAILABLE 0.2.0"));
        QVERIFY2(window.bar->statusText().startsWith(status), qPrintable(window.bar->statusText()));
        QCOMPARE(window.bar->buttonTitles(), buttons);
        // The panel sits 16 points from the bottom right corner, inside the window.
        const QRect panel(window.bar->mapTo(&window.root, QPoint(0, 0)), window.bar->size());
        // right() is inclusive, hence the extra 1: a 300 point bar at x 664 in a 980 window has
        // right 963, and 980 - 963 - 1 = 16.
        QCOMPARE(window.root.width() - panel.right() - 1, 16);
        QCOMPARE(window.root.height() - panel.bottom() - 1, 16);
        QVERIFY(panel.left() >= 16);
        window.save(QStringLiteral("bar-%1-%2x%3").arg(QString::fromLatin1(QTest::currentDataTag())).arg(size.width()).arg(size.height()));
        // Back to idle before the next size, so the next window starts from the same phase.
        rig->checker->setPhaseForTesting(HubUpdatePhase::idle());
    }
}

void TestUpdateViews::overlay_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<HubUpdatePhase>("phase");
    QTest::addColumn<QString>("kicker");
    QTest::addColumn<bool>("notesShown");
    QTest::addColumn<QStringList>("buttons");

    QString longNotes;
    for (int i = 1; i <= 30; ++i)
        longNotes += QStringLiteral("- Change number %1: downloads resume where they stopped and the library rescans faster.\\n").arg(i);
    DownloadProgress unknown;
    unknown.downloadedBytes = 3'200'000;
    QTest::newRow("optional, short notes") << QByteArray(R"(,"release_notes":"Faster downloads.\nA clearer library.")")
                                           << HubUpdatePhase::idle() << "// UPDATE AVAILABLE" << true
                                           << QStringList{"UPDATE", "REMIND ME LATER"};
    // A minimum supported version equal to the offered 0.2.0 makes the update required: the kicker
    // changes and REMIND ME LATER goes away.
    QTest::newRow("mandatory, long notes")
        << QByteArray(",\"mac_min_supported_version\":\"0.2.0\",\"release_notes\":\"") + longNotes.toUtf8() + "\""
        << HubUpdatePhase::idle() << "// UPDATE REQUIRED" << true << QStringList{"UPDATE"};
    // Notes made only of spaces and newlines count as none, so no notes text is shown.
    QTest::newRow("blank notes") << QByteArray(R"(,"release_notes":"  \n\n  ")") << HubUpdatePhase::idle()
                                 << "// UPDATE AVAILABLE" << false << QStringList{"UPDATE", "REMIND ME LATER"};
    QTest::newRow("no notes, downloading without a total") << QByteArray() << HubUpdatePhase::downloading(unknown)
                                                           << "// UPDATE AVAILABLE" << false << QStringList{};
    QTest::newRow("installing") << QByteArray() << HubUpdatePhase::of(Kind::installing) << "// UPDATE AVAILABLE"
                                << false << QStringList{};
}

void TestUpdateViews::overlay()
{
    QFETCH(QByteArray, extra);
    QFETCH(HubUpdatePhase, phase);
    QFETCH(QString, kicker);
    QFETCH(bool, notesShown);
    QFETCH(QStringList, buttons);

    auto rig = offered(extra);
    for (const QSize size : {QSize(980, 680), QSize(1600, 1000)}) {
        Window window(rig->checker.get(), size);
        rig->checker->setPhaseForTesting(phase);
        QVERIFY(window.overlay->isVisible());
        // While the overlay is shown the layer must catch input again.
        QVERIFY(!window.layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(window.overlay->geometry(), window.layer->rect());
        QCOMPARE(window.overlay->kickerText(), kicker);
        QCOMPARE(!window.overlay->notesText().isEmpty(), notesShown);
        QCOMPARE(window.overlay->buttonTitles(), buttons);
        // The panel keeps a fixed 520 point width and must fit the window height, so 30 lines of
        // notes fit at 680.
        QCOMPARE(window.overlay->panel()->width(), 520);
        QVERIFY(window.overlay->panel()->height() <= size.height());
        // The file name comes from the data tag with spaces turned into underscores and commas
        // dropped: "mandatory, long notes" gives "overlay-mandatory_long_notes-980x680".
        window.save(QStringLiteral("overlay-%1-%2x%3").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(','))).arg(size.width()).arg(size.height()));
        rig->checker->setPhaseForTesting(HubUpdatePhase::idle());
    }
}

void TestUpdateViews::laterHidesTheBarAndRemindHidesTheOverlay()
{
    auto rig = offered({});
    Window window(rig->checker.get(), QSize(980, 680));
    QVERIFY(window.overlay->isVisible());
    QVERIFY(!window.layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // value(0) gives null when no muted button exists, which the next check catches.
    auto *later = window.overlay->panel()->findChildren<KimbetMutedTextButton *>().value(0);
    QVERIFY(later);
    later->click();
    // Input goes through at once; the overlay fades out.
    QVERIFY(window.layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTRY_VERIFY(!window.overlay->isVisible());
    QVERIFY(window.bar->isVisible());
    // The slot wraps the bar with 16 points on each side, hence 32 in each dimension.
    QCOMPARE(window.slot->size(), window.bar->size() + QSize(32, 32));
    auto *dismiss = window.bar->findChildren<KimbetMutedTextButton *>().value(0);
    QVERIFY(dismiss);
    dismiss->click();
    QVERIFY(!window.bar->isVisible());
    // With the bar gone the slot shrinks back to nothing.
    QCOMPARE(window.slot->size(), QSize(0, 0));
    // Clicking the overlay's muted button stored a reminder; it is removed so other tests still
    // see the overlay.
    platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
}

// The bar slides up from the bottom edge as it fades in and back down as it
// leaves; the overlay fades in and out. Stepped on the animation clock: the
// reading at the start, in the middle and at the end of 0.22 s; under
// reduced motion each ends at once.
void TestUpdateViews::barAndOverlayMotion_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("reduced");
    for (const char *kind : {"bar enters", "bar leaves", "overlay fades in", "overlay fades out"}) {
        QTest::newRow(kind) << QString::fromLatin1(kind) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, reduced motion").arg(QLatin1String(kind)))) << QString::fromLatin1(kind) << true;
    }
}

void TestUpdateViews::barAndOverlayMotion()
{
    QFETCH(QString, kind);
    QFETCH(bool, reduced);
    const QByteArray before = qgetenv("HUB_REDUCE_MOTION");
    // Puts back whatever HUB_REDUCE_MOTION held before, including its absence, whichever way the
    // test ends.
    const auto restore = qScopeGuard([before] {
        if (before.isNull())
            qunsetenv("HUB_REDUCE_MOTION");
        else
            qputenv("HUB_REDUCE_MOTION", before);
    });
    if (reduced)
        qputenv("HUB_REDUCE_MOTION", "1");
    else
        qunsetenv("HUB_REDUCE_MOTION");
    const auto cleanup = qScopeGuard([] { platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter")); });

    // Each motion starts on a fresh clock: the animation timer measures its
    // first step from the clock's zero once nothing else runs.
    std::optional<hubtest::AnimationClock> clockHolder;
    clockHolder.emplace();
    auto rig = offered({});
    const bool bar = kind.startsWith(QLatin1String("bar"));
    const bool enters = kind == QLatin1String("bar enters") || kind == QLatin1String("overlay fades in");
    // For bar motion the overlay is sent away, so only the bar is shown.
    if (bar)
        rig->checker->remindMeLater(); // the overlay out of the way
    std::unique_ptr<Window> window;
    // Forty 10 ms steps, 400 ms in all, carry any motion past its 0.22 s end. The clock is then
    // replaced, so the next motion is measured from zero.
    auto land = [&clockHolder] {
        for (int i = 0; i < 40; ++i) {
            QCoreApplication::processEvents();
            clockHolder->step(10);
        }
        clockHolder.reset();
        clockHolder.emplace();
    };
    // Entering cases build the window already settled, so the bar and overlay animate in rather
    // than land.
    std::function<void()> trigger = [&] { window = std::make_unique<Window>(rig->checker.get(), QSize(980, 680), true); };
    // Leaving cases first build and settle the window, then leave through dismissForSession for
    // the bar or remindMeLater for the overlay.
    if (!enters) {
        trigger();
        land();
        trigger = bar ? std::function<void()>([&] { rig->checker->dismissForSession(); })
                      : std::function<void()>([&] { rig->checker->remindMeLater(); });
    }
    // Reads 0 before any window exists, which is where an entering motion starts.
    auto read = [&] { return !window ? 0.0 : bar ? window->bar->presence() : window->overlay->opacity(); };
    const double from = enters ? 0 : 1;
    const double to = enters ? 1 : 0;
    // The bar's place and opacity move with its presence; the overlay lets
    // input through as soon as it starts to leave.
    auto alongside = [&](double value) {
        if (bar) {
            // At presence v the bar sits (1 - v)(height + margin) below rest. With a bar 80 high,
            // a 16 point margin and v = 0.5, that is 48 points. At 0 its top meets the slot's
            // bottom edge.
            const int rest = window->slot->height() - KimbetUpdateBar::outerMargin - window->bar->height();
            QCOMPARE(window->bar->y(), rest + int(std::lround((1 - value) * (window->bar->height() + KimbetUpdateBar::outerMargin))));
            QCOMPARE(window->bar->contentOpacity(), value);
        } else {
            // The layer lets input through for the whole exit and blocks it for the whole entry,
            // at every reading.
            QCOMPARE(window->layer->testAttribute(Qt::WA_TransparentForMouseEvents), !enters);
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(window->overlay->graphicsEffect());
            QVERIFY(effect);
            if (value < 1.0)
                QCOMPARE(effect->opacity(), value);
        }
    };

    if (window)
        QCOMPARE(read(), from);
    trigger();
    // Under reduced motion one event pass is enough to reach the end value and final visibility.
    if (reduced) {
        QCoreApplication::processEvents();
        QCOMPARE(read(), to);
        QCOMPARE(bar ? window->bar->isVisible() : window->overlay->isVisible(), enters);
        return;
    }
    QCOMPARE(read(), from);
    alongside(from);
    hubtest::AnimationClock &clock = *clockHolder;
    // Steps of 5 ms until the value first leaves its start, so the mid reading below is taken
    // about 110 ms into the motion.
    for (int i = 0; i < 20 && read() == from; ++i) {
        QCoreApplication::processEvents();
        clock.step(5);
    }
    // 110 ms is half of the 0.22 s motion, so the value must lie strictly between 0 and 1.
    clock.step(110);
    const double middle = read();
    QVERIFY2(middle > 0.0 && middle < 1.0, qPrintable(QString::number(middle)));
    alongside(middle);
    QVERIFY(bar ? window->bar->isVisible() : window->overlay->isVisible());
    // 120 ms more ends the motion 10 ms past 0.22 s.
    clock.step(120);
    QCOMPARE(read(), to);
    QCOMPARE(bar ? window->bar->isVisible() : window->overlay->isVisible(), enters);
    // After leaving, the widget is hidden, so its place is checked only after entering.
    if (enters)
        alongside(to);
}

// Progress chunks change the bar and its line, never the panel: the notes
// the reader scrolled stay where they were, the same widgets throughout.
void TestUpdateViews::notesKeepTheirPlaceWhileTheDownloadRuns()
{
    QString longNotes;
    for (int i = 1; i <= 30; ++i)
        longNotes += QStringLiteral("- Change number %1: downloads resume where they stopped.\\n").arg(i);
    // Making the update required keeps UPDATE as the only button, so the idle check at the end has
    // one title to compare.
    auto rig = offered(",\"mac_min_supported_version\":\"0.2.0\",\"release_notes\":\"" + longNotes.toUtf8() + "\"");
    Window window(rig->checker.get(), QSize(980, 680));
    DownloadProgress progress;
    progress.totalBytes = 40'000'000;
    rig->checker->setPhaseForTesting(HubUpdatePhase::downloading(progress));
    QCoreApplication::processEvents();
    // QPointers turn null if the panel or scroll area is deleted, which would show the overlay had
    // rebuilt them.
    QPointer<QWidget> panel = window.overlay->panel();
    QPointer<QScrollArea> notes = panel->findChild<QScrollArea *>();
    QVERIFY(notes);
    QScrollBar *bar = notes->verticalScrollBar();
    QVERIFY2(bar->maximum() > 100, "the notes are long enough to scroll");
    // They scroll under the kit's slim indicator, not the desktop's bar.
    QVERIFY(bar->isVisibleTo(panel));
    // Lists any desktop scroll bars left in the panel; the list must be empty.
    const QStringList native = hubtest::nativeScrollBars(panel);
    QVERIFY2(native.isEmpty(), qPrintable(native.join(u'\n')));
    window.save(QStringLiteral("overlay-notes-long-980x680"));
    bar->setValue(90);
    // Sixty chunks of 500,000 bytes reach 30,000,000 of 40,000,000, the 0.75 fraction checked
    // below.
    for (int chunk = 1; chunk <= 60; ++chunk) {
        progress.downloadedBytes = chunk * 500'000;
        rig->checker->setPhaseForTesting(HubUpdatePhase::downloading(progress));
        QCoreApplication::processEvents();
    }
    QVERIFY2(panel && window.overlay->panel() == panel, "the panel was made again during the download");
    QVERIFY(notes);
    // The scroll position set before the download survives every progress update.
    QCOMPARE(notes->verticalScrollBar()->value(), 90);
    auto *cell = panel->findChild<KimbetProgressCell *>();
    QVERIFY(cell);
    QCOMPARE(*cell->fraction(), 30'000'000.0 / 40'000'000.0);
    // Back to idle, the panel still survives and the notes stay scrolled to 90.
    rig->checker->setPhaseForTesting(HubUpdatePhase::idle());
    QCOMPARE(window.overlay->buttonTitles(), QStringList{QStringLiteral("UPDATE")});
    QVERIFY(panel);
    QCOMPARE(notes->verticalScrollBar()->value(), 90);
}

// The notes keep 4 points between their lines and stay selectable text; the
// words are the record's, markup and all.
void TestUpdateViews::notesAreSpacedAndSelectable()
{
    // The markup and "&" stay as written in the record, and the doubled backslash gives a JSON
    // line break between the two notes.
    const QString notes = QStringLiteral("- Faster downloads <b>not bold</b> & resumes\\n- Second line of the notes, long enough "
                                         "to wrap inside the panel once or twice at its fixed width of five hundred");
    auto rig = offered(",\"release_notes\":\"" + notes.toUtf8() + "\"");
    Window window(rig->checker.get(), QSize(980, 680));
    QCoreApplication::processEvents();
    auto *label = window.overlay->panel()->findChild<QLabel *>(QStringLiteral("updateNotesText"));
    QVERIFY(label);
    QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(window.overlay->notesText().contains(QStringLiteral("<b>not bold</b> & resumes")));
    QVERIFY(window.overlay->notesText().contains(QLatin1Char('\n')));
    // The same words in a plain label: only the spacing differs.
    QLabel plain(window.overlay->notesText());
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(label->font());
    plain.setWordWrap(true);
    const int width = label->width();
    QVERIFY(width > 300);
    const int plainHeight = plain.heightForWidth(width);
    // The line count is the plain height over one line's spacing, rounded.
    const int lines = qRound(plainHeight / QFontMetricsF(label->font()).lineSpacing());
    QVERIFY2(lines >= 3, qPrintable(QString::number(lines)));
    const int spaced = label->heightForWidth(width);
    // 4 points after each line (the rich text engine adds them after the
    // last line too).
    QVERIFY2(spaced - plainHeight >= 4 * (lines - 1) && spaced - plainHeight <= 4 * lines + 1,
             qPrintable(QStringLiteral("%1 lines: plain %2, spaced %3").arg(lines).arg(plainHeight).arg(spaced)));
    window.save(QStringLiteral("overlay-notes-spaced-980x680"));
}

HUB_TEST_WIDGETS_MAIN(TestUpdateViews)
#include "tst_updateviews.moc"
