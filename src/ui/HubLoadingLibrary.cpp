/*
 * Paints the loading placeholder: the mark, the caption and a track, stacked and centred. Two
 * animations drive it. The fill eases the track's fill to a new width on each setProgress. The
 * breathing loops the mark's opacity: it starts the first time the widget shows while not bare,
 * and it is paused while the widget is hidden or bare. With reduced motion both jump straight to
 * their end values. Each animation frame repaints only the small rectangle it touches.
 */
#include "ui/HubLoadingLibrary.h"

#include <QPainter>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include "platform/ReducedMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

const QString loadingText = QStringLiteral("LOADING LIBRARY");
constexpr double markWidth = 70.4;
constexpr double markHeight = 44.0;
constexpr double textGap = 26.0;
constexpr double lineGap = 16.0;
// Raises the whole stack 10 points above the true centre.
constexpr double lift = 10.0;

QFont loadingFont()
{
    return KimbetTheme::mono(11, 2.2);
}

// The platform's standard ease-in-out and ease-out curves.
QEasingCurve easeInOut()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    // A single cubic Bézier segment from (0,0) to (1,1), with control points (0.42,0) and
    // (0.58,1).
    c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
}

QEasingCurve easeOut()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
}

} // namespace

const QColor &HubLoadingLibrary::ground()
{
    static const QColor color = QColor::fromRgb(14, 15, 17);
    return color;
}

double HubLoadingLibrary::fillWidth(double progress)
{
    // The negated test also catches NaN. The fill runs from 8% to 92% of the track: 0 gives 13.44,
    // 0.5 gives 168 × 0.5 = 84, and 2 clamps to 1 and gives 154.56.
    if (!(progress > 0.0))
        return trackWidth * 0.08;
    return trackWidth * (0.08 + 0.84 * std::min(progress, 1.0));
}

HubLoadingLibrary::HubLoadingLibrary(double progress, bool bare, QWidget *parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_bare(bare)
    , m_fillWidth(fillWidth(progress))
    , m_fill(new QVariantAnimation(this))
{
    // paintEvent fills the whole rect with the ground, so Qt can skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(bare ? QString() : QStringLiteral("Loading library"));
    m_fill->setDuration(350);
    m_fill->setEasingCurve(easeOut());
    connect(m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fillWidth = v.toDouble();
        update(trackRepaintRect());
    });
}

double HubLoadingLibrary::markOpacity() const
{
    // Under reduced motion the mark is fully opaque whatever value is stored.
    return platform::ReducedMotion::isOn() ? 1.0 : m_markOpacity;
}

bool HubLoadingLibrary::isBreathAnimating() const
{
    return m_breath && m_breath->state() == QAbstractAnimation::Running;
}

void HubLoadingLibrary::setProgress(double progress)
{
    // An exact repeat does nothing and leaves a running fill animation alone.
    if (progress == m_progress)
        return;
    m_progress = progress;
    const double target = fillWidth(progress);
    // The restart starts from the width now on screen, so changing the target mid-animation
    // continues from where the fill is.
    m_fill->stop();
    if (platform::ReducedMotion::isOn()) {
        m_fillWidth = target;
        update(trackRepaintRect());
        return;
    }
    m_fill->setStartValue(m_fillWidth);
    m_fill->setEndValue(target);
    m_fill->start();
}

void HubLoadingLibrary::setBare(bool bare)
{
    if (bare == m_bare)
        return;
    m_bare = bare;
    setAccessibleName(bare ? QString() : QStringLiteral("Loading library"));
    // Started only when visible; otherwise showEvent starts it later.
    if (!bare && isVisible())
        startBreathing();
    updateBreathAnimation();
    update();
}

void HubLoadingLibrary::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_bare)
        startBreathing();
    updateBreathAnimation();
}

void HubLoadingLibrary::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateBreathAnimation();
}

void HubLoadingLibrary::updateBreathAnimation()
{
    // m_breath exists only once breathing has started without reduced motion.
    if (!m_breath)
        return;
    const bool shown = isVisible() && !m_bare;
    if (shown && m_breath->state() == QAbstractAnimation::Paused)
        m_breath->resume();
    else if (!shown && m_breath->state() == QAbstractAnimation::Running)
        m_breath->pause();
}

void HubLoadingLibrary::startBreathing()
{
    // m_breathing is also set in the reduced-motion branch, so a widget first shown under reduced
    // motion never creates the animation later.
    if (m_breathing)
        return;
    m_breathing = true;
    if (platform::ReducedMotion::isOn()) {
        m_markOpacity = 1.0;
        update();
        return;
    }
    // 0.6 -> 1.0 -> 0.6, 0.8 s each way, for as long as the placeholder shows.
    m_breath = new QSequentialAnimationGroup(this);
    for (const auto &[from, to] : {std::pair{0.6, 1.0}, std::pair{1.0, 0.6}}) {
        // Each step is parented to the group, which owns it.
        auto *step = new QVariantAnimation(m_breath);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(800);
        step->setEasingCurve(easeInOut());
        connect(step, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_markOpacity = v.toDouble();
            update(markRepaintRect());
        });
        m_breath->addAnimation(step);
    }
    // A loop count of -1 repeats forever; the group only pauses and resumes after this.
    m_breath->setLoopCount(-1);
    m_breath->start();
}

double HubLoadingLibrary::stackHeight() const
{
    // The stack is 44 points of mark, a 26-point gap, the caption line, a 16-point gap and the
    // 1-point track.
    return markHeight + textGap + kimbetpaint::lineHeight(loadingFont()) + lineGap + 1.0;
}

QRectF HubLoadingLibrary::markFrame() const
{
    // For example, with a 600-point height and a 14-point caption line, the stack is 101 points
    // tall and top = (600 − 101) / 2 − 10 = 239.5.
    const double top = (height() - stackHeight()) / 2.0 - lift;
    return QRectF(width() / 2.0 - markWidth / 2.0, top, markWidth, markHeight);
}

QRectF HubLoadingLibrary::textRect() const
{
    const QFont font = loadingFont();
    const double w = kimbetpaint::lineWidth(loadingText, font);
    return QRectF(width() / 2.0 - w / 2.0, markFrame().bottom() + textGap, w, kimbetpaint::lineHeight(font));
}

QRectF HubLoadingLibrary::trackRect() const
{
    return QRectF(width() / 2.0 - trackWidth / 2.0, textRect().bottom() + lineGap, trackWidth, 1.0);
}

// The pixels an antialiased change of the mark or of the fill can touch.
QRect HubLoadingLibrary::markRepaintRect() const
{
    // toAlignedRect rounds outward to whole pixels; one more pixel on each side covers
    // antialiasing bleed.
    return markFrame().toAlignedRect().adjusted(-1, -1, 1, 1);
}

QRect HubLoadingLibrary::trackRepaintRect() const
{
    return trackRect().toAlignedRect().adjusted(-1, -1, 1, 1);
}

void HubLoadingLibrary::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ground());
    // Bare: the ground only.
    if (m_bare)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    p.setOpacity(markOpacity());
    p.fillPath(KimbetMarkShape::path(markFrame()), Qt::white);

    p.setOpacity(0.72);
    kimbetpaint::drawLine(p, loadingFont(), Qt::white, loadingText, textRect().topLeft());

    const QRectF track = trackRect();
    // With antialiasing off, the 1-point track and fill snap to whole pixels instead of blending
    // over two rows when the top is fractional.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setOpacity(0.12);
    p.fillRect(track, Qt::white);
    p.setOpacity(0.9);
    // The fill is drawn over the 0.12 track at 0.9 opacity, from the track's left edge.
    p.fillRect(QRectF(track.left(), track.top(), m_fillWidth, 1.0), Qt::white);
}
