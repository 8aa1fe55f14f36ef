// The intro overlay over a small stand-in host window: the ending on the
// signed-in content and the landing on a sign-in card, skips by click and
// key, the once-per-process claim, the report line, and frames rendered to
// PNG (<build>/intro/ when CTest runs the test).
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QtTest>

#include <chrono>

#include "HubTestHome.h"
#include "HubTestLog.h"
#include "app/KimbetIntroView.h"
#include "app/KimbetSignInReveal.h"
#include "core/Clock.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

using namespace std::chrono_literals;

// Registers the motion type so it can be a QTest data column in renderFrames_data.
Q_DECLARE_METATYPE(KimbetIntroMotion)

namespace {

// Size of the host window; renderFrames checks that every grabbed image has exactly this size.
const QSize windowSize(980, 680);

// The sign-in card as the host would lay it out: 520 points wide, 40 of
// padding, the 22-point mark slot at its top, then its header texts.
class StandInCard : public QWidget
{
public:
    // Lays out a 520 × 330 card with its 22 × 22 mark slot at (40, 40). These are the numbers
    // signedOutLandsOnTheCardAt388 checks the measured slot against.
    explicit StandInCard(QWidget *parent)
        : QWidget(parent)
    {
        resize(520, 330);
        markSlot = new QWidget(this);
        markSlot->setGeometry(40, 40, 22, 22);
    }

    // Handed to KimbetSignInReveal as the slot whose geometry it measures for the landing.
    QWidget *markSlot;
    // Set by the host only when signed out, so the card can ask whether its own mark must stay
    // hidden.
    KimbetIntroLanding *landing = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), KimbetTheme::bgBase());
        p.setPen(QPen(KimbetTheme::hairline(), 0.5));
        p.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
        // Leaves the card's mark out while the reveal says the flying mark is headed there; the
        // view tests expect it hidden during a full landing and drawn again after.
        if (!KimbetSignInReveal::hidesCardMark(landing))
            p.fillPath(KimbetMarkShape::path(QRectF(markSlot->geometry())), KimbetTheme::brand());
        // Text starts 8 points below the bottom of the slot (40 + 22).
        double y = 40 + 22 + 8;
        // Draws one line at the current height, then moves down by that font's line height plus
        // the given gap.
        auto line = [&](const QString &text, const QFont &font, const QColor &colour, double after) {
            kimbetpaint::drawLine(p, font, colour, text, QPointF(40, y));
            y += kimbetpaint::lineHeight(font) + after;
        };
        line("// SIGN IN", KimbetTheme::mono(10, 0.8), KimbetTheme::brand(), 8);
        line("KIMBET HUB", KimbetTheme::mono(22, -1.1), KimbetTheme::textWhite(), 8);
        // A 34 × 1 rule under the title, followed by 13 points of space.
        p.fillRect(QRectF(40, y, 34, 1), KimbetTheme::textMid());
        y += 1 + 8 + 4;
        line("Manage your products, licenses, downloads, and updates", KimbetTheme::mono(12), KimbetTheme::textMid(), 24);
        p.setPen(QPen(KimbetTheme::strokeSoft(), 1));
        // The half-point offsets put the 1-point outline on whole pixels.
        p.drawRect(QRectF(40.5, y + 0.5, 439, 40));
        kimbetpaint::drawLine(p, KimbetTheme::mono(12), KimbetTheme::textLow(), "you@example.com", QPointF(54, y + 12));
    }
};

// The signed-in content: a top bar and a few rows.
class StandInShell : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Paints a 52-point top bar and six 52-point rows spaced 64 apart, starting at y = 84. So at
    // the corner sample (5, 600) only the panel colour shows.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), KimbetTheme::bgPanel());
        p.fillRect(QRect(0, 0, width(), 52), KimbetTheme::bgBase());
        kimbetpaint::drawLine(p, KimbetTheme::mono(12, 1.2), KimbetTheme::textHi(), "LIBRARY   STORE   SAMPLES",
                              QPointF(32, 18));
        for (int i = 0; i < 6; ++i) {
            const QRect row(32, 84 + i * 64, width() - 64, 52);
            p.fillRect(row, KimbetTheme::bgInset());
            kimbetpaint::drawLine(p, KimbetTheme::mono(12), KimbetTheme::textMid(),
                                  QStringLiteral("PRODUCT %1").arg(i + 1), QPointF(row.left() + 16, row.top() + 18));
        }
    }
};

// The host window: its content (declared as the landing's space), the intro
// overlay above it when the gate lets it play, and, signed out, the card
// wrapped in the reveal.
class StandInHost : public QWidget
{
public:
    // Builds the content, declares it as the landing's space (so the card slot is measured in its
    // coordinates), adds a button, and when signed out adds the centred card and wraps it in the
    // reveal. Nothing starts until the first show.
    StandInHost(Clock &time, bool signedIn, KimbetIntroMotion motion = KimbetIntroMotion::Full)
        : m_time(time)
        , m_signedIn(signedIn)
        , m_motion(motion)
    {
        resize(windowSize);
        landing = new KimbetIntroLanding(time, this);
        // Signed in, the content paints the shell. Signed out, it is a plain widget filled with
        // the palette colour set below.
        content = signedIn ? static_cast<QWidget *>(new StandInShell(this)) : new QWidget(this);
        content->setGeometry(rect());
        content->setAutoFillBackground(true);
        QPalette pal = content->palette();
        pal.setColor(QPalette::Window, QColor(0x1a, 0x1c, 0x20));
        content->setPalette(pal);
        KimbetIntroView::declareSpace(content);
        // Its clicked signal shows whether a click got past the overlay.
        button = new QPushButton("CONTENT", content);
        button->setGeometry(16, windowSize.height() - 48, 120, 32);
        if (!signedIn) {
            card = new StandInCard(content);
            // Centres the card: (980 - 520) / 2 = 230 and (680 - 330) / 2 = 175.
            card->move((windowSize.width() - card->width()) / 2, (windowSize.height() - card->height()) / 2);
            card->landing = landing;
            reveal = new KimbetSignInReveal(card, landing, card->markSlot);
        }
    }

    KimbetIntroLanding *landing;
    QWidget *content;
    QPushButton *button;
    StandInCard *card = nullptr;
    KimbetSignInReveal *reveal = nullptr;
    // A QPointer clears itself when the view deletes itself after finishing, which is how the
    // tests wait for the overlay to go.
    QPointer<KimbetIntroView> intro;
    // The gate's answer at the first show; false means no intro, no priming and a card shown as
    // is.
    bool claimed = false;

protected:
    // Keeps the content, and through it the overlay's parent, covering the whole window.
    void resizeEvent(QResizeEvent *) override { content->setGeometry(rect()); }

    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // Later shows neither claim again nor create a second overlay.
        if (m_appeared)
            return;
        m_appeared = true;
        claimed = KimbetIntroGate::claim();
        if (!claimed)
            return;
        // The landing is primed before the view is created, so the view finds a running landing
        // with its destination and motion set.
        landing->prime(m_signedIn ? KimbetIntroLanding::Destination::Shell : KimbetIntroLanding::Destination::SignIn,
                       m_motion);
        intro = new KimbetIntroView(m_time, landing, content);
        // The overlay deletes itself once finished, which clears `intro`.
        QObject::connect(intro, &KimbetIntroView::finished, intro, &QObject::deleteLater);
        intro->show();
        // Raised above the button and the card so it receives input first.
        intro->raise();
    }

private:
    Clock &m_time;
    bool m_signedIn;
    KimbetIntroMotion m_motion;
    bool m_appeared = false;
};

// Keeps only the log lines the intro wrote, which all start with "[Intro] ".
QStringList introLines()
{
    QStringList out;
    for (const QString &line : hubtest::logLines()) {
        if (line.startsWith(QLatin1String("[Intro] ")))
            out.append(line);
    }
    return out;
}

// Compares red, green and blue each within the tolerance and ignores alpha.
bool nearColour(QRgb got, const QColor &want, int tolerance = 6)
{
    return qAbs(qRed(got) - want.red()) <= tolerance && qAbs(qGreen(got) - want.green()) <= tolerance
           && qAbs(qBlue(got) - want.blue()) <= tolerance;
}

// Advances virtual time to `seconds` after the intro's start.
void advanceTo(TestClock &time, const KimbetIntroClock *clock, double seconds)
{
    // The current offset from the intro's start. It needs a started clock, because startedAt is
    // dereferenced.
    const double now = clock->now() - *clock->startedAt();
    // Rounds to whole milliseconds and never moves back: from 0.5 s, a target of 0.55 s advances
    // by 50 ms, and a target already passed advances by nothing.
    const auto by = std::chrono::milliseconds(qRound64((seconds - now) * 1000.0));
    if (by > 0ms)
        time.advance(by);
}

// The shape of a report line: whole-number counts and percent, one decimal for fps and worst
// frame, three decimals for seconds, and two for the worst frame's time.
const QRegularExpression reportPattern(
    QStringLiteral("^\\[Intro\\] frames=\\d+/\\d+ \\(\\d+%\\) fps=\\d+\\.\\d display=\\d+Hz seconds=\\d+\\.\\d{3} "
                   "longFrames=\\d+ dropped=\\d+ worstFrame=\\d+\\.\\dms@\\d+\\.\\d\\ds evaluations=\\d+$"));

} // namespace

class TestKimbetIntroView : public QObject
{
    Q_OBJECT

private:
    // A host whose intro has just been shown and whose probe is attached.
    std::unique_ptr<StandInHost> showHost(Clock &time, bool signedIn, KimbetIntroMotion motion = KimbetIntroMotion::Full)
    {
        // Clears the once-per-process claim so each test's host gets its own intro.
        KimbetIntroGate::resetForTesting();
        auto host = std::make_unique<StandInHost>(time, signedIn, motion);
        host->show();
        QCoreApplication::processEvents(); // the probe attaches from the event loop
        return host;
    }

private slots:
    void initTestCase()
    {
        // The suite keeps the intro off; these tests switch it on for themselves.
        QVERIFY(!KimbetIntroGate::isEnabled());
        // Left on for every test in this object; the variable is not restored afterwards.
        qputenv("HUB_INTRO", "on");
        QVERIFY(KimbetIntroGate::isEnabled());
    }

    // Each test counts only the intro lines it caused.
    void init() { hubtest::clearLog(); }

    // The shell is not a landing, so the run ends at 3.58 s. The view must notice the end within
    // 0.05 s, emit finished and reported once, end the landing, stop monitoring, detach the probe,
    // and write one line equal to the report's summary.
    void signedInFadesOverTheContentAt358()
    {
        TestClock time;
        auto host = showHost(time, true);
        QVERIFY(host->intro);
        KimbetIntroClock *clock = host->landing->clock();
        QVERIFY(clock->startedAt());
        QVERIFY(!clock->lands());
        QVERIFY(host->intro->isMonitoring());
        // The widget host gives the probe paint events as its source.
        QCOMPARE(clock->probe()->source(), KimbetIntroFrameProbe::Source::Paint);
        QSignalSpy finished(host->intro.data(), &KimbetIntroView::finished);
        QSignalSpy reported(host->intro.data(), &KimbetIntroView::reported);

        advanceTo(time, clock, 3.57);
        QCOMPARE(finished.count(), 0);
        QVERIFY(host->landing->isRunning());
        advanceTo(time, clock, 3.63); // noticed within 0.05 s
        QCOMPARE(finished.count(), 1);
        QCOMPARE(reported.count(), 1);
        QVERIFY(!host->landing->isRunning());
        QVERIFY(!host->intro->isMonitoring());
        QVERIFY(!clock->probe()->isAttached());

        const QStringList lines = introLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(reportPattern.match(lines.first()).hasMatch(), qPrintable(lines.first()));
        QCOMPARE(lines.first(), reported.first().first().value<KimbetIntroFrameReport>().summary());

        // The host removes the overlay; nothing more is written.
        QTRY_VERIFY(!host->intro);
        time.advance(5s);
        QCOMPARE(introLines().size(), 1);
    }

    // Signed out, the intro lands on the card and ends at 3.88 s. Both rects are measured, and the
    // reveal keeps the card hidden and 18 points low until it fades it in with the landing.
    void signedOutLandsOnTheCardAt388()
    {
        TestClock time;
        auto host = showHost(time, false);
        KimbetIntroLanding *landing = host->landing;
        KimbetIntroClock *clock = landing->clock();
        QVERIFY(clock->lands());
        QSignalSpy finished(host->intro.data(), &KimbetIntroView::finished);

        // Both slots measured in the host's content space.
        QVERIFY(landing->markRect());
        QVERIFY(landing->cardSlotRect());
        // The slot rect is the card's position in content coordinates plus its (40, 40) offset, at
        // 22 × 22.
        QCOMPARE(*landing->cardSlotRect(), QRectF(host->card->geometry().topLeft() + QPointF(40, 40), QSizeF(22, 22)));
        QCOMPARE(landing->markRect()->size(), QSizeF(96, 96));
        // The 96-point mark is centred across the 980-wide window, at x = 490.
        QCOMPARE(landing->markRect()->center().x(), windowSize.width() / 2.0);

        // The card waits under the curtain, its own mark hidden.
        QVERIFY(host->reveal->isActive());
        QVERIFY(KimbetSignInReveal::hidesCardMark(landing));
        QCOMPARE(host->reveal->opacity(), 0.0);
        QCOMPARE(host->reveal->rise(), 18.0);
        QVERIFY(host->card->graphicsEffect());

        // Halfway through the landing, the stage moves the mark half the vector between the two
        // centres. Its scale is halfway from 1 to 22/96: 1 + 0.5 × (0.229 - 1) ≈ 0.615.
        advanceTo(time, clock, 3.505);
        QCOMPARE(host->reveal->opacity(), 0.5);
        QCOMPARE(host->reveal->rise(), 9.0);
        const KimbetIntroStage half(host->intro->currentFrame(), landing);
        QVERIFY(half.canFly());
        QCOMPARE(half.travelOffset(), 0.5 * (landing->cardSlotRect()->center() - landing->markRect()->center()));
        QCOMPARE(half.travelScale(), 1.0 + 0.5 * (22.0 / 96.0 - 1.0));

        // At the end the mark sits on the card's slot at the slot's size.
        advanceTo(time, clock, 3.87);
        const KimbetIntroStage landed(KimbetIntroTimeline::frame(3.88, std::nullopt, KimbetIntroMotion::Full, true),
                                     landing);
        QCOMPARE(landing->markRect()->center() + landed.travelOffset(), landing->cardSlotRect()->center());
        QCOMPARE(96.0 * landed.travelScale(), 22.0);
        QCOMPARE(finished.count(), 0);

        // At 3.93 s, within 0.05 s of the end, the reveal is done: the card is fully visible, no
        // longer lowered, has no graphics effect, and draws its own mark.
        advanceTo(time, clock, 3.93);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!landing->isRunning());
        // The card is itself again and shows its own mark.
        QVERIFY(!host->reveal->isActive());
        QVERIFY(!KimbetSignInReveal::hidesCardMark(landing));
        QCOMPARE(host->reveal->opacity(), 1.0);
        QCOMPARE(host->reveal->rise(), 0.0);
        QVERIFY(!host->card->graphicsEffect());
        QCOMPARE(introLines().size(), 1);
    }

    // Without a usable slot rect (none, or zero width), or with the shell as destination, the
    // stage cannot fly. It keeps scale 1 and no offset and only fades the lockup.
    void unmeasuredSlotFadesInPlace()
    {
        TestClock time;
        KimbetIntroLanding landing(time);
        landing.prime(KimbetIntroLanding::Destination::SignIn, KimbetIntroMotion::Full);
        landing.reportMarkRect(QRectF(442, 260, 96, 96));
        const KimbetIntroFrame frame = KimbetIntroTimeline::frame(3.505, std::nullopt, KimbetIntroMotion::Full, true);
        const KimbetIntroStage stage(frame, &landing);
        QVERIFY(!stage.canFly());
        QCOMPARE(stage.travelScale(), 1.0);
        QCOMPARE(stage.travelOffset(), QPointF());
        QCOMPARE(stage.lockupOpacity(), 0.5);

        landing.reportCardSlotRect(QRectF(10, 10, 0, 22)); // no width: still no flight
        QVERIFY(!KimbetIntroStage(frame, &landing).canFly());

        // Landing on the shell never flies.
        KimbetIntroLanding shell(time);
        shell.prime(KimbetIntroLanding::Destination::Shell, KimbetIntroMotion::Full);
        shell.reportMarkRect(QRectF(442, 260, 96, 96));
        shell.reportCardSlotRect(QRectF(10, 10, 22, 22));
        QVERIFY(!KimbetIntroStage(frame, &shell).canFly());
    }

    // Reduced motion never hides the card's mark and moves nothing: at 3.505 s the card is half
    // visible with no rise, and the stage has no offset or scale.
    void reducedMotionMovesNothing()
    {
        TestClock time;
        auto host = showHost(time, false, KimbetIntroMotion::Reduced);
        KimbetIntroClock *clock = host->landing->clock();
        QCOMPARE(clock->motion(), KimbetIntroMotion::Reduced);
        QVERIFY(!KimbetSignInReveal::hidesCardMark(host->landing));
        advanceTo(time, clock, 3.505);
        QCOMPARE(host->reveal->opacity(), 0.5);
        QCOMPARE(host->reveal->rise(), 0.0);
        const KimbetIntroStage stage(host->intro->currentFrame(), host->landing);
        QCOMPARE(stage.travelOffset(), QPointF());
        QCOMPARE(stage.travelScale(), 1.0);
        QCOMPARE(stage.lockupOpacity(), 0.5);
    }

    void skipRules_data()
    {
        // Each row sends clicks either through the window handle at the button's centre or
        // straight to the button. The overlay must catch both.
        QTest::addColumn<bool>("throughWindow");
        QTest::newRow("clicks through the window") << true;
        QTest::newRow("clicks on a widget") << false;
    }

    void skipRules()
    {
        QFETCH(bool, throughWindow);
        TestClock time;
        auto host = showHost(time, true);
        KimbetIntroClock *clock = host->landing->clock();
        QSignalSpy contentClicks(host->button, &QPushButton::clicked);
        QSignalSpy finished(host->intro.data(), &KimbetIntroView::finished);
        auto click = [&](Qt::MouseButton button) {
            if (throughWindow) {
                QTest::mouseClick(host->windowHandle(), button, {}, host->button->geometry().center());
            } else {
                QTest::mouseClick(host->button, button);
            }
        };

        // At 0.1 s, before the 0.2 s threshold, the click is swallowed but does nothing.
        advanceTo(time, clock, 0.1);
        click(Qt::LeftButton); // too early: consumed, nothing logged
        QVERIFY(!clock->skippedAt());
        QVERIFY(introLines().isEmpty());
        QCOMPARE(contentClicks.count(), 0);

        advanceTo(time, clock, 0.5);
        click(Qt::LeftButton);
        // The skip line names the input's event codes as the view writes them.
        QCOMPARE(introLines(), QStringList{"[Intro] skipped by input: event type 1"});
        QCOMPARE(*clock->skipElapsed(), 0.5);
        // The skip at 0.5 s leaves 0.15 s, so the end moves to 0.65 s.
        QCOMPARE(clock->remaining(clock->now()), 0.15);

        advanceTo(time, clock, 0.55);
        // During the fade a second click is still swallowed, but it is refused and not logged.
        click(Qt::RightButton); // a second skip: consumed, refused, not logged
        QCOMPARE(introLines().size(), 1);
        QCOMPARE(contentClicks.count(), 0);

        advanceTo(time, clock, 0.64);
        QCOMPARE(finished.count(), 0);
        // 0.70 s is 0.05 s after the moved end, so the report has been written as the second line.
        advanceTo(time, clock, 0.70); // 0.15 s after the skip, noticed within 0.05 s
        QCOMPARE(finished.count(), 1);
        QCOMPARE(introLines().size(), 2);
        QVERIFY(introLines().at(1).startsWith("[Intro] frames="));

        // Over: clicks reach the content again.
        QTRY_VERIFY(!host->intro);
        // With the overlay gone, a click reaches the button again.
        QTest::mouseClick(host->button, Qt::LeftButton);
        QCOMPARE(contentClicks.count(), 1);
    }

    void otherButtonsAndKeys_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("line");
        QTest::newRow("right click") << "right" << "[Intro] skipped by input: event type 3";
        QTest::newRow("middle click") << "middle" << "[Intro] skipped by input: event type 25";
        QTest::newRow("escape") << "escape" << "[Intro] skipped by input: event type 10 keyCode 9";
    }

    // At 1.0 s each kind of input skips once and writes exactly its row's line; the key press is
    // sent to a content widget, and the overlay still sees it.
    void otherButtonsAndKeys()
    {
        QFETCH(QString, input);
        QFETCH(QString, line);
        TestClock time;
        auto host = showHost(time, false);
        advanceTo(time, host->landing->clock(), 1.0);
        if (input == "right") {
            QTest::mouseClick(host->windowHandle(), Qt::RightButton, {}, QPoint(500, 300));
        } else if (input == "middle") {
            QTest::mouseClick(host->windowHandle(), Qt::MiddleButton, {}, QPoint(500, 300));
        } else {
            // X11's key code of Escape, as a real key press carries it.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0xff1b, 0);
            QCoreApplication::sendEvent(host->button, &press);
        }
        QCOMPARE(introLines(), QStringList{line});
    }

    void ctrlKeysReachTheApplication()
    {
        TestClock time;
        auto host = showHost(time, true);
        // Shortcuts need the window to be active, so the test waits for that before pressing keys.
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        host->button->setFocus();
        int quits = 0;
        int escapes = 0;
        auto *quit = new QShortcut(QKeySequence("Ctrl+Q"), host.get());
        QObject::connect(quit, &QShortcut::activated, [&] { ++quits; });
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), host.get());
        QObject::connect(escape, &QShortcut::activated, [&] { ++escapes; });
        KimbetIntroClock *clock = host->landing->clock();

        // At 0.5 s a skip would be allowed, so the Ctrl+Q that gets through shows that Ctrl keys
        // are left to the application.
        advanceTo(time, clock, 0.5);
        QTest::keyClick(host->button, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits, 1);
        QVERIFY(!clock->skippedAt());
        QVERIFY(introLines().isEmpty());

        // A key without Ctrl is the intro's: it skips and no shortcut fires.
        QTest::keyClick(host->button, Qt::Key_Escape);
        QCOMPARE(escapes, 0);
        QVERIFY(clock->skippedAt());
        QCOMPARE(introLines().size(), 1);
        QVERIFY(introLines().first().startsWith("[Intro] skipped by input: event type 10 keyCode "));

        // After the intro the shortcut works again.
        advanceTo(time, clock, 1.0);
        QTRY_VERIFY(!host->intro);
        QTest::keyClick(host->button, Qt::Key_Escape);
        QCOMPARE(escapes, 1);
    }

    // Deleting the overlay mid-run gives no finished signal and no report. The landing stays
    // running but the probe detaches, and the input monitor goes too, so clicks reach the button.
    void removedEarlyWritesNoReport()
    {
        TestClock time;
        auto host = showHost(time, false);
        QSignalSpy finished(host->intro.data(), &KimbetIntroView::finished);
        advanceTo(time, host->landing->clock(), 1.0);
        delete host->intro.data();
        time.advance(5s);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        QVERIFY(introLines().isEmpty());
        QVERIFY(host->landing->isRunning());
        QVERIFY(!host->landing->clock()->probe()->isAttached());
        // The monitor went with the overlay.
        QSignalSpy clicks(host->button, &QPushButton::clicked);
        QTest::mouseClick(host->button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }

    void hiddenAndShownAgainReportsOnce()
    {
        TestClock time;
        auto host = showHost(time, true);
        // Stops the self-delete so the test can hide and show the view after it finishes; the view
        // is deleted by hand at the end.
        KimbetIntroView *intro = host->intro;
        QObject::disconnect(intro, &KimbetIntroView::finished, intro, &QObject::deleteLater);
        QSignalSpy finished(intro, &KimbetIntroView::finished);
        KimbetIntroClock *clock = host->landing->clock();

        advanceTo(time, clock, 1.0);
        // While hidden it stops watching. On showing again the start is kept (now equals start +
        // 2.0), so the run still ends at 3.58 s.
        intro->hide(); // the watch stops, the clock keeps its start
        advanceTo(time, clock, 2.0);
        QCOMPARE(finished.count(), 0);
        intro->show();
        QCOMPARE(*clock->startedAt() + 2.0, clock->now());
        advanceTo(time, clock, 3.6);
        QCOMPARE(finished.count(), 1);
        // Hiding and showing after the end neither finishes again nor writes a second line.
        intro->hide();
        intro->show();
        time.advance(1s);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(introLines().size(), 1);
        delete intro;
    }

    void overlayWithoutLanding()
    {
        TestClock time;
        QWidget host;
        host.resize(windowSize);
        // With no landing, the view covers its parent and follows its size. It runs full motion
        // without landing and finishes once 3.58 s plus the 0.05 s noticing time has passed.
        KimbetIntroView intro(time, nullptr, &host);
        QSignalSpy finished(&intro, &KimbetIntroView::finished);
        host.show();
        QCOMPARE(intro.geometry(), host.rect());
        QVERIFY(!intro.clock()->lands());
        QCOMPARE(intro.clock()->motion(), KimbetIntroMotion::Full);
        host.resize(1200, 800);
        QCOMPARE(intro.size(), QSize(1200, 800));
        time.advance(3580ms + 50ms);
        QCOMPARE(finished.count(), 1);
    }

    // The first host claims and plays. After it is destroyed, a second host gets no claim, so its
    // card is shown at once with no effect and with its own mark.
    void oncePerProcess()
    {
        TestClock time;
        KimbetIntroGate::resetForTesting();
        {
            StandInHost first(time, false);
            first.show();
            QVERIFY(first.claimed);
            QVERIFY(first.intro);
        }
        // The window closed and opened again: straight to the content.
        StandInHost second(time, false);
        second.show();
        QVERIFY(!second.claimed);
        QVERIFY(!second.intro);
        QVERIFY(!second.reveal->isActive());
        QCOMPARE(second.reveal->opacity(), 1.0);
        QVERIFY(!second.card->graphicsEffect());
        QVERIFY(!KimbetSignInReveal::hidesCardMark(second.landing));
    }

    void renderFrames_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<KimbetIntroMotion>("motion");
        QTest::addColumn<QList<double>>("times");
        // Times sit on the timeline's turning points, such as the trace end at 1.75 s, the start
        // of the fade at 3.13 s and the ends at 3.58 s and 3.88 s.
        QTest::newRow("shell") << true << KimbetIntroMotion::Full
                               << QList<double>{0.1, 0.9, 1.75, 2.1, 2.6, 3.0, 3.3, 3.45, 3.58};
        QTest::newRow("signin") << false << KimbetIntroMotion::Full
                                << QList<double>{0.1, 0.9, 2.1, 3.0, 3.3, 3.5, 3.7, 3.87, 3.88};
        QTest::newRow("signin-reduced") << false << KimbetIntroMotion::Reduced << QList<double>{1.0, 2.6, 3.5, 3.88};
    }

    void renderFrames()
    {
        QFETCH(bool, signedIn);
        QFETCH(KimbetIntroMotion, motion);
        QFETCH(QList<double>, times);
        TestClock time;
        auto host = showHost(time, signedIn, motion);
        KimbetIntroClock *clock = host->landing->clock();
        const QString folder = hubtest::artifactFolder(QStringLiteral("intro"));
        const QString ending = QString::fromUtf8(QTest::currentDataTag());
        // A point clear of the card, the button and the shell's rows, so it shows only the curtain
        // or the background.
        const QPoint corner(5, 600);

        for (double t : times) {
            advanceTo(time, clock, t);
            QCoreApplication::processEvents();
            const QImage image = host->grab().toImage();
            QCOMPARE(image.size(), windowSize);
            // Files are named by data tag and time to two decimals, for example
            // intro-shell-0.90.png.
            const QString name = QStringLiteral("%1/intro-%2-%3.png").arg(folder, ending).arg(t, 0, 'f', 2);
            QVERIFY(image.save(name));

            // Up to 3.13 s the curtain is fully opaque, so the corner must be its colour.
            if (t < 3.13) {
                // The curtain covers the window.
                QVERIFY2(nearColour(image.pixel(corner), KimbetTheme::bgBase()), qPrintable(name));
            }
            if (t >= 1.75 && t <= 3.0) {
                // The mark is drawn in the middle of the lockup.
                const QRectF slot = *host->landing->markRect();
                bool brand = false;
                for (int x = int(slot.left()); x < slot.right() && !brand; ++x) {
                    for (int y = int(slot.top()); y < slot.bottom() && !brand; ++y)
                        brand = !nearColour(image.pixel(x, y), KimbetTheme::bgBase(), 24)
                                && qBlue(image.pixel(x, y)) > qRed(image.pixel(x, y)) + 30;
                }
                QVERIFY2(brand, qPrintable(name));
            }
            if (signedIn && t >= 3.58) {
                // Over: the content shows, the curtain is gone.
                QVERIFY2(!nearColour(image.pixel(corner), KimbetTheme::bgBase()), qPrintable(name));
            }
            // From 3.87 s on, some pixel within 4 points of the slot's centre must match the brand
            // colour within a tolerance of 40.
            if (!signedIn && t >= 3.87) {
                // The flown mark (or, after the end, the card's own) fills the slot.
                const QPoint slotCentre = host->landing->cardSlotRect()->center().toPoint();
                bool brand = false;
                for (int dx = -4; dx <= 4 && !brand; ++dx) {
                    for (int dy = -4; dy <= 4 && !brand; ++dy)
                        brand = nearColour(image.pixel(slotCentre + QPoint(dx, dy)), KimbetTheme::brand(), 40);
                }
                QVERIFY2(brand, qPrintable(name));
            }
        }
    }

    // One intro in real time, as a person would see it; prints its report
    // line so runs on different platforms can be compared.
    void realTimeRun()
    {
        // Runs on the real system clock with the claim cleared. It waits up to 8 s for the report,
        // which must cover between 3 and 4 seconds, have at least one frame and no fewer
        // evaluations than frames, and be the only intro line.
        SystemClock time;
        KimbetIntroGate::resetForTesting();
        StandInHost host(time, false);
        host.show();
        QVERIFY(host.intro);
        QSignalSpy reported(host.intro.data(), &KimbetIntroView::reported);
        QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 1, 8000);
        const auto report = reported.first().first().value<KimbetIntroFrameReport>();
        qInfo("%s (platform %s)", qPrintable(report.summary()), qPrintable(QGuiApplication::platformName()));
        QVERIFY(report.frames > 0);
        QVERIFY(report.evaluations >= report.frames);
        QVERIFY(report.seconds > 3.0 && report.seconds < 4.0);
        QCOMPARE(introLines(), QStringList{report.summary()});
        QVERIFY(!host.landing->isRunning());
    }
};

// Entry point from HubTestHome.h; the tests here need a widgets application because the host and
// overlay are widgets.
HUB_TEST_WIDGETS_MAIN(TestKimbetIntroView)
#include "tst_kimbetintroview.moc"
