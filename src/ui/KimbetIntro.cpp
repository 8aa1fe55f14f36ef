/*
 * Runs the launch intro. A pure timeline maps elapsed seconds, an optional skip time, the motion
 * mode and whether the intro lands into a frame of opacities and offsets. KimbetIntroClock records
 * a start and a skip from an injected Clock and feeds start-relative times to the timeline.
 * KimbetIntroGate decides, at most once per process, whether the intro runs, checking the
 * argument, then the environment variable, then the stored default. KimbetIntroLanding keeps the
 * destination and the rectangles reported before it locks. KimbetIntroFrameTimer emits frameDue on
 * a fixed grid of display periods.
 */
#include "ui/KimbetIntro.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include "ui/KimbetIntroFrameProbe.h"
#include "core/Clock.h"
#include "platform/Environment.h"
#include "platform/UserDefaults.h"

namespace {

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

double smoothstep(double x)
{
    // Expects x in [0, 1]; every caller clamps first.
    return x * x * (3.0 - 2.0 * x);
}

double easeOutCubic(double x)
{
    const double r = 1.0 - x;
    return 1.0 - r * r * r;
}

double easeInOutCubic(double x)
{
    // The two halves meet at 0.5: x = 0.25 gives 0.0625, and x = 0.75 gives 0.9375.
    if (x < 0.5)
        return 4.0 * x * x * x;
    const double r = 2.0 - 2.0 * x;
    return 1.0 - r * r * r / 2.0;
}

// The flight into the card's slot, 3.13 s to 3.88 s.
double flight(double t)
{
    // Reads 0 before 3.13 s and 1 after 3.88 s.
    return KimbetIntroTimeline::softLinear(clamp01((t - 3.13) / (3.88 - 3.13)), 0.3);
}

// Times on the clock's base are sums and differences of milliseconds held in
// doubles; snapping a span to whole microseconds keeps 3.88 s after the start
// from reading as 3.8799999 s.
double span(double from, double to)
{
    // For example, a difference of 3.8799999999 becomes exactly 3.88.
    return std::round((to - from) * 1e6) / 1e6;
}

} // namespace

// ---- Timeline ----

double KimbetIntroTimeline::softLinear(double x, double ease)
{
    // The curve accelerates evenly over the first e, runs linearly in the middle and slows evenly
    // over the last e; dividing by 1 − e makes it reach exactly 1. With e = 0.3, x = 0.3 gives
    // 0.2143 from both the ramp and the linear formula, so the joint is continuous, and x = 0.5
    // gives 0.5.
    const double e = std::clamp(ease, 0.001, 0.499);
    x = clamp01(x);
    const double c = 1.0 - e;
    if (x < e)
        return x * x / (2.0 * e) / c;
    if (x > 1.0 - e)
        return (c - (1.0 - x) * (1.0 - x) / (2.0 * e)) / c;
    return (x - e / 2.0) / c;
}

KimbetIntroFrame KimbetIntroTimeline::frame(double t, std::optional<double> skippedAt, KimbetIntroMotion motion,
                                            bool lands)
{
    const double T = std::max(t, 0.0);
    const bool full = motion == KimbetIntroMotion::Full;
    KimbetIntroFrame f;

    // The outline is traced from 0.15 s to 1.75 s. The fill then fades in over 1.75–2.40 s while
    // the outline fades out, and the outline stays at 0 until tracing starts.
    if (full) {
        const double p = clamp01((T - 0.15) / (1.75 - 0.15));
        const double s = smoothstep(clamp01((T - 1.75) / (2.40 - 1.75)));
        f.markTrim = softLinear(p, 0.15);
        f.fillOpacity = s;
        f.strokeOpacity = p > 0.0 ? 1.0 - s : 0.0;
    } else {
        f.markTrim = 1.0;
        f.strokeOpacity = 0.0;
        f.fillOpacity = easeOutCubic(clamp01((T - 0.15) / (2.40 - 0.15)));
    }

    double L = 0.0;
    // A skip freezes the flight where it stood and finishes everything over 0.15 s. Skipped at
    // 3.505 s, Ls = softLinear(0.5, 0.3) = 0.5; 0.075 s later m = 0.5, so the curtain shows at 0.5
    // and the card reveal is 0.75.
    if (skippedAt) {
        const double S = *skippedAt;
        const double Ls = lands ? flight(S) : 0.0;
        const double m = clamp01((T - S) / ((S + 0.15) - S));
        L = Ls;
        f.curtainOpacity = 1.0 - m;
        f.lockupOpacity = 1.0 - m;
        f.travel = full ? Ls : 0.0;
        f.cardReveal = Ls + (1.0 - Ls) * m;
        f.isFinished = m >= 1.0;
    } else if (lands) {
        L = flight(T);
        f.curtainOpacity = 1.0 - L;
        f.lockupOpacity = full ? 1.0 : 1.0 - L;
        f.travel = full ? L : 0.0;
        f.cardReveal = L;
        f.isFinished = T >= 3.88;
    } else {
        // Without a landing the card is never revealed; the curtain and lockup fade over 3.13–3.58
        // s.
        const double E = easeInOutCubic(clamp01((T - 3.13) / (3.58 - 3.13)));
        f.curtainOpacity = 1.0 - E;
        f.lockupOpacity = 1.0 - E;
        f.travel = 0.0;
        f.cardReveal = 0.0;
        f.isFinished = T >= 3.58;
    }

    // The card starts 18 points low and rises as it is revealed. Reduced motion has no rise.
    f.cardRise = full ? 18.0 * (1.0 - f.cardReveal) : 0.0;

    const double k = easeOutCubic(clamp01((T - 2.40) / (2.85 - 2.40)));
    // The wordmark eases in and up from 6 points over 2.40–2.85 s. It is gone once the flight
    // reaches 0.4, where 2.5 × 0.4 = 1.
    f.wordmarkOpacity = (1.0 - std::min(2.5 * L, 1.0)) * k;
    f.wordmarkRise = 6.0 * (1.0 - k);
    return f;
}

// ---- Gate ----

namespace {

QMutex &claimLock()
{
    static QMutex lock;
    return lock;
}

// A process-wide flag, read and written only under claimLock().
bool claimed = false;

} // namespace

QString KimbetIntroGate::argument()
{
    return QStringLiteral("--no-intro");
}

QString KimbetIntroGate::environmentVariable()
{
    return QStringLiteral("HUB_INTRO");
}

QString KimbetIntroGate::defaultsKey()
{
    return QStringLiteral("com.kimbet.hub.launchIntro");
}

bool KimbetIntroGate::isEnabled(const QStringList &arguments, const std::optional<QString> &environment,
                                const QVariant &stored)
{
    // The argument overrides everything else.
    if (arguments.contains(argument()))
        return false;
    if (environment) {
        // A variable that is present settles the answer: "off", "0", "false" and "no", in any
        // case, disable the intro; any other value enables it.
        const QString word = environment->toLower();
        return word != QLatin1String("off") && word != QLatin1String("0") && word != QLatin1String("false")
               && word != QLatin1String("no");
    }
    return preferenceFrom(stored);
}

bool KimbetIntroGate::isEnabled()
{
    std::optional<QString> environment;
    if (platform::Environment::contains(environmentVariable()))
        environment = platform::Environment::value(environmentVariable());
    // The arguments and the variable settle it without reading the defaults.
    if (platform::Environment::arguments().contains(argument()) || environment)
        return isEnabled(platform::Environment::arguments(), environment, {});
    return launchIntroPreference();
}

bool KimbetIntroGate::preferenceFrom(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // The defaults file keeps a Boolean as the text "true" or "false".
    if (stored.typeId() == QMetaType::QString) {
        if (stored.toString() == QLatin1String("false"))
            return false;
    }
    // Only a Boolean false or the exact text "false" disables the intro; a missing value or any
    // other type enables it.
    return true;
}

bool KimbetIntroGate::launchIntroPreference()
{
    return preferenceFrom(platform::UserDefaults::value(defaultsKey()));
}

bool KimbetIntroGate::claim()
{
    // The gate is checked outside the lock, so a disabled gate never sets the flag. After that,
    // only the first caller gets true.
    if (!isEnabled())
        return false;
    QMutexLocker locker(&claimLock());
    if (claimed)
        return false;
    claimed = true;
    return true;
}

void KimbetIntroGate::resetForTesting()
{
    QMutexLocker locker(&claimLock());
    claimed = false;
}

// ---- Clock ----

KimbetIntroClock::KimbetIntroClock(Clock &time, QObject *parent)
    : QObject(parent)
    , m_time(time)
    , m_probe(new KimbetIntroFrameProbe(this))
{
}

double KimbetIntroClock::now() const
{
    // Converts the injected clock's elapsed time to seconds held in a double.
    return std::chrono::duration<double>(m_time.elapsed()).count();
}

void KimbetIntroClock::start(double at, KimbetIntroMotion motion, bool lands)
{
    // Only the first start counts; later calls do not move the start time or change the motion
    // mode.
    if (m_startedAt)
        return;
    m_startedAt = at;
    m_motion = motion;
    m_lands = lands;
}

bool KimbetIntroClock::skip(double at)
{
    if (!m_startedAt || m_skippedAt)
        return false;
    // A skip is refused before start, after an earlier skip, and within skipGuardSeconds of the
    // start; the return value says whether it was recorded.
    if (span(*m_startedAt, at) < skipGuardSeconds)
        return false;
    m_skippedAt = at;
    return true;
}

std::optional<double> KimbetIntroClock::skipElapsed() const
{
    if (!m_startedAt || !m_skippedAt)
        return std::nullopt;
    return span(*m_startedAt, *m_skippedAt);
}

double KimbetIntroClock::remaining(double at) const
{
    // The end time is the landing end or the fade end; a recorded skip replaces it with the skip
    // time plus skipFadeSeconds. Times before the start count as 0, and the result goes negative
    // once the end has passed.
    double end = m_lands ? landingEndSeconds : fadeEndSeconds;
    if (const std::optional<double> skipped = skipElapsed())
        end = *skipped + skipFadeSeconds;
    if (!m_startedAt)
        return end;
    return end - std::max(span(*m_startedAt, at), 0.0);
}

KimbetIntroFrame KimbetIntroClock::frame(double at) const
{
    // Before start() every frame is the frame at t = 0.
    const double t = m_startedAt ? span(*m_startedAt, at) : 0.0;
    return KimbetIntroTimeline::frame(t, skipElapsed(), m_motion, m_lands);
}

// ---- Landing ----

QString KimbetIntroLanding::space()
{
    return QStringLiteral("kimbet.intro.landing");
}

KimbetIntroLanding::KimbetIntroLanding(Clock &time, QObject *parent)
    : QObject(parent)
    , m_clock(new KimbetIntroClock(time, this))
{
}

void KimbetIntroLanding::prime(Destination destination, KimbetIntroMotion motion)
{
    // A second prime() while running keeps the first destination and motion.
    if (m_running)
        return;
    m_destination = destination;
    m_motion = motion;
    m_running = true;
    emit runningChanged(true);
}

void KimbetIntroLanding::finish()
{
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged(false);
}

void KimbetIntroLanding::reportMarkRect(const QRectF &rect)
{
    // Once m_locked is set, later reports are dropped and the last recorded rectangle stays.
    if (!m_locked)
        m_markRect = rect;
}

void KimbetIntroLanding::reportCardSlotRect(const QRectF &rect)
{
    if (!m_locked)
        m_cardSlotRect = rect;
}

// ---- Frame timer ----

KimbetIntroFrameTimer::KimbetIntroFrameTimer(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    // A single-shot timer restarted each frame, so every wait is worked out afresh from the
    // elapsed clock.
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        emit frameDue();
        // A stop() inside a frameDue() handler sets the period to 0, so nothing further is
        // scheduled.
        if (m_periodNs > 0)
            scheduleNext();
    });
}

void KimbetIntroFrameTimer::start(double refreshHz)
{
    // Refresh rates under 1 Hz are treated as 1 Hz. At 60 Hz the period is 16,666,666 ns.
    m_periodNs = qint64(1e9 / std::max(refreshHz, 1.0));
    m_index = 0;
    m_elapsed.start();
    scheduleNext();
}

void KimbetIntroFrameTimer::stop()
{
    m_periodNs = 0;
    m_timer->stop();
}

bool KimbetIntroFrameTimer::isActive() const
{
    // Running from start() to stop(), also while a frameDue() handler runs.
    return m_periodNs > 0;
}

void KimbetIntroFrameTimer::scheduleNext()
{
    const qint64 now = m_elapsed.nsecsElapsed();
    // Picks the next grid slot strictly after now and skips slots that were missed, rather than
    // firing them in a burst. With a 16.67 ms period, the index at 1 and now at 40 ms, this gives
    // max(2, 3) = 3, a wait of about 10 ms.
    m_index = std::max(m_index + 1, now / m_periodNs + 1);
    const qint64 waitNs = m_index * m_periodNs - now;
    // Rounded up to whole milliseconds so the timer never fires before its slot.
    m_timer->start(int((waitNs + 999'999) / 1'000'000));
}
