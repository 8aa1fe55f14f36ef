#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QWindow;

// How smoothly one intro ran: the frames the window presented, the long gaps
// between them, and beside them the frames the overlay built.
struct KimbetIntroFrameReport
{
    int frames = 0;
    int evaluations = 0;
    double seconds = 0.0;
    double refreshHz = 60.0;
    int longFrames = 0;
    int droppedFrames = 0;
    double worstFrameMS = 0.0;
    double worstFrameAt = 0.0;

    // seconds × refreshHz, rounded, plus one.
    int expectedFrames() const;
    // frames / expected; 0 when nothing is expected.
    double coverage() const;
    // The one log line: "[Intro] frames=…/… (…%) fps=… display=…Hz seconds=…
    // longFrames=… dropped=… worstFrame=…ms@…s evaluations=…".
    QString summary() const;
};

// Counts the frames the intro's window presented while attached. A window
// that announces its presentations with a frameSwapped() signal (an OpenGL
// or Quick window) is counted by that signal. A plain widget window on Linux
// (xcb, Wayland through Qt's raster backing store, offscreen) announces
// nothing, so there the probe counts the paint events of the painted object
// that its frame timer asked for (see noteFrameRequested()): each of them is
// flushed to the window within the same pass. Timestamps are seconds on the
// probe's own monotonic time base.
class KimbetIntroFrameProbe final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetIntroFrameProbe)

public:
    enum class Source { None, Presentation, Paint };

    explicit KimbetIntroFrameProbe(QObject *parent = nullptr);

    int frames() const { return m_frames; }
    int evaluations() const { return m_evaluations; }
    double refreshHz() const { return m_refreshHz; }
    int longFrames() const { return m_longFrames; }
    int droppedFrames() const { return m_droppedFrames; }
    double worstGap() const { return m_worstGap; }
    double worstGapAt() const { return m_worstGapAt; }
    double firstTick() const { return m_firstTick; }
    double lastTick() const { return m_lastTick; }

    // One frame of the intro built by the overlay.
    void countEvaluation() { ++m_evaluations; }

    // Starts a fresh measurement on `window`; `painted` is the object whose
    // paints count when the window announces no presentations. Does nothing
    // while already attached.
    void attach(QWindow *window, QObject *painted);
    // Stops counting; the counters keep their values for the report.
    void stop();
    bool isAttached() const { return m_source != Source::None; }
    Source source() const { return m_source; }

    // The owner's frame timer asked `painted` for a new frame; its next
    // paint event counts as a presented frame.
    void noteFrameRequested() { m_frameRequested = true; }

    // Counts one presented frame at `timestamp` seconds.
    void tick(double timestamp);
    // Takes the refresh rate from the period of one display frame.
    void notePeriod(double seconds);

    KimbetIntroFrameReport report() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onPresented();

private:
    void present();

    int m_frames = 0;
    int m_evaluations = 0;
    double m_refreshHz = 60.0;
    int m_longFrames = 0;
    int m_droppedFrames = 0;
    double m_worstGap = 0.0;
    double m_worstGapAt = 0.0;
    double m_firstTick = 0.0;
    double m_lastTick = 0.0;

    Source m_source = Source::None;
    QPointer<QWindow> m_window;
    QPointer<QObject> m_painted;
    QMetaObject::Connection m_presented;
    bool m_frameRequested = false;
    QElapsedTimer m_timeBase;
};
