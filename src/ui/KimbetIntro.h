#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

class Clock;
class KimbetIntroFrameProbe;
class QTimer;

// The launch intro without its views: the gate that lets it play at most once
// per process, the clock that holds its start and skip, the landing that the
// host window, the overlay and the sign-in card share, and the timeline, a
// pure function from elapsed time to one frame of animation values.

enum class KimbetIntroMotion {
    Full,    // the outline is traced, the mark flies, the card rises
    Reduced, // the same phases as fades in place
};

// The whole picture of the intro at one moment.
struct KimbetIntroFrame
{
    double markTrim = 0.0;        // fraction of the mark's outline drawn, 0…1
    double strokeOpacity = 0.0;   // 0…1
    double fillOpacity = 0.0;     // 0…1
    double wordmarkOpacity = 0.0; // the text line under the mark, 0…1
    double wordmarkRise = 6.0;    // its downward offset in points, 6…0
    double curtainOpacity = 1.0;  // 1…0
    double lockupOpacity = 1.0;   // mark and text line together, 1…0
    double travel = 0.0;          // the mark's flight into the card's slot, 0…1
    double cardReveal = 0.0;      // the sign-in card's opacity, 0…1
    double cardRise = 18.0;       // the card's downward offset in points, 18…0
    bool isFinished = false;

    bool operator==(const KimbetIntroFrame &) const = default;
};

class KimbetIntroTimeline final
{
public:
    KimbetIntroTimeline() = delete;

    // `t`: seconds since the start; `skippedAt`: seconds from the start to
    // the skip. Pure: the same arguments always give the same frame.
    static KimbetIntroFrame frame(double t, std::optional<double> skippedAt, KimbetIntroMotion motion, bool lands);

    // Constant speed with a linear ramp up over the first fraction `ease` and
    // down over the last, scaled to run from 0 to 1. `ease` is held to
    // 0.001…0.499 and `x` to 0…1.
    static double softLinear(double x, double ease);
};

// Whether the intro plays, and the once-per-process claim. Safe from any
// thread.
class KimbetIntroGate final
{
public:
    KimbetIntroGate() = delete;

    static QString argument();            // "--no-intro"
    static QString environmentVariable(); // "HUB_INTRO"
    static QString defaultsKey();         // "com.kimbet.hub.launchIntro"

    // From the process's arguments, environment and user defaults.
    static bool isEnabled();
    // The same rule on given inputs: an argument "--no-intro" switches the
    // intro off; otherwise the variable, when set, decides alone ("off", "0",
    // "false", "no" in any case: off; anything else, empty included: on);
    // otherwise the stored switch.
    static bool isEnabled(const QStringList &arguments, const std::optional<QString> &environment,
                          const QVariant &stored);

    // The user's stored switch: true unless the key holds a Boolean false.
    // The settings page writes it with UserDefaults::setValue(defaultsKey(), bool).
    static bool launchIntroPreference();
    static bool preferenceFrom(const QVariant &stored);

    // True for the first caller in an enabled process, false for every other
    // one; false without effect while the intro is switched off.
    static bool claim();

    // Only tests: forget the claim so the next claim() can win again.
    static void resetForTesting();
};

// Start and skip of one intro, on the monotonic time base of the Clock it is
// given (seconds since that clock was made), so a change of the wall clock
// during the intro can neither stretch nor cut it.
class KimbetIntroClock final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetIntroClock)

public:
    static constexpr double skipGuardSeconds = 0.2;
    static constexpr double skipFadeSeconds = 0.15;
    static constexpr double landingEndSeconds = 3.88;
    static constexpr double fadeEndSeconds = 3.58;

    // `time` must outlive the clock.
    explicit KimbetIntroClock(Clock &time, QObject *parent = nullptr);

    Clock &time() const { return m_time; }
    // The current time on the clock's time base, in seconds.
    double now() const;

    std::optional<double> startedAt() const { return m_startedAt; }
    std::optional<double> skippedAt() const { return m_skippedAt; }
    KimbetIntroMotion motion() const { return m_motion; }
    bool lands() const { return m_lands; }
    KimbetIntroFrameProbe *probe() const { return m_probe; }

    // Only the first call counts; a started clock keeps its start, motion and
    // landing, so a second appearance of the overlay does not restart it.
    void start(double at, KimbetIntroMotion motion, bool lands);
    // Refused (false, nothing changed) before the start, after a skip, or less
    // than 0.2 s after the start.
    bool skip(double at);
    std::optional<double> skipElapsed() const;
    // Seconds left until the intro's end as seen at `at`; 0 or less: over.
    double remaining(double at) const;
    // The timeline's frame at `at` (the first frame while not started).
    KimbetIntroFrame frame(double at) const;

private:
    Clock &m_time;
    std::optional<double> m_startedAt;
    std::optional<double> m_skippedAt;
    KimbetIntroMotion m_motion = KimbetIntroMotion::Full;
    bool m_lands = false;
    KimbetIntroFrameProbe *m_probe;
};

// What the host window, the intro overlay and the sign-in card share. The
// host owns it, primes it when it claims the intro, and the overlay finishes
// it. Rectangles are in the landing's space: the widget the host marks with
// KimbetIntroView::declareSpace() (its content), measured by the overlay
// (its own mark slot) and by the sign-in reveal (the card's mark slot).
class KimbetIntroLanding final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetIntroLanding)

public:
    enum class Destination { Shell, SignIn };

    // The name of the space the rectangles are measured in.
    static QString space(); // "kimbet.intro.landing"

    explicit KimbetIntroLanding(Clock &time, QObject *parent = nullptr);

    KimbetIntroClock *clock() const { return m_clock; }
    Destination destination() const { return m_destination; }
    KimbetIntroMotion motion() const { return m_motion; }
    bool isRunning() const { return m_running; }

    // The host's claim: sets where the intro ends and how it moves, and marks
    // the landing running. Does nothing while it already runs.
    void prime(Destination destination, KimbetIntroMotion motion);
    // The overlay's normal end: no longer running.
    void finish();

    std::optional<QRectF> markRect() const { return m_markRect; }
    std::optional<QRectF> cardSlotRect() const { return m_cardSlotRect; }
    // Measurements; ignored while the landing is locked.
    void reportMarkRect(const QRectF &rect);
    void reportCardSlotRect(const QRectF &rect);

    // Nothing in the application sets these two; the readers honour them.
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }
    std::optional<KimbetIntroFrame> frozenFrame() const { return m_frozenFrame; }
    void setFrozenFrame(const std::optional<KimbetIntroFrame> &frame) { m_frozenFrame = frame; }

signals:
    // Lets the sign-in reveal sleep while no intro runs.
    void runningChanged(bool running);

private:
    KimbetIntroClock *m_clock;
    Destination m_destination = Destination::Shell;
    KimbetIntroMotion m_motion = KimbetIntroMotion::Full;
    bool m_running = false;
    std::optional<QRectF> m_markRect;
    std::optional<QRectF> m_cardSlotRect;
    bool m_locked = false;
    std::optional<KimbetIntroFrame> m_frozenFrame;
};

// The intro's stand-in for a display link: a precise timer that fires on the
// display's period, on a fixed grid from its start (a late tick does not
// shift the following ones; missed ones are dropped, not caught up).
class KimbetIntroFrameTimer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetIntroFrameTimer)

public:
    explicit KimbetIntroFrameTimer(QObject *parent = nullptr);

    void start(double refreshHz);
    void stop();
    bool isActive() const;

signals:
    void frameDue();

private:
    void scheduleNext();

    QTimer *m_timer;
    QElapsedTimer m_elapsed;
    qint64 m_periodNs = 0;
    qint64 m_index = 0;
};
