/*
 * Drives the sign-in card's half of an intro landing. Each time sync() runs it takes a timeline
 * frame (the landing's frozen frame, or else the frame at the landing clock's current time) and
 * applies that frame's card opacity and rise through a graphics effect on the card. sync() creates
 * the effect and starts a frame timer when there is a frame, and removes both when there is none.
 * It runs at construction, on each timer tick and whenever the landing's running state changes.
 * Separately, the card's mark slot rectangle is reported to the landing as the flight target
 * whenever the slot or card moves, resizes or shows, and on each tick.
 */
#include "app/KimbetSignInReveal.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "app/KimbetIntroView.h"

// Draws the card at an opacity and moved down by some points, without
// touching its geometry, so the layout around the card never moves.
class KimbetSignInReveal::Effect final : public QGraphicsEffect
{
public:
    // Space the effect's bounding rectangle keeps below the card, so a card drawn lower by up to
    // this many points stays inside the repainted area.
    static constexpr double maxRise = 18.0;

    using QGraphicsEffect::QGraphicsEffect;

    void setValues(double opacity, double rise)
    {
        // sync() calls this on every frame tick, so unchanged values skip the repaint.
        if (opacity == m_opacity && rise == m_rise)
            return;
        m_opacity = opacity;
        m_rise = rise;
        update();
    }

    QRectF boundingRectFor(const QRectF &rect) const override
    {
        // The source rectangle widened downward, e.g. 0,0 400x300 becomes 0,0 400x318.
        return rect.united(rect.translated(0.0, maxRise));
    }

protected:
    void draw(QPainter *painter) override
    {
        // A fully transparent card draws nothing, not even the pixmap fetch.
        if (m_opacity <= 0.0)
            return;
        QPoint offset;
        // A pixmap source is fetched in its own logical coordinates; a widget source is fetched in
        // device pixels, with `offset` giving where that pixmap belongs.
        const Qt::CoordinateSystem system = sourceIsPixmap() ? Qt::LogicalCoordinates : Qt::DeviceCoordinates;
        const QPixmap pixmap = sourcePixmap(system, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        painter->save();
        // Multiplies into the painter's existing opacity and is capped at 1.
        painter->setOpacity(painter->opacity() * std::min(m_opacity, 1.0));
        // The device-pixel pixmap and offset are only correct with no world transform, so it is
        // cleared for this draw and brought back by restore().
        if (system == Qt::DeviceCoordinates)
            painter->setWorldTransform(QTransform());
        // The rise is a plain downward shift of the drawn pixmap; the card widget itself never
        // moves.
        painter->translate(0.0, m_rise);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_opacity = 1.0;
    double m_rise = 0.0;
};

KimbetSignInReveal::KimbetSignInReveal(QWidget *card, KimbetIntroLanding *landing, QWidget *markSlot)
    : QObject(card)
    , m_card(card)
    , m_landing(landing)
    , m_markSlot(markSlot)
    , m_timer(new KimbetIntroFrameTimer(this))
{
    // Each tick measures the mark slot before applying the frame, so the flight target follows the
    // card while it rises.
    connect(m_timer, &KimbetIntroFrameTimer::frameDue, this, [this] {
        reportSlot();
        sync();
    });
    // Starting or stopping the landing re-syncs at once, which adds or removes the effect without
    // waiting for a tick.
    if (landing)
        connect(landing, &KimbetIntroLanding::runningChanged, this, &KimbetSignInReveal::sync);
    if (markSlot)
        markSlot->installEventFilter(this);
    card->installEventFilter(this);
    // Applies the first frame right away, so a card shown during a landing never appears at full
    // opacity first.
    sync();
}

bool KimbetSignInReveal::hidesCardMark(const KimbetIntroLanding *landing)
{
    // Unlike isActive(), this also requires full motion: in a reduced-motion landing the card
    // still fades in but keeps painting its own mark.
    return landing && landing->isRunning() && landing->destination() == KimbetIntroLanding::Destination::SignIn
           && landing->motion() == KimbetIntroMotion::Full;
}

bool KimbetSignInReveal::isActive() const
{
    return m_landing && m_landing->isRunning()
           && m_landing->destination() == KimbetIntroLanding::Destination::SignIn;
}

std::optional<KimbetIntroFrame> KimbetSignInReveal::cardFrame() const
{
    if (!isActive())
        return std::nullopt;
    // A frozen frame takes precedence over the clock.
    if (const std::optional<KimbetIntroFrame> frozen = m_landing->frozenFrame())
        return frozen;
    // The same frame the overlay draws at this moment (not counted as one of
    // the overlay's frames).
    const KimbetIntroClock *clock = m_landing->clock();
    // Reads the clock directly rather than stepping it.
    return clock->frame(clock->now());
}

double KimbetSignInReveal::opacity() const
{
    const std::optional<KimbetIntroFrame> frame = cardFrame();
    // Without an active landing, the card is fully opaque.
    return frame ? frame->cardReveal : 1.0;
}

double KimbetSignInReveal::rise() const
{
    const std::optional<KimbetIntroFrame> frame = cardFrame();
    // Without an active landing, the card is not moved.
    return frame ? frame->cardRise : 0.0;
}

void KimbetSignInReveal::sync()
{
    // The card is watched through QPointer and may already be gone.
    if (!m_card)
        return;
    const std::optional<KimbetIntroFrame> frame = cardFrame();
    if (!frame) {
        // No frame means the landing is over or not aimed at the sign-in card, so the ticking
        // stops too.
        m_timer->stop();
        if (m_effect) {
            // Deletes the effect; the card paints as itself again, own mark included.
            m_card->setGraphicsEffect(nullptr);
            m_card->update();
        }
        return;
    }
    // m_effect only ever holds an Effect created below, so the downcast holds.
    auto *effect = static_cast<Effect *>(m_effect.data());
    if (!effect) {
        effect = new Effect(m_card);
        m_effect = effect;
        m_card->setGraphicsEffect(effect);
        // Reports the slot as soon as the reveal takes over the card, before the first tick.
        reportSlot();
    }
    effect->setValues(frame->cardReveal, frame->cardRise);
    if (!m_timer->isActive()) {
        const QScreen *screen = m_card->screen();
        // Ticks at the screen's refresh rate, or at 60 per second when there is no screen or its
        // rate reads as zero.
        m_timer->start(screen && screen->refreshRate() > 0.0 ? screen->refreshRate() : 60.0);
    }
}

void KimbetSignInReveal::reportSlot()
{
    // Nothing is reported once the landing is locked, or while the slot is missing or hidden,
    // since a hidden widget has no meaningful position.
    if (!m_landing || m_landing->isLocked() || !m_markSlot || !m_markSlot->isVisible())
        return;
    const QRectF rect = KimbetIntroView::rectInSpace(m_markSlot);
    // Reports only on change, since this runs on every tick and on many events.
    if (m_landing->cardSlotRect() != rect)
        m_landing->reportCardSlotRect(rect);
}

bool KimbetSignInReveal::eventFilter(QObject *watched, QEvent *event)
{
    // The card's own moves and resizes are watched too, because they carry the slot with them in
    // the landing's space.
    if (watched == m_markSlot || watched == m_card) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            reportSlot();
            break;
        default:
            break;
        }
    }
    // Only observes; each event still reaches its widget.
    return QObject::eventFilter(watched, event);
}
