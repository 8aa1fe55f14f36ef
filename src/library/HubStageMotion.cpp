#include "library/HubStageMotion.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QWidget>

#include "ui/KimbetMotion.h"

HubStageLift::HubStageLift(QObject *parent)
    : QGraphicsDropShadowEffect(parent)
{
    setColor(QColor::fromRgbF(0, 0, 0, 0.7));
    setBlurRadius(32);
    setOffset(0, 24);
    refresh();
}

void HubStageLift::setShadowShown(bool shown)
{
    if (shown == m_shadow)
        return;
    m_shadow = shown;
    updateBoundingRect();
    refresh();
}

void HubStageLift::setOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    refresh();
}

QRectF HubStageLift::boundingRectFor(const QRectF &rect) const
{
    return m_shadow ? QGraphicsDropShadowEffect::boundingRectFor(rect) : rect;
}

void HubStageLift::draw(QPainter *painter)
{
    if (m_opacity <= 0.0)
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    if (m_shadow)
        QGraphicsDropShadowEffect::draw(painter);
    else
        drawSource(painter);
    painter->restore();
}

void HubStageLift::setPlain(bool plain)
{
    if (plain == m_plain)
        return;
    m_plain = plain;
    refresh();
}

void HubStageLift::refresh()
{
    // Without a shadow and at full opacity the effect would only cost an
    // offscreen pass.
    setEnabled(!m_plain && (m_shadow || m_opacity < 1.0));
    update();
}

namespace HubStageMotion {

namespace {

constexpr const char *tweenName = "stage-fade";

KimbetTween *freshTween(QWidget *widget, double from)
{
    delete widget->findChild<KimbetTween *>(QLatin1String(tweenName), Qt::FindDirectChildrenOnly);
    auto *tween = new KimbetTween(from, widget);
    tween->setObjectName(QLatin1String(tweenName));
    QObject::connect(tween, &KimbetTween::valueChanged, widget, [widget](double value) { setOpacity(widget, value); });
    return tween;
}

} // namespace

double opacity(const QWidget *widget)
{
    if (!widget)
        return 0.0;
    if (auto *lift = qobject_cast<HubStageLift *>(widget->graphicsEffect()))
        return lift->opacity();
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect()))
        return effect->isEnabled() ? effect->opacity() : 1.0;
    return 1.0;
}

void setOpacity(QWidget *widget, double value)
{
    if (auto *lift = qobject_cast<HubStageLift *>(widget->graphicsEffect())) {
        lift->setOpacity(value);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        if (value >= 1.0)
            return;
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(value);
    effect->setEnabled(value < 1.0);
}

void fadeIn(QWidget *widget, double seconds)
{
    setOpacity(widget, 0.0);
    KimbetTween *tween = freshTween(widget, 0.0);
    QObject::connect(tween, &KimbetTween::finished, tween, &QObject::deleteLater);
    tween->animateTo(1.0, seconds);
}

void fadeOut(QWidget *widget, double seconds)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->clearFocus();
    KimbetTween *tween = freshTween(widget, opacity(widget));
    QObject::connect(tween, &KimbetTween::finished, widget, [widget] {
        widget->hide();
        widget->deleteLater();
    });
    tween->animateTo(0.0, seconds);
}

bool isFading(const QWidget *widget)
{
    return widget && widget->findChild<KimbetTween *>(QLatin1String(tweenName), Qt::FindDirectChildrenOnly);
}

} // namespace HubStageMotion
