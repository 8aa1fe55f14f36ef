/*
 * Plays the startup intro over a widget: a brand mark traced along its outline and then filled,
 * with a wordmark under it, over a curtain, and optionally flying into a sign-in card's slot.
 * KimbetIntroStage paints one KimbetIntroFrame and holds no state of its own. KimbetIntroView asks
 * a clock (its own, or the landing's) for the frame at the current time on every paint, with
 * repaints driven by a frame timer at the screen's refresh rate. While the intro runs, an
 * application-wide event filter turns mouse presses and keys in the window into skips, and a
 * coroutine waits out the clock's remaining time and calls finishIntro() once. appear() on a
 * non-spontaneous show starts all of this; disappear(), on hide or destruction, stops it.
 */
#include "app/KimbetIntroView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "platform/ReducedMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

QString wordmarkText()
{
    return QStringLiteral("Tessaro");
}

// One font serves both to measure the lockup in markSlot() and to paint the wordmark, so the slot
// and the drawing agree.
QFont wordmarkFont()
{
    return KimbetTheme::mono(12.0, 2.6);
}

double screenRefreshHz(const QWidget *widget)
{
    // The refresh rate falls back to 60 Hz when there is no screen or it reports no rate.
    const QScreen *screen = widget->screen();
    if (screen && screen->refreshRate() > 0.0)
        return screen->refreshRate();
    return 60.0;
}

} // namespace

// ---- Stage ----

KimbetIntroStage::KimbetIntroStage(const KimbetIntroFrame &frame, const KimbetIntroLanding *landing)
    : m_frame(frame)
    , m_landing(landing)
{
}

bool KimbetIntroStage::canFly() const
{
    // Flight needs a SignIn landing and both rectangles known with a positive width; otherwise
    // scale stays 1 and offset 0.
    if (!m_landing || m_landing->destination() != KimbetIntroLanding::Destination::SignIn)
        return false;
    const std::optional<QRectF> mark = m_landing->markRect();
    const std::optional<QRectF> card = m_landing->cardSlotRect();
    return mark && card && mark->width() > 0.0 && card->width() > 0.0;
}

double KimbetIntroStage::travelScale() const
{
    if (!canFly())
        return 1.0;
    // The scale runs linearly from 1 to the card/mark width ratio: with a 40-wide mark and an
    // 80-wide card slot, travel 0.5 gives 1.5 and travel 1 gives 2.
    return 1.0 + m_frame.travel * (m_landing->cardSlotRect()->width() / m_landing->markRect()->width() - 1.0);
}

QPointF KimbetIntroStage::travelOffset() const
{
    if (!canFly())
        return {};
    const QPointF delta = m_landing->cardSlotRect()->center() - m_landing->markRect()->center();
    // The offset grows linearly from zero to the full centre-to-centre distance as travel goes
    // from 0 to 1.
    return m_frame.travel * delta;
}

double KimbetIntroStage::lockupOpacity() const
{
    if (canFly())
        return m_frame.lockupOpacity;
    // Nowhere to fly to: the lockup fades out where it stands instead.
    return m_frame.lockupOpacity * (1.0 - m_frame.travel);
}

QRectF KimbetIntroStage::markSlot(const QRectF &area)
{
    const double height = markSide + lockupSpacing + kimbetpaint::lineHeight(wordmarkFont());
    const QPointF centre = area.center();
    return QRectF(centre.x() - markSide / 2.0, centre.y() - height / 2.0, markSide, markSide);
}

QPainterPath KimbetIntroStage::trimmed(const QPainterPath &path, double fraction)
{
    // At full trim the path is returned as is, curves included; any partial trim flattens curves
    // into polylines.
    if (fraction >= 1.0)
        return path;
    QPainterPath out;
    if (fraction <= 0.0)
        return out;
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    // The length is summed over all subpaths, and tracing goes through them in order: at fraction
    // 0.5 over two outlines of length 100 each, the first is drawn whole and closed and the second
    // not at all.
    double total = 0.0;
    for (const QPolygonF &polygon : polygons) {
        for (qsizetype i = 1; i < polygon.size(); ++i)
            total += QLineF(polygon.at(i - 1), polygon.at(i)).length();
    }
    double left = fraction * total;
    for (const QPolygonF &polygon : polygons) {
        // Tracing stops at the first empty polygon, or once the length budget is spent.
        if (polygon.isEmpty() || left <= 0.0)
            break;
        out.moveTo(polygon.first());
        bool whole = true;
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon.at(i - 1), polygon.at(i));
            const double length = segment.length();
            if (length <= left) {
                out.lineTo(segment.p2());
                left -= length;
                continue;
            }
            // The last segment is cut partway: 4 units left on a 10-unit segment end 40% along it,
            // and a zero-length segment ends at its start.
            out.lineTo(segment.pointAt(length > 0.0 ? left / length : 0.0));
            left = 0.0;
            whole = false;
            break;
        }
        // A fully traced closed outline joins at its start like the whole mark.
        if (whole && polygon.size() > 2 && polygon.first() == polygon.last())
            out.closeSubpath();
    }
    return out;
}

void KimbetIntroStage::paint(QPainter &painter, const QRectF &area) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    if (m_frame.curtainOpacity > 0.0) {
        // The curtain's opacity is clamped to 1, and it fills the whole area with the base
        // background, hiding the content under it.
        painter.setOpacity(std::min(m_frame.curtainOpacity, 1.0));
        painter.fillRect(area, KimbetTheme::bgBase());
    }

    const double lockup = lockupOpacity();
    if (lockup > 0.0) {
        const QRectF slot = markSlot(area);

        // The mark layer: the slot stays put, the layer travels and scales.
        painter.save();
        // The painter moves to the slot's centre plus the travel offset and then scales, so the
        // mark, built around the origin, scales about its own centre.
        painter.translate(slot.center() + travelOffset());
        const double scale = travelScale();
        painter.scale(scale, scale);
        const QPainterPath mark = KimbetMarkShape::path(QRectF(-markSide / 2.0, -markSide / 2.0, markSide, markSide));
        // The stroke is drawn only when some of the outline is traced; stroke and fill each
        // multiply their own opacity by the lockup's.
        if (m_frame.strokeOpacity > 0.0 && m_frame.markTrim > 0.0) {
            QPen pen(KimbetTheme::brand(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            pen.setMiterLimit(10.0);
            painter.setOpacity(lockup * m_frame.strokeOpacity);
            painter.strokePath(trimmed(mark, m_frame.markTrim), pen);
        }
        if (m_frame.fillOpacity > 0.0) {
            painter.setOpacity(lockup * m_frame.fillOpacity);
            painter.fillPath(mark, KimbetTheme::brand());
        }
        painter.restore();

        if (m_frame.wordmarkOpacity > 0.0) {
            const QFont font = wordmarkFont();
            const double width = kimbetpaint::lineWidth(wordmarkText(), font);
            // The wordmark is painted after the mark layer is restored, so it does not travel or
            // scale: it stays centred under the original slot, lowered by wordmarkRise.
            const QPointF topLeft(area.center().x() - width / 2.0,
                                  slot.bottom() + lockupSpacing + m_frame.wordmarkRise);
            painter.setOpacity(lockup * m_frame.wordmarkOpacity);
            kimbetpaint::drawLine(painter, font, KimbetTheme::textMid(), wordmarkText(), topLeft);
        }
    }
    painter.restore();
}

// ---- Probe view ----

QString KimbetIntroFrameProbeView::identifier()
{
    return QStringLiteral("kimbet.intro.probe");
}

KimbetIntroFrameProbeView::KimbetIntroFrameProbeView(KimbetIntroFrameProbe *probe, QWidget *painted,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_probe(probe)
{
    setObjectName(identifier());
    // Transparent to the mouse, without focus and 1x1 in size, the probe view does not get in the
    // way of input.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(1, 1);
    // The window may only now be on its way to the screen: attach once the
    // event loop has run, as the overlay's own show has completed by then.
    QPointer<QWidget> target(painted);
    // A QPointer is captured, so a painted widget destroyed before the timer fires is handed on as
    // null.
    QTimer::singleShot(0, this, [this, target] {
        // The overlay may have gone away meanwhile; then there is nothing to count.
        if (!m_probe || !isVisible())
            return;
        QWidget *top = window();
        // A top-level widget without a native window yet passes a null handle.
        m_probe->attach(top ? top->windowHandle() : nullptr, target.data());
    });
}

// ---- Overlay ----

KimbetIntroView::KimbetIntroView(Clock &time, KimbetIntroLanding *landing, QWidget *parent)
    : QWidget(parent)
    , m_time(time)
    , m_landing(landing)
    , m_frameTimer(new KimbetIntroFrameTimer(this))
{
    // Without a landing, the view owns a clock as its child; with one, it uses the landing's clock
    // (see clock()).
    if (!landing)
        m_ownClock = new KimbetIntroClock(time, this);
    setAccessibleName(QStringLiteral("Kimbet Hub, Tessaro"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(m_frameTimer, &KimbetIntroFrameTimer::frameDue, this, &KimbetIntroView::onFrameDue);
    // The overlay covers its parent, and eventFilter() keeps it covering it as the parent resizes.
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

KimbetIntroView::~KimbetIntroView()
{
    // Hide events do not reach a widget that is being destroyed while shown, so teardown here
    // removes the application filter and cancels the watch token that watchUntilEnd() relies on.
    disappear();
}

void KimbetIntroView::declareSpace(QWidget *widget)
{
    // A widget is marked as a coordinate space through a dynamic property named by
    // KimbetIntroLanding::space().
    widget->setProperty(KimbetIntroLanding::space().toUtf8().constData(), true);
}

QRectF KimbetIntroView::rectInSpace(const QWidget *widget)
{
    const QByteArray name = KimbetIntroLanding::space().toUtf8();
    const QWidget *space = widget;
    // The walk climbs from the widget itself to its nearest marked ancestor, falling back to the
    // window; the result is the widget's rect in that space.
    while (space && !space->property(name.constData()).toBool())
        space = space->parentWidget();
    if (!space)
        space = widget->window();
    const QPoint origin = widget == space ? QPoint(0, 0) : widget->mapTo(space, QPoint(0, 0));
    return QRectF(QPointF(origin), QSizeF(widget->size()));
}

KimbetIntroClock *KimbetIntroView::clock() const
{
    if (m_ownClock)
        return m_ownClock;
    return m_landing ? m_landing->clock() : nullptr;
}

KimbetIntroFrame KimbetIntroView::currentFrame() const
{
    const KimbetIntroClock *c = clock();
    // With no clock, a default-constructed frame is returned.
    return c ? c->frame(c->now()) : KimbetIntroFrame{};
}

void KimbetIntroView::paintEvent(QPaintEvent *)
{
    KimbetIntroClock *c = clock();
    if (!c)
        return;
    const KimbetIntroFrame frame = c->frame(c->now());
    // Every paint is counted, so the probe can compare evaluations with frames requested in
    // onFrameDue().
    c->probe()->countEvaluation();
    QPainter painter(this);
    KimbetIntroStage(frame, m_landing).paint(painter, QRectF(rect()));
}

void KimbetIntroView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is no new appearance.
    if (!event->spontaneous())
        appear();
}

void KimbetIntroView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Likewise, a minimise does not tear the intro down.
    if (!event->spontaneous())
        disappear();
}

void KimbetIntroView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The mark slot depends on both the view's size and its place in the space, so a resize and a
    // move each remeasure it.
    measureMarkSlot();
}

void KimbetIntroView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    measureMarkSlot();
}

void KimbetIntroView::appear()
{
    KimbetIntroClock *c = clock();
    if (!c)
        return;
    KimbetIntroMotion motion;
    bool lands = false;
    if (m_landing) {
        motion = m_landing->motion();
        // The mark lands only when the landing's destination is SignIn; without a landing, the
        // motion follows the platform's reduced-motion setting.
        lands = m_landing->destination() == KimbetIntroLanding::Destination::SignIn;
    } else {
        motion = platform::ReducedMotion::isOn() ? KimbetIntroMotion::Reduced : KimbetIntroMotion::Full;
    }
    // The clock restarts on every appearance, and the slot is measured even after the intro has
    // finished, so the landing still learns the position.
    c->start(c->now(), motion, lands);
    measureMarkSlot();
    // Once finished, a later show sets up no monitor, frame timer, probe view or watch.
    if (m_finished)
        return;

    installEventMonitor();
    // A probe view from an earlier appearance is replaced and not reused.
    delete m_probeView;
    m_probeView = new KimbetIntroFrameProbeView(c->probe(), this, this);
    m_probeView->move(width() / 2, height() / 2);
    m_probeView->show();
    m_frameTimer->start(screenRefreshHz(this));
    // The first frame is requested at once rather than one timer interval later.
    onFrameDue();

    // An earlier watch is cancelled before a new token is made, so only one watchUntilEnd()
    // coroutine can finish the intro.
    if (m_watch)
        m_watch->cancel();
    m_watch = std::make_shared<CancellationToken>();
    watchUntilEnd(m_watch);
}

void KimbetIntroView::disappear()
{
    removeEventMonitor();
    m_frameTimer->stop();
    if (KimbetIntroClock *c = clock())
        c->probe()->stop();
    if (m_watch) {
        // With virtual time the watch resumes right here and returns at once.
        const std::shared_ptr<CancellationToken> watch = std::move(m_watch);
        watch->cancel();
    }
}

void KimbetIntroView::installEventMonitor()
{
    // The flag pairs each install with one removal, so appear() and disappear() may run
    // repeatedly.
    if (m_monitoring)
        return;
    qApp->installEventFilter(this);
    m_monitoring = true;
}

void KimbetIntroView::removeEventMonitor()
{
    if (!m_monitoring)
        return;
    qApp->removeEventFilter(this);
    m_monitoring = false;
}

bool KimbetIntroView::isInOurWindow(QObject *object) const
{
    const QWidget *top = window();
    if (!top)
        return false;
    // Events sent to the native window count as well as those sent to its widgets.
    if (top->windowHandle() && object == top->windowHandle())
        return true;
    if (const auto *widget = qobject_cast<const QWidget *>(object))
        return widget->window() == top;
    return false;
}

bool KimbetIntroView::eventFilter(QObject *watched, QEvent *event)
{
    // Parent resizes are followed even when not monitoring; returning false leaves the event to
    // the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (!m_monitoring)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!isInOurWindow(watched))
            return false;
        // The other platform's numbers for the event types, so the log line
        // reads the same everywhere: 1 left, 3 right, 25 any other button.
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        const int type = button == Qt::LeftButton ? 1 : button == Qt::RightButton ? 3 : 25;
        skip(QStringLiteral("event type ") + QString::number(type));
        // Returning true swallows the press, so the content under the intro never sees it.
        return true;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        if (!isInOurWindow(watched))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keyboard shortcuts keep working during the intro.
        if (key->modifiers() & Qt::ControlModifier)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim the key so no shortcut fires; its key press comes next.
            event->accept();
            return true;
        }
        // The log gives the key's native scan code.
        skip(QStringLiteral("event type 10 keyCode ") + QString::number(key->nativeScanCode()));
        return true;
    }
    default:
        return false;
    }
}

void KimbetIntroView::mousePressEvent(QMouseEvent *event)
{
    // Reached only without the monitor: the stage's own click.
    event->accept();
    skip(QStringLiteral("click"));
}

void KimbetIntroView::skip(const QString &reason)
{
    KimbetIntroClock *c = clock();
    // Nothing is logged or repainted when the clock does not accept the skip.
    if (!c || !c->skip(c->now()))
        return;
    HubFileLog::append(QStringLiteral("[Intro] skipped by input: ") + reason);
    update();
}

void KimbetIntroView::measureMarkSlot()
{
    // Nothing is reported without a landing, once it is locked, or while hidden, and an unchanged
    // slot is not reported again.
    if (!m_landing || m_landing->isLocked() || !isVisible())
        return;
    const QPointF origin = rectInSpace(this).topLeft();
    // The slot is computed in the view's own coordinates, then shifted by the view's origin in the
    // space.
    const QRectF slot = KimbetIntroStage::markSlot(QRectF(rect())).translated(origin);
    if (m_landing->markRect() != slot)
        m_landing->reportMarkRect(slot);
}

void KimbetIntroView::onFrameDue()
{
    KimbetIntroClock *c = clock();
    if (!c)
        return;
    // Hits reach the stage only while the curtain is fully up; then they
    // pass to the content below.
    setAttribute(Qt::WA_TransparentForMouseEvents, c->frame(c->now()).curtainOpacity < 1.0);
    measureMarkSlot();
    c->probe()->noteFrameRequested();
    update();
}

QCoro::Task<> KimbetIntroView::watchUntilEnd(std::shared_ptr<CancellationToken> token)
{
    // `this` is alive for as long as the token is not cancelled: hiding and
    // destroying the overlay both cancel it.
    const QPointer<KimbetIntroClock> clock = this->clock();
    // The clock is watched through a QPointer, so its destruction ends the coroutine instead of
    // leaving a dangling pointer.
    Clock &time = m_time;
    while (!token->isCancelled()) {
        if (!clock)
            co_return;
        const double left = clock->remaining(clock->now());
        if (left <= 0.0)
            break;
        // The wait is capped at 50 ms, at least 1 ms, and rounded up: 12.3 ms left waits 13 ms and
        // 0.4 ms waits 1; the tiny subtraction keeps an exact 12 ms from rounding up to 13 through
        // floating-point error.
        const auto wait = std::chrono::milliseconds(
            std::max<qint64>(1, qint64(std::ceil(std::min(left, 0.05) * 1000.0 - 1e-6))));
        // Passing the token lets cancellation wake the sleep early.
        co_await time.sleep(wait, token.get());
    }
    // A cancelled watch ends without finishing the intro; only running out of time finishes it.
    if (token->isCancelled())
        co_return;
    finishIntro();
}

void KimbetIntroView::finishIntro()
{
    // The flag makes finishing happen once and also keeps later calls to appear() from starting
    // again.
    if (m_finished)
        return;
    m_finished = true;
    removeEventMonitor();
    m_frameTimer->stop();
    KimbetIntroClock *c = clock();
    c->probe()->stop();
    const KimbetIntroFrameReport report = c->probe()->report();
    HubFileLog::append(report.summary());
    m_watch.reset();
    update();
    // The report is logged and emitted first, then the landing finishes, and finished() comes
    // last.
    emit reported(report);
    if (m_landing)
        m_landing->finish();
    emit finished();
}
