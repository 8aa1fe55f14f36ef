/*
 * Measures how smoothly the intro's window presented frames and reports it as one log line.
 * attach() clears the counters, restarts the probe's own monotonic time base and picks a source:
 * the window's frameSwapped() signal when it has one, otherwise the paint events of the painted
 * object that follow noteFrameRequested(). Either source ends in present(), which rereads the
 * screen's refresh rate and passes a timestamp to tick(), where the gaps between frames become
 * long and dropped counts. stop() detaches but keeps the counters, so report() and summary() still
 * read the finished run.
 */
#include "ui/KimbetIntroFrameProbe.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QMetaMethod>
#include <QScreen>
#include <QWindow>

// ---- Report ----

int KimbetIntroFrameReport::expectedFrames() const
{
    // Counts both ends of the span: 2.0 s at 60 Hz gives 120 + 1 = 121 frames.
    return int(std::round(seconds * refreshHz)) + 1;
}

double KimbetIntroFrameReport::coverage() const
{
    const int expected = expectedFrames();
    // Keeps the division below away from zero and negative counts; expected drops below 1 only
    // when seconds × refreshHz rounds below zero.
    if (expected < 1)
        return 0.0;
    return double(frames) / double(expected);
}

QString KimbetIntroFrameReport::summary() const
{
    // A single frame gives seconds 0, so fps is reported as 0.
    const double fps = seconds > 0.0 ? double(frames) / seconds : 0.0;
    return QString::asprintf("[Intro] frames=%d/%d (%.0f%%) fps=%.1f display=%.0fHz seconds=%.3f longFrames=%d "
                             "dropped=%d worstFrame=%.1fms@%.2fs evaluations=%d",
                             frames, expectedFrames(), coverage() * 100.0, fps, refreshHz, seconds, longFrames,
                             droppedFrames, worstFrameMS, worstFrameAt, evaluations);
}

// ---- Probe ----

KimbetIntroFrameProbe::KimbetIntroFrameProbe(QObject *parent)
    : QObject(parent)
{
}

void KimbetIntroFrameProbe::attach(QWindow *window, QObject *painted)
{
    // A second attach leaves the running measurement alone instead of resetting it.
    if (m_source != Source::None)
        return;
    m_frames = 0;
    m_evaluations = 0;
    m_longFrames = 0;
    m_droppedFrames = 0;
    m_worstGap = 0.0;
    m_worstGapAt = 0.0;
    m_firstTick = 0.0;
    m_lastTick = 0.0;
    m_frameRequested = false;
    m_timeBase.start();
    m_window = window;
    m_painted = painted;

    if (window) {
        if (QScreen *screen = window->screen(); screen && screen->refreshRate() > 0.0)
            notePeriod(1.0 / screen->refreshRate());
        // Windows drawn through OpenGL or Quick say when a frame reached the
        // screen; take that where the window offers it.
        const QMetaObject *meta = window->metaObject();
        // Looked up by name at run time because only some window subclasses declare this signal.
        const int signal = meta->indexOfSignal("frameSwapped()");
        if (signal >= 0) {
            const int slot = staticMetaObject.indexOfSlot("onPresented()");
            // If the connection fails, control falls through to paint counting.
            m_presented = connect(window, meta->method(signal), this, staticMetaObject.method(slot));
            if (m_presented) {
                m_source = Source::Presentation;
                return;
            }
        }
    }
    // Also reached with a null window; with a null painted object as well, nothing is ever
    // counted.
    m_source = Source::Paint;
    if (painted)
        painted->installEventFilter(this);
}

void KimbetIntroFrameProbe::stop()
{
    if (m_source == Source::None)
        return;
    disconnect(m_presented);
    m_presented = {};
    if (m_painted)
        m_painted->removeEventFilter(this);
    m_painted.clear();
    m_window.clear();
    m_frameRequested = false;
    m_source = Source::None;
}

bool KimbetIntroFrameProbe::eventFilter(QObject *watched, QEvent *event)
{
    // Only one paint per request counts, so paints from resizes or exposes are ignored; returning
    // false still lets the paint be delivered.
    if (watched == m_painted && event->type() == QEvent::Paint && m_frameRequested) {
        m_frameRequested = false;
        present();
    }
    return false;
}

void KimbetIntroFrameProbe::onPresented()
{
    present();
}

void KimbetIntroFrameProbe::present()
{
    if (m_window) {
        // Read on every frame, so a window moved to a screen with another rate is measured against
        // the new period.
        if (QScreen *screen = m_window->screen(); screen && screen->refreshRate() > 0.0)
            notePeriod(1.0 / screen->refreshRate());
    }
    tick(double(m_timeBase.nsecsElapsed()) / 1e9);
}

void KimbetIntroFrameProbe::notePeriod(double seconds)
{
    // Rounded to whole hertz: a period of 1/59.94 s gives 60.
    if (seconds > 0.0)
        m_refreshHz = std::round(1.0 / seconds);
}

void KimbetIntroFrameProbe::tick(double timestamp)
{
    ++m_frames;
    if (m_frames == 1) {
        m_firstTick = timestamp;
        m_lastTick = timestamp;
        return;
    }
    const double gap = timestamp - m_lastTick;
    m_lastTick = timestamp;
    // A repeated or backward timestamp still counts as a frame but adds nothing to the gap
    // statistics.
    if (gap <= 0.0)
        return;
    if (gap > m_worstGap) {
        m_worstGap = gap;
        m_worstGapAt = timestamp - m_firstTick;
    }
    const double period = 1.0 / std::max(m_refreshHz, 1.0);
    // At 60 Hz the period is about 16.7 ms: a 40 ms gap exceeds 25 ms, so it is one long frame,
    // and round(2.4) = 2 adds one dropped frame; a 20 ms gap counts as neither.
    if (gap > 1.5 * period) {
        ++m_longFrames;
        const double n = std::round(gap / period);
        m_droppedFrames += int(std::max(n - 1.0, 0.0));
    }
}

KimbetIntroFrameReport KimbetIntroFrameProbe::report() const
{
    KimbetIntroFrameReport r;
    r.frames = m_frames;
    r.evaluations = m_evaluations;
    r.refreshHz = m_refreshHz;
    // Clamped so that a backward last timestamp cannot yield negative seconds.
    r.seconds = std::max(m_lastTick - m_firstTick, 0.0);
    r.longFrames = m_longFrames;
    r.droppedFrames = m_droppedFrames;
    r.worstFrameMS = m_worstGap * 1000.0;
    r.worstFrameAt = m_worstGapAt;
    return r;
}
