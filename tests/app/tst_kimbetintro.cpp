// The intro's logic without views: timeline values, the gate's switches and
// claim, the clock's skip and remaining time on virtual time, and the frame
// probe with its report line.
#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

#include <chrono>
#include <optional>

#include "HubTestHome.h"
#include "ui/KimbetIntro.h"
#include "ui/KimbetIntroFrameProbe.h"
#include "core/Cancellation.h"
#include "core/Clock.h"
#include "platform/UserDefaults.h"

using namespace std::chrono_literals;

// Registers the three types with Qt's meta-type system so they can serve as QTest data columns and
// be fetched with QFETCH in the data-driven tests below.
Q_DECLARE_METATYPE(KimbetIntroMotion)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Tolerance for the range sweep, so a value a rounding error past 0, 1, 6 or 18 still counts as
// inside its range.
constexpr double eps = 1e-9;

// A window that announces presented frames the way OpenGL and Quick windows do.
class PresentingWindow : public QWindow
{
    Q_OBJECT
signals:
    // Emitted by hand in the tests; moc generates its body.
    void frameSwapped();
};

// A clock whose wall time a test can set anywhere, as a user or the time
// service may during the intro, while its monotonic time runs on.
class SettableWallClock final : public Clock
{
public:
    // Fixed starting wall time; tests move it by whole hours to show the intro clock does not
    // follow it.
    QDateTime wall = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Advanced only by the test; the intro clock's remaining time follows this value and ignores
    // `wall`.
    std::chrono::milliseconds monotonic{0};

    QDateTime now() const override { return wall; }
    std::chrono::milliseconds elapsed() const override { return monotonic; }
    // Returns at once with success, so nothing here waits on real time.
    QCoro::Task<bool> sleep(std::chrono::milliseconds, const CancellationToken * = nullptr) override { co_return true; }
};

} // namespace

// Tests the intro's pure logic (timeline, gate, clock, landing state, frame timer and probe)
// without building any overlay view.
class TestKimbetIntro : public QObject
{
    Q_OBJECT

private slots:
    // ---- Timeline ----

    void timelineValues_data()
    {
        // Each row names a moment `t` in seconds, an optional skip moment, the motion, whether the
        // intro lands on the card, and a map holding only the fields that row checks; fields left
        // out of the map are not checked.
        QTest::addColumn<double>("t");
        QTest::addColumn<std::optional<double>>("skippedAt");
        QTest::addColumn<KimbetIntroMotion>("motion");
        QTest::addColumn<bool>("lands");
        QTest::addColumn<QVariantMap>("expected");

        const auto full = KimbetIntroMotion::Full;
        const auto reduced = KimbetIntroMotion::Reduced;
        const std::optional<double> none;

        QTest::newRow("start: curtain up, nothing drawn")
            << 0.0 << none << full << true
            << QVariantMap{{"markTrim", 0.0}, {"strokeOpacity", 0.0}, {"fillOpacity", 0.0}, {"curtainOpacity", 1.0},
                           {"wordmarkOpacity", 0.0}, {"wordmarkRise", 6.0}, {"cardReveal", 0.0}, {"cardRise", 18.0},
                           {"isFinished", false}};
        // Tracing starts at 0.15 s, so markTrim is still 0 here and the stroke has not appeared.
        QTest::newRow("0.15 s: tracing begins with nothing drawn")
            << 0.15 << none << full << true << QVariantMap{{"markTrim", 0.0}, {"strokeOpacity", 0.0}};
        // Halfway between the trace's start at 0.15 s and its end at 1.75 s: (0.15 + 1.75) / 2 =
        // 0.95 gives markTrim 0.5.
        QTest::newRow("half way through the trace")
            << 0.95 << none << full << true
            << QVariantMap{{"markTrim", 0.5}, {"strokeOpacity", 1.0}, {"fillOpacity", 0.0}};
        QTest::newRow("outline traced")
            << 1.75 << none << full << true << QVariantMap{{"markTrim", 1.0}, {"strokeOpacity", 1.0}, {"fillOpacity", 0.0}};
        // The fill runs from 1.75 s to 2.40 s; its midpoint 2.075 s gives fill 0.5, while the
        // stroke fades out by the same amount to 0.5.
        QTest::newRow("outline half filled")
            << 2.075 << none << full << true << QVariantMap{{"fillOpacity", 0.5}, {"strokeOpacity", 0.5}};
        // At the end of the fill the text line has not started: it is still invisible and 6 points
        // low.
        QTest::newRow("filled")
            << 2.40 << none << full << true
            << QVariantMap{{"fillOpacity", 1.0}, {"strokeOpacity", 0.0}, {"wordmarkOpacity", 0.0}, {"wordmarkRise", 6.0}};
        // By 2.85 s the text line is fully visible and has risen from 6 to 0, while the curtain is
        // still fully up and nothing has moved yet.
        QTest::newRow("text line risen")
            << 2.85 << none << full << true
            << QVariantMap{{"wordmarkOpacity", 1.0}, {"wordmarkRise", 0.0}, {"curtainOpacity", 1.0}, {"travel", 0.0}};
        // The landing runs from 3.13 s to 3.88 s, and its midpoint 3.505 s gives travel, curtain
        // fade and card reveal 0.5. The card rise goes from 18 to 9. The text line is already gone
        // while the mark itself stays fully opaque.
        QTest::newRow("landing half way")
            << 3.505 << none << full << true
            << QVariantMap{{"travel", 0.5}, {"curtainOpacity", 0.5}, {"lockupOpacity", 1.0}, {"cardReveal", 0.5},
                           {"cardRise", 9.0}, {"wordmarkOpacity", 0.0}, {"isFinished", false}};
        // Checks the end boundary: 3.87 s is still running and 3.88 s is finished, so the end is
        // inclusive.
        QTest::newRow("landing: 3.87 s not yet over")
            << 3.87 << none << full << true << QVariantMap{{"isFinished", false}};
        QTest::newRow("landed at 3.88 s")
            << 3.88 << none << full << true
            << QVariantMap{{"travel", 1.0}, {"cardReveal", 1.0}, {"curtainOpacity", 0.0}, {"cardRise", 0.0},
                           {"isFinished", true}};
        // Without a landing the lockup fades with the curtain over 3.13 s to 3.58 s, and nothing
        // travels. The midpoint is at 3.355 s and the end at 3.58 s.
        QTest::newRow("no landing: still up at 3.13 s")
            << 3.13 << none << full << false << QVariantMap{{"curtainOpacity", 1.0}, {"lockupOpacity", 1.0}};
        QTest::newRow("no landing: half faded")
            << 3.355 << none << full << false
            << QVariantMap{{"curtainOpacity", 0.5}, {"lockupOpacity", 0.5}, {"travel", 0.0}, {"cardReveal", 0.0},
                           {"wordmarkOpacity", 1.0}, {"isFinished", false}};
        QTest::newRow("no landing: over at 3.58 s")
            << 3.58 << none << full << false
            << QVariantMap{{"curtainOpacity", 0.0}, {"lockupOpacity", 0.0}, {"isFinished", true}};
        // A skip starts a quick 0.15 s fade from its own moment: 1.0 s skip, halfway at 1.075 s,
        // over at 1.15 s. The card reveal is forced to run from 0 to 1 over that fade, and travel
        // stays at 0.
        QTest::newRow("skip at 1.0 s, landing: at the skip")
            << 1.0 << std::optional<double>(1.0) << full << true
            << QVariantMap{{"travel", 0.0}, {"cardReveal", 0.0}, {"curtainOpacity", 1.0}, {"isFinished", false}};
        QTest::newRow("skip at 1.0 s, landing: half way through the quick fade")
            << 1.075 << std::optional<double>(1.0) << full << true
            << QVariantMap{{"travel", 0.0}, {"cardReveal", 0.5}, {"curtainOpacity", 0.5}, {"lockupOpacity", 0.5},
                           {"cardRise", 9.0}};
        QTest::newRow("skip at 1.0 s, landing: over at 1.15 s")
            << 1.15 << std::optional<double>(1.0) << full << true
            << QVariantMap{{"travel", 0.0}, {"cardReveal", 1.0}, {"curtainOpacity", 0.0}, {"lockupOpacity", 0.0},
                           {"isFinished", true}};
        // A skip at 3.505 s freezes travel at its value then (0.5). At 3.58 s, half of the 0.15 s
        // fade has passed, so the card reveal goes halfway from 0.5 to 1, giving 0.75, and the
        // curtain reaches 0.5.
        QTest::newRow("skip mid-flight: the flight stops where it was")
            << 3.58 << std::optional<double>(3.505) << full << true
            << QVariantMap{{"travel", 0.5}, {"cardReveal", 0.75}, {"curtainOpacity", 0.5}, {"lockupOpacity", 0.5},
                           {"isFinished", false}};
        // The no-landing variant also ends 0.15 s after its skip: 2.5 + 0.15 = 2.65.
        QTest::newRow("skip, no landing: over 0.15 s later")
            << 2.65 << std::optional<double>(2.5) << full << false
            << QVariantMap{{"curtainOpacity", 0.0}, {"lockupOpacity", 0.0}, {"travel", 0.0}, {"isFinished", true}};
        // Reduced motion shows the whole mark at once, with no trace and no outline. Only the fill
        // opacity changes, reaching 1 at the same 2.40 s.
        QTest::newRow("reduced: filled mark, no outline")
            << 0.15 << none << reduced << true
            << QVariantMap{{"markTrim", 1.0}, {"strokeOpacity", 0.0}, {"fillOpacity", 0.0}};
        QTest::newRow("reduced: fully faded in at 2.40 s")
            << 2.40 << none << reduced << true << QVariantMap{{"fillOpacity", 1.0}, {"strokeOpacity", 0.0}};
        // Reduced landing keeps the same fades as the full one at 3.505 s, but travel and card
        // rise stay at 0.
        QTest::newRow("reduced landing: fades in place, nothing moves")
            << 3.505 << none << reduced << true
            << QVariantMap{{"travel", 0.0}, {"lockupOpacity", 0.5}, {"cardReveal", 0.5}, {"cardRise", 0.0},
                           {"curtainOpacity", 0.5}};
        QTest::newRow("reduced skip: no flight, no rise")
            << 3.58 << std::optional<double>(3.505) << reduced << true
            << QVariantMap{{"travel", 0.0}, {"cardReveal", 0.75}, {"cardRise", 0.0}};
    }

    // Builds a map of every frame field and checks only the keys the row lists. Booleans are
    // compared exactly and numbers within 1e-9.
    void timelineValues()
    {
        QFETCH(double, t);
        QFETCH(std::optional<double>, skippedAt);
        QFETCH(KimbetIntroMotion, motion);
        QFETCH(bool, lands);
        QFETCH(QVariantMap, expected);

        const KimbetIntroFrame f = KimbetIntroTimeline::frame(t, skippedAt, motion, lands);
        const QVariantMap actual{
            {"markTrim", f.markTrim},           {"strokeOpacity", f.strokeOpacity},
            {"fillOpacity", f.fillOpacity},     {"wordmarkOpacity", f.wordmarkOpacity},
            {"wordmarkRise", f.wordmarkRise},   {"curtainOpacity", f.curtainOpacity},
            {"lockupOpacity", f.lockupOpacity}, {"travel", f.travel},
            {"cardReveal", f.cardReveal},       {"cardRise", f.cardRise},
            {"isFinished", f.isFinished},
        };
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Fails on a misspelled expected key instead of letting it pass unchecked.
            QVERIFY2(actual.contains(it.key()), qPrintable(it.key()));
            if (it.value().typeId() == QMetaType::Bool) {
                QVERIFY2(actual.value(it.key()).toBool() == it.value().toBool(), qPrintable(it.key()));
            } else {
                const double got = actual.value(it.key()).toDouble();
                QVERIFY2(qAbs(got - it.value().toDouble()) < 1e-9,
                         qPrintable(QStringLiteral("%1: %2, expected %3").arg(it.key()).arg(got).arg(it.value().toDouble())));
            }
        }
    }

    // Any negative time must give the very same frame as time 0, for all four combinations of
    // landing and motion. QCOMPARE here uses the frame type's equality.
    void timelineNegativeTimeIsTheStart()
    {
        for (bool lands : {false, true}) {
            for (auto motion : {KimbetIntroMotion::Full, KimbetIntroMotion::Reduced}) {
                QCOMPARE(KimbetIntroTimeline::frame(-2.5, std::nullopt, motion, lands),
                         KimbetIntroTimeline::frame(0.0, std::nullopt, motion, lands));
            }
        }
    }

    // Sweeps from -0.1 s to 4.5 s in 5 ms steps. It combines no skip, an early skip (0.2 s) and
    // one during the landing (3.3 s) with both landing choices and both motions.
    void timelineStaysInRange()
    {
        // Every value stays inside its range at every moment of every variant.
        for (int ms = -100; ms <= 4500; ms += 5) {
            // Time is built from an integer millisecond count, so no rounding error builds up over
            // about 920 steps.
            const double t = ms / 1000.0;
            for (std::optional<double> skip : {std::optional<double>(), std::optional<double>(0.2),
                                               std::optional<double>(3.3)}) {
                for (bool lands : {false, true}) {
                    for (auto motion : {KimbetIntroMotion::Full, KimbetIntroMotion::Reduced}) {
                        const KimbetIntroFrame f = KimbetIntroTimeline::frame(t, skip, motion, lands);
                        for (double unit : {f.markTrim, f.strokeOpacity, f.fillOpacity, f.wordmarkOpacity,
                                            f.curtainOpacity, f.lockupOpacity, f.travel, f.cardReveal})
                            QVERIFY2(unit >= -eps && unit <= 1.0 + eps, qPrintable(QString::number(t)));
                        // The text line's rise spans 6 points and the card's 18, matching their
                        // starting values in the rows above.
                        QVERIFY(f.wordmarkRise >= -eps && f.wordmarkRise <= 6.0 + eps);
                        QVERIFY(f.cardRise >= -eps && f.cardRise <= 18.0 + eps);
                    }
                }
            }
        }
    }

    // softLinear clamps its input to [0, 1] and keeps 0, 0.5 and 1 fixed. At the sampled points, a
    // ramp width of 0 acts like 0.001 and 0.7 acts like 0.499, so the width is clamped to that
    // range.
    void softLinear()
    {
        QCOMPARE(KimbetIntroTimeline::softLinear(0.5, 0.15), 0.5);
        QCOMPARE(KimbetIntroTimeline::softLinear(0.0, 0.15), 0.0);
        QCOMPARE(KimbetIntroTimeline::softLinear(1.0, 0.15), 1.0);
        QCOMPARE(KimbetIntroTimeline::softLinear(-1.0, 0.15), 0.0);
        QCOMPARE(KimbetIntroTimeline::softLinear(2.0, 0.15), 1.0);
        for (double x : {0.0005, 0.1, 0.3, 0.5, 0.77, 0.9995}) {
            QCOMPARE(KimbetIntroTimeline::softLinear(x, 0.0), KimbetIntroTimeline::softLinear(x, 0.001));
            QCOMPARE(KimbetIntroTimeline::softLinear(x, 0.7), KimbetIntroTimeline::softLinear(x, 0.499));
        }
        // Continuous where the ramps meet the constant part, and rising.
        double previous = -1.0;
        // Samples 1001 points with ramp width 0.3. Each must not fall and must rise by less than
        // 0.003, about three times the average step of 0.001, so a jump where a ramp joins the
        // straight part would fail.
        for (int i = 0; i <= 1000; ++i) {
            const double v = KimbetIntroTimeline::softLinear(i / 1000.0, 0.3);
            QVERIFY(v >= previous);
            // The first sample is exempt because `previous` starts at -1.
            QVERIFY(v - previous < 0.003 || i == 0);
            previous = v;
        }
    }

    // ---- Gate ----

    void gateDecision_data()
    {
        // A row gives the command line, the variable's value (nullopt means unset), the stored
        // defaults value (an invalid QVariant means the key is absent), and the expected answer.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<QString>>("environment");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");

        const QStringList plain{"kimbet-hub"};
        const QStringList off{"kimbet-hub", "--no-intro"};
        const std::optional<QString> unset;
        // Turns text into a set variable value; an empty string is still set, which is not the
        // same as unset.
        auto env = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };

        // The rows show the precedence: the exact `--no-intro` argument wins over everything, then
        // a set variable, then the stored value.
        QTest::newRow("argument beats the variable and the stored switch")
            << off << env("on") << QVariant(true) << false;
        QTest::newRow("argument alone") << off << unset << QVariant() << false;
        QTest::newRow("argument only as a whole word") << QStringList{"kimbet-hub", "--no-intro=1"} << unset
                                                       << QVariant() << true;
        // Off words match regardless of case. Every other set value, including empty text and a
        // padded " off", turns the intro on even over a stored false.
        QTest::newRow("OFF") << plain << env("OFF") << QVariant(true) << false;
        QTest::newRow("No") << plain << env("No") << QVariant(true) << false;
        QTest::newRow("0") << plain << env("0") << QVariant(true) << false;
        QTest::newRow("false") << plain << env("false") << QVariant(true) << false;
        QTest::newRow("yes beats a stored false") << plain << env("yes") << QVariant(false) << true;
        QTest::newRow("1 beats a stored false") << plain << env("1") << QVariant(false) << true;
        QTest::newRow("empty beats a stored false") << plain << env("") << QVariant(false) << true;
        QTest::newRow("a padded word is no switch word") << plain << env(" off") << QVariant(false) << true;
        // Only a stored false, or the text "false", turns the intro off. Absent keys, other text,
        // the number 0 and true all leave it on.
        QTest::newRow("stored false") << plain << unset << QVariant(false) << false;
        QTest::newRow("stored true") << plain << unset << QVariant(true) << true;
        QTest::newRow("absent key") << plain << unset << QVariant() << true;
        QTest::newRow("stored text other than a Boolean") << plain << unset << QVariant(QString("nope")) << true;
        QTest::newRow("stored number") << plain << unset << QVariant(0) << true;
        QTest::newRow("stored Boolean as the defaults file keeps it")
            << plain << unset << QVariant(QString("false")) << false;
    }

    void gateDecision()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<QString>, environment);
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        QCOMPARE(KimbetIntroGate::isEnabled(arguments, environment, stored), enabled);
    }

    // The overloads without arguments read the real process: its arguments, the HUB_INTRO variable
    // and the user defaults. Each step changes one input and checks the result.
    void gateReadsTheProcess()
    {
        // The suite runs with the intro switched off.
        QCOMPARE(qgetenv("HUB_INTRO"), QByteArray("off"));
        // With the variable set to off, the intro is disabled whatever is stored.
        QVERIFY(!KimbetIntroGate::isEnabled());

        // Unset variable and absent key: the stored preference defaults to on.
        qunsetenv("HUB_INTRO");
        platform::UserDefaults::remove(KimbetIntroGate::defaultsKey());
        QVERIFY(KimbetIntroGate::launchIntroPreference());
        QVERIFY(KimbetIntroGate::isEnabled());

        platform::UserDefaults::setValue(KimbetIntroGate::defaultsKey(), false);
        QVERIFY(!KimbetIntroGate::launchIntroPreference());
        QVERIFY(!KimbetIntroGate::isEnabled());

        // A set but empty variable enables the intro even though a stored false remains.
        qputenv("HUB_INTRO", "");
        QVERIFY(KimbetIntroGate::isEnabled());

        // Text that is not a Boolean reads as on, so only an explicit false switches the
        // preference off.
        platform::UserDefaults::setValue(KimbetIntroGate::defaultsKey(), QStringLiteral("maybe"));
        QVERIFY(KimbetIntroGate::launchIntroPreference());
        platform::UserDefaults::setValue(KimbetIntroGate::defaultsKey(), true);
        QVERIFY(KimbetIntroGate::launchIntroPreference());

        // Restores the suite's state (key absent, variable off), so later tests start from it.
        platform::UserDefaults::remove(KimbetIntroGate::defaultsKey());
        qputenv("HUB_INTRO", "off");
    }

    // resetForTesting clears the once-per-process claim. A claim made while disabled fails without
    // using it up; once enabled, only the first claim succeeds.
    void gateClaimsOnce()
    {
        KimbetIntroGate::resetForTesting();
        qputenv("HUB_INTRO", "off");
        QVERIFY(!KimbetIntroGate::claim());
        QVERIFY(!KimbetIntroGate::claim());

        // Switched off, the claim was never taken: the first enabled caller wins.
        qputenv("HUB_INTRO", "on");
        QVERIFY(KimbetIntroGate::claim());
        QVERIFY(!KimbetIntroGate::claim());
        QVERIFY(!KimbetIntroGate::claim());
        // Puts the variable back to off for the rest of the suite.
        qputenv("HUB_INTRO", "off");
    }

    // ---- Clock ----

    void clockRemaining()
    {
        // Starting the virtual clock at 5 s keeps the intro's start from coinciding with zero.
        TestClock time;
        time.advance(5s);
        for (bool lands : {true, false}) {
            KimbetIntroClock clock(time);
            // The end is 3.88 s with a landing and 3.58 s without one, matching the timeline rows.
            const double end = lands ? 3.88 : 3.58;
            clock.start(clock.now(), KimbetIntroMotion::Full, lands);
            // Before the start of a clock the end itself is left.
            KimbetIntroClock fresh(time);
            // An unstarted clock reports the no-landing end, 3.58 s.
            QCOMPARE(fresh.remaining(fresh.now()), 3.58);
            fresh.start(fresh.now(), KimbetIntroMotion::Full, true);

            const double start = clock.now();
            QCOMPARE(clock.remaining(start), end);
            // A time before the start counts as the start, so the whole run remains.
            QCOMPARE(clock.remaining(start - 3.0), end);
            QCOMPARE(clock.remaining(start + 1.0), end - 1.0);
            QCOMPARE(clock.remaining(start + end), 0.0);
            // Past the end the result goes negative rather than stopping at zero.
            QVERIFY(clock.remaining(start + end + 1.0) < 0.0);
            QVERIFY(!clock.frame(start + end - 0.01).isFinished);
            QVERIFY(clock.frame(start + end).isFinished);
        }
    }

    // The intro clock measures through the monotonic elapsed time. After 1 s of it, 3.88 - 1.0 =
    // 2.88 remains, and moving the wall clock back one hour and forward two does not change that.
    void clockIgnoresWallClockChanges()
    {
        SettableWallClock time;
        KimbetIntroClock clock(time);
        clock.start(clock.now(), KimbetIntroMotion::Full, true);
        time.monotonic += 1000ms;
        time.wall = time.wall.addSecs(-3600); // set back an hour
        QCOMPARE(clock.remaining(clock.now()), 2.88);
        time.wall = time.wall.addSecs(7200); // and on two
        QCOMPARE(clock.remaining(clock.now()), 2.88);
        QVERIFY(!clock.frame(clock.now()).isFinished);
        // The other 2.88 s of monotonic time brings the remainder to exactly 0.
        time.monotonic += 2880ms;
        QCOMPARE(clock.remaining(clock.now()), 0.0);
    }

    // Only the first start counts. The second start's time, motion and landing flag are ignored,
    // and starting creates the frame probe.
    void clockStartsOnce()
    {
        TestClock time;
        KimbetIntroClock clock(time);
        QVERIFY(!clock.startedAt());
        // Before any start, the frame is the one at time 0 with full motion and no landing.
        QCOMPARE(clock.frame(clock.now()), KimbetIntroTimeline::frame(0, std::nullopt, KimbetIntroMotion::Full, false));
        clock.start(1.0, KimbetIntroMotion::Reduced, true);
        clock.start(2.0, KimbetIntroMotion::Full, false);
        QCOMPARE(*clock.startedAt(), 1.0);
        QCOMPARE(clock.motion(), KimbetIntroMotion::Reduced);
        QVERIFY(clock.lands());
        QVERIFY(clock.probe());
    }

    // Skips are refused before the start, before 0.2 s has passed since the start, and after a
    // first skip has been accepted.
    void clockSkipRules()
    {
        TestClock time;
        KimbetIntroClock clock(time);
        QVERIFY(!clock.skip(clock.now())); // not started
        QVERIFY(!clock.skippedAt());

        time.advance(1234ms); // an uneven start, as a real one is
        clock.start(clock.now(), KimbetIntroMotion::Full, true);
        time.advance(100ms);
        QVERIFY(!clock.skip(clock.now())); // too early
        time.advance(99ms);
        QVERIFY(!clock.skip(clock.now()));
        time.advance(1ms);
        QVERIFY(clock.skip(clock.now())); // exactly 0.2 s is taken
        // skipElapsed is measured from the start, not from the clock's zero: 1.434 - 1.234 = 0.2.
        QCOMPARE(*clock.skipElapsed(), 0.2);
        time.advance(500ms);
        QVERIFY(!clock.skip(clock.now())); // a second skip is refused
        QCOMPARE(*clock.skipElapsed(), 0.2);
        // Measured at the start instant, the remainder is the skip moment plus the 0.15 s fade:
        // 0.2 + 0.15 = 0.35.
        QCOMPARE(clock.remaining(*clock.startedAt()), 0.35);
    }

    // A skip at 1.0 s moves the end to 1.15 s; remaining() is positive at 1.14 s and exactly 0 at
    // 1.15 s.
    void clockSkipEndsTheIntro015Later()
    {
        TestClock time;
        KimbetIntroClock clock(time);
        clock.start(clock.now(), KimbetIntroMotion::Full, true);
        time.advance(1s);
        QVERIFY(clock.skip(clock.now()));
        const double start = *clock.startedAt();
        QCOMPARE(clock.remaining(start + 1.0), 0.15);
        QVERIFY(clock.remaining(start + 1.14) > 0.0);
        QCOMPARE(clock.remaining(start + 1.15), 0.0);
        time.advance(150ms);
        QVERIFY(clock.frame(clock.now()).isFinished);
        // When a skipped landing ends, the card is fully revealed even though nothing flew.
        QCOMPARE(clock.frame(clock.now()).cardReveal, 1.0);
    }

    // prime starts a run and sets its destination and motion, but only while no run is active.
    // Measurements are kept until setLocked(true); after that, new reports are ignored. finish
    // ends the run, and runningChanged fires once per change.
    void landingPrimingAndMeasurements()
    {
        TestClock time;
        KimbetIntroLanding landing(time);
        // The identifier the landing exposes as its space; it is checked against this fixed text.
        QCOMPARE(KimbetIntroLanding::space(), QStringLiteral("kimbet.intro.landing"));
        QVERIFY(!landing.isRunning());
        QCOMPARE(landing.destination(), KimbetIntroLanding::Destination::Shell);
        QSignalSpy running(&landing, &KimbetIntroLanding::runningChanged);

        landing.prime(KimbetIntroLanding::Destination::SignIn, KimbetIntroMotion::Reduced);
        QVERIFY(landing.isRunning());
        // Only set while not running.
        landing.prime(KimbetIntroLanding::Destination::Shell, KimbetIntroMotion::Full);
        QCOMPARE(landing.destination(), KimbetIntroLanding::Destination::SignIn);
        QCOMPARE(landing.motion(), KimbetIntroMotion::Reduced);
        // The ignored second prime did not emit, so only one change has been signalled.
        QCOMPARE(running.count(), 1);

        landing.reportMarkRect(QRectF(10, 10, 96, 96));
        landing.reportCardSlotRect(QRectF(1, 2, 22, 22));
        landing.setLocked(true);
        landing.reportMarkRect(QRectF(0, 0, 5, 5));
        landing.reportCardSlotRect(QRectF(0, 0, 5, 5));
        QCOMPARE(*landing.markRect(), QRectF(10, 10, 96, 96));
        QCOMPARE(*landing.cardSlotRect(), QRectF(1, 2, 22, 22));

        landing.finish();
        QVERIFY(!landing.isRunning());
        QCOMPARE(running.count(), 2);
    }

    // start(100.0) gives one frameDue per 10 ms at most: over the roughly 500 ms wait, about 51 at
    // most. The lower bound of a quarter of that only shows that frames kept coming.
    void frameTimerKeepsItsGrid()
    {
        KimbetIntroFrameTimer timer;
        QVERIFY(!timer.isActive());
        int frames = 0;
        connect(&timer, &KimbetIntroFrameTimer::frameDue, this, [&] {
            ++frames;
            // A handler that checks the timer sees it running.
            QVERIFY(timer.isActive());
        });
        QElapsedTimer clock;
        clock.start();
        timer.start(100.0);
        QTest::qWait(500);
        const qint64 ms = clock.elapsed();
        timer.stop();
        QVERIFY(!timer.isActive());
        // Never more than one frame per period; a loaded machine (tests run
        // in parallel on two cores) may deliver far fewer, so the lower bound
        // only says the timer keeps running.
        QVERIFY2(frames <= ms / 10 + 1, qPrintable(QString::number(frames)));
        QVERIFY2(frames >= ms / 10 / 4, qPrintable(QString::number(frames)));
        const int stopped = frames;
        // After stop no frameDue arrives, even from one already queued.
        QTest::qWait(50);
        QCOMPARE(frames, stopped);
    }

    // ---- Probe and report ----

    void probeCounts()
    {
        // An empty probe reports no frames and zero coverage rather than dividing by zero.
        KimbetIntroFrameProbe probe;
        QCOMPARE(probe.report().frames, 0);
        QCOMPARE(probe.report().coverage(), 0.0);

        // A single tick makes a zero-length report that expects one frame, so coverage is 1.
        probe.tick(10.0);
        KimbetIntroFrameReport r = probe.report();
        QCOMPARE(r.seconds, 0.0);
        QCOMPARE(r.expectedFrames(), 1);
        QCOMPARE(r.coverage(), 1.0);

        // At the default 60 Hz a gap counts as long above 1.5 / 60 = 0.025 s, so 0.02 s is not
        // long.
        probe.tick(10.02); // under 1.5 periods at 60 Hz
        QCOMPARE(probe.longFrames(), 0);
        // A 0.05 s gap is three 60 Hz periods, so two frames were dropped. The worst gap is
        // recorded as ending 0.07 s after the first tick.
        probe.tick(10.07); // 0.05 s: one long frame, two dropped
        QCOMPARE(probe.longFrames(), 1);
        QCOMPARE(probe.droppedFrames(), 2);
        QVERIFY(qAbs(probe.worstGap() - 0.05) < 1e-9);
        QVERIFY(qAbs(probe.worstGapAt() - 0.07) < 1e-9);

        // A repeated time stamp adds a frame but no gap, long frame or drop.
        probe.tick(10.07); // same time stamp: a frame, nothing else
        QCOMPARE(probe.frames(), 4);
        QCOMPARE(probe.longFrames(), 1);
        QCOMPARE(probe.droppedFrames(), 2);
        QVERIFY(qAbs(probe.lastTick() - 10.07) < 1e-12);
    }

    // notePeriod sets the refresh rate from a frame period, and a period of 0 is ignored. At 120
    // Hz the long-frame limit becomes 1.5 / 120 = 0.0125 s, so 0.012 s is not long and 0.013 s is.
    void probeRefreshRate()
    {
        KimbetIntroFrameProbe probe;
        probe.notePeriod(1.0 / 120.0);
        QCOMPARE(probe.refreshHz(), 120.0);
        probe.tick(0.0);
        probe.tick(0.012);
        QCOMPARE(probe.longFrames(), 0);
        probe.tick(0.012 + 0.013); // above 0.0125
        QCOMPARE(probe.longFrames(), 1);
        probe.notePeriod(0.0);
        QCOMPARE(probe.refreshHz(), 120.0);
    }

    void reportSummary()
    {
        // Spreads 120 ticks evenly over 2.0 s, so each gap is 2/119 s, about 16.8 ms, and none is
        // long at 60 Hz.
        KimbetIntroFrameProbe probe;
        for (int i = 0; i < 120; ++i)
            probe.tick(2.0 * i / 119.0);
        for (int i = 0; i < 233; ++i)
            probe.countEvaluation();
        const KimbetIntroFrameReport r = probe.report();
        // Two seconds at 60 Hz plus the first frame gives 121. So 120/121 shows as 99% and 120
        // frames in 2 s as 60.0 fps.
        QCOMPARE(r.expectedFrames(), 121);
        QVERIFY2(r.summary().startsWith(QStringLiteral("[Intro] frames=120/121 (99%) fps=60.0 display=60Hz "
                                                       "seconds=2.000 longFrames=0 dropped=0 worstFrame=16.8ms@")),
                 qPrintable(r.summary()));
        QVERIFY(r.summary().endsWith(QStringLiteral(" evaluations=233")));

        // A report filled by hand checks the rounding in the line. 7/31 is 22.6% and shows as 23%.
        // The 59.94 Hz display shows as 60Hz, 312.46 ms as 312.5ms, and 0.125 s as 0.13s.
        KimbetIntroFrameReport slow;
        slow.frames = 7;
        slow.evaluations = 9;
        slow.seconds = 0.5;
        slow.refreshHz = 59.94;
        slow.longFrames = 2;
        slow.droppedFrames = 23;
        slow.worstFrameMS = 312.46;
        slow.worstFrameAt = 0.125;
        QCOMPARE(slow.summary(),
                 QStringLiteral("[Intro] frames=7/31 (23%) fps=14.0 display=60Hz seconds=0.500 longFrames=2 "
                                "dropped=23 worstFrame=312.5ms@0.13s evaluations=9"));

        // A default report still expects one frame and assumes 60 Hz.
        KimbetIntroFrameReport empty;
        QCOMPARE(empty.summary(),
                 QStringLiteral("[Intro] frames=0/1 (0%) fps=0.0 display=60Hz seconds=0.000 longFrames=0 dropped=0 "
                                "worstFrame=0.0ms@0.00s evaluations=0"));
    }

    // A window with a frameSwapped signal makes the probe count presented frames. Attaching
    // discards the earlier evaluation count, and attaching again while already attached changes
    // nothing.
    void probeCountsPresentedFrames()
    {
        PresentingWindow window;
        QObject painted;
        KimbetIntroFrameProbe probe;
        probe.countEvaluation();
        probe.attach(&window, &painted);
        QCOMPARE(probe.source(), KimbetIntroFrameProbe::Source::Presentation);
        QCOMPARE(probe.evaluations(), 0); // a fresh measurement
        emit window.frameSwapped();
        QCOMPARE(probe.frames(), 1);

        // Attaching again while attached neither resets nor connects twice.
        probe.attach(&window, &painted);
        emit window.frameSwapped();
        QCOMPARE(probe.frames(), 2);

        // stop disconnects the probe but keeps its counters for the report; attaching after a stop
        // starts a new measurement from zero.
        probe.stop();
        emit window.frameSwapped();
        QCOMPARE(probe.frames(), 2); // counters kept for the report
        QCOMPARE(probe.report().frames, 2);

        // Stopped, it may be attached again: a fresh measurement.
        probe.attach(&window, &painted);
        QCOMPARE(probe.frames(), 0);
        probe.stop();
    }

    // With a plain QWindow the probe counts paint events on the painted object. Only paints after
    // noteFrameRequested are counted, one per request, and none after stop.
    void probeCountsRequestedPaintsWithoutPresentation()
    {
        QWindow window;
        QObject painted;
        KimbetIntroFrameProbe probe;
        probe.attach(&window, &painted);
        QCOMPARE(probe.source(), KimbetIntroFrameProbe::Source::Paint);

        QPaintEvent paint(QRect(0, 0, 10, 10));
        QCoreApplication::sendEvent(&painted, &paint); // not asked for by the timer
        QCOMPARE(probe.frames(), 0);
        probe.noteFrameRequested();
        QCoreApplication::sendEvent(&painted, &paint);
        QCoreApplication::sendEvent(&painted, &paint); // one request, one frame
        QCOMPARE(probe.frames(), 1);

        probe.stop();
        probe.noteFrameRequested();
        QCoreApplication::sendEvent(&painted, &paint);
        QCOMPARE(probe.frames(), 1);
    }
};

// Entry point from HubTestHome.h for this test object.
HUB_TEST_GUI_MAIN(TestKimbetIntro)
#include "tst_kimbetintro.moc"
