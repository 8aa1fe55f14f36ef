/*
 * Holds two tweens, hover from 0 and press from 1, and each step of either repaints the control.
 * The hover flag changes only through setHovering(), which is fed by enter, leave and
 * enabled-change events. It animates only on a real change, and never while the control is
 * disabled. The press tween moves only in the Dims look. KimbetPressStyle gives any other button
 * the same dimming through an opacity effect, which is switched on only below full opacity. The
 * style deletes itself after the effect is destroyed.
 */
#include "ui/KimbetControl.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>

#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"

KimbetControl::KimbetControl(PressLook press, QWidget *parent)
    : QAbstractButton(parent)
    , m_hover(new KimbetTween(0.0, this))
    , m_press(new KimbetTween(1.0, this))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    connect(m_hover, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_press, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    // In the Plain look the press tween never leaves 1, so pressOpacity() always reads 1.
    if (press == PressLook::Dims) {
        connect(this, &QAbstractButton::pressed, this,
                [this] { m_press->animateTo(KimbetPressStyle::pressedOpacity, KimbetKit::Duration::press); });
        connect(this, &QAbstractButton::released, this,
                [this] { m_press->animateTo(1.0, KimbetKit::Duration::press); });
    }
}

double KimbetControl::hoverProgress() const
{
    return m_hover->value();
}

double KimbetControl::pressOpacity() const
{
    return m_press->value();
}

QColor KimbetControl::mix(const QColor &from, const QColor &to, double t)
{
    // Out-of-range values of t return an end colour unchanged.
    if (t <= 0.0)
        return from;
    if (t >= 1.0)
        return to;
    QColor a = from;
    QColor b = to;
    // A transparent end borrows the other end's RGB. From transparent black to opaque white at t =
    // 0.5 this gives white at alpha 0.5, where a plain blend would give half-transparent grey.
    if (a.alpha() == 0)
        a = QColor(b.red(), b.green(), b.blue(), 0);
    if (b.alpha() == 0)
        b = QColor(a.red(), a.green(), a.blue(), 0);
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(static_cast<float>(lerp(a.redF(), b.redF())), static_cast<float>(lerp(a.greenF(), b.greenF())),
                            static_cast<float>(lerp(a.blueF(), b.blueF())),
                            static_cast<float>(lerp(a.alphaF(), b.alphaF())));
}

void KimbetControl::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // Entering while disabled leaves the hover flag off.
    setHovering(isEnabled());
}

void KimbetControl::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void KimbetControl::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        setHovering(isEnabled() && underMouse());
}

void KimbetControl::setHovering(bool hovering)
{
    // The early return keeps repeated events from restarting a running animation.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_hover->animateTo(hovering ? 1.0 : 0.0, KimbetKit::Duration::state);
    update();
}

// ---- KimbetPressStyle ----

KimbetPressStyle::KimbetPressStyle(QAbstractButton *button)
    : QObject(button)
    , m_effect(new QGraphicsOpacityEffect(button))
    , m_tween(new KimbetTween(1.0, this))
{
    m_effect->setOpacity(1.0);
    // The effect starts disabled, so the button paints normally until it is first pressed.
    m_effect->setEnabled(false);
    button->setGraphicsEffect(m_effect);
    // Whoever deletes the effect (the button installing another one, or the
    // button going away) ends the style too; until the deferred deletion
    // runs, the pointer guard keeps the style off the freed effect.
    connect(m_effect, &QObject::destroyed, this, &QObject::deleteLater);
    connect(m_tween, &KimbetTween::valueChanged, this, &KimbetPressStyle::showOpacity);
    connect(button, &QAbstractButton::pressed, this, [this] {
        // m_effect is null once the effect has been deleted, so the tween is left alone.
        if (m_effect)
            m_tween->animateTo(pressedOpacity, KimbetKit::Duration::press);
    });
    connect(button, &QAbstractButton::released, this, [this] {
        if (m_effect)
            m_tween->animateTo(1.0, KimbetKit::Duration::press);
    });
}

KimbetPressStyle *KimbetPressStyle::apply(QAbstractButton *button)
{
    // A style is reused only while its effect is still the button's current effect. A style whose
    // effect was replaced is on its way out, so a new style is made for the button.
    const auto styles = button->findChildren<KimbetPressStyle *>(Qt::FindDirectChildrenOnly);
    for (KimbetPressStyle *style : styles) {
        if (style->m_effect && button->graphicsEffect() == style->m_effect)
            return style;
    }
    return new KimbetPressStyle(button);
}

void KimbetPressStyle::showOpacity(double opacity)
{
    if (!m_effect)
        return;
    m_effect->setOpacity(opacity);
    // The effect is enabled only below 1, so a button at rest paints without it.
    m_effect->setEnabled(opacity < 1.0);
}

double KimbetPressStyle::opacity() const
{
    return m_tween->value();
}
