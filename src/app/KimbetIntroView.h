#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "ui/KimbetIntro.h"
#include "ui/KimbetIntroFrameProbe.h"

class CancellationToken;
class QPainter;

// One frame of the intro drawn over an area: the curtain, and centred on it
// the lockup (the 96-point mark slot with the mark, 24 points, the text line).
// During a landing the mark leaves its slot for the card's mark slot.
class KimbetIntroStage final
{
public:
    static constexpr double markSide = 96.0;
    static constexpr double lockupSpacing = 24.0;

    KimbetIntroStage(const KimbetIntroFrame &frame, const KimbetIntroLanding *landing);

    // Whether the mark can fly: a landing on the sign-in card whose two
    // slots have been measured.
    bool canFly() const;
    double travelScale() const;
    QPointF travelOffset() const;
    double lockupOpacity() const;

    // The mark slot's rest position when the stage fills `area`.
    static QRectF markSlot(const QRectF &area);
    void paint(QPainter &painter, const QRectF &area) const;

    // The first `fraction` of the outline of `path`, by length, subpaths in
    // their order.
    static QPainterPath trimmed(const QPainterPath &path, double fraction);

private:
    KimbetIntroFrame m_frame;
    const KimbetIntroLanding *m_landing;
};

// The small invisible child through which the overlay hands its probe the
// window to count: it attaches the probe once control is back in the event
// loop, after it was made.
class KimbetIntroFrameProbeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetIntroFrameProbeView)

public:
    static QString identifier(); // "kimbet.intro.probe"

    // `painted`: the widget whose paints count when the window announces no
    // presented frames (the overlay).
    KimbetIntroFrameProbeView(KimbetIntroFrameProbe *probe, QWidget *painted, QWidget *parent);

private:
    QPointer<KimbetIntroFrameProbe> m_probe;
};

// The launch intro as an overlay that a host window lays over its content.
//
// The host, on its first show: if KimbetIntroGate::claim() is true, primes its
// landing (signed in: Shell; signed out: SignIn; reduced motion from
// platform::ReducedMotion) and makes this overlay as a child of its content
// widget, which it declares as the landing's space. The overlay follows that
// parent's size, starts the clock when shown, draws one frame of the timeline
// per display frame, takes clicks and keys in its window as skips, writes the
// frame report to the log at the end, finishes the landing and emits
// finished(); the host then deletes it. Signed out, the host wraps the
// sign-in card in KimbetSignInReveal with the same landing.
class KimbetIntroView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetIntroView)

public:
    // `time` gives the monotonic time and must outlive the overlay. With no
    // landing the overlay uses a clock of its own, never flies, and takes its
    // motion from the reduced-motion setting when it first shows.
    KimbetIntroView(Clock &time, KimbetIntroLanding *landing, QWidget *parent = nullptr);
    ~KimbetIntroView() override;

    // Marks `widget` as the space the landing's rectangles are measured in.
    static void declareSpace(QWidget *widget);
    // `widget`'s rectangle in the nearest declared space around it (its
    // window when none is declared).
    static QRectF rectInSpace(const QWidget *widget);

    KimbetIntroClock *clock() const;
    KimbetIntroLanding *landing() const { return m_landing; }
    // The frame drawn at the clock's current time.
    KimbetIntroFrame currentFrame() const;
    bool isMonitoring() const { return m_monitoring; }
    bool hasFinished() const { return m_finished; }

signals:
    // The frame report at the end (once), just before finished().
    void reported(const KimbetIntroFrameReport &report);
    // The intro ended normally (once).
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void appear();
    void disappear();
    void installEventMonitor();
    void removeEventMonitor();
    bool isInOurWindow(QObject *object) const;
    void skip(const QString &reason);
    void measureMarkSlot();
    void onFrameDue();
    QCoro::Task<> watchUntilEnd(std::shared_ptr<CancellationToken> token);
    void finishIntro();

    Clock &m_time;
    QPointer<KimbetIntroLanding> m_landing;
    KimbetIntroClock *m_ownClock = nullptr;
    KimbetIntroFrameTimer *m_frameTimer;
    QPointer<KimbetIntroFrameProbeView> m_probeView;
    std::shared_ptr<CancellationToken> m_watch;
    bool m_monitoring = false;
    bool m_finished = false;
};
