#include "ui/KimbetMotion.h"

#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QVariantAnimation>

#include "platform/ReducedMotion.h"
#include "ui/KimbetKit.h"

KimbetTween::KimbetTween(double value, QObject *parent)
    : QObject(parent)
    , m_value(value)
    , m_target(value)
    , m_animation(new QVariantAnimation(this))
{
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setValue(v.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        setValue(m_target);
        emit finished();
    });
}

void KimbetTween::animateTo(double target, double seconds)
{
    const KimbetKit::Animation kit = KimbetKit::animation(seconds);
    if (kit.milliseconds <= 0) {
        jumpTo(target);
        return;
    }
    if (target == m_target && m_animation->state() == QAbstractAnimation::Running)
        return;
    m_animation->stop();
    m_target = target;
    if (target == m_value) {
        emit finished();
        return;
    }
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->setDuration(kit.milliseconds);
    m_animation->setEasingCurve(kit.curve);
    m_animation->start();
}

void KimbetTween::jumpTo(double target)
{
    m_animation->stop();
    m_target = target;
    setValue(target);
    emit finished();
}

void KimbetTween::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

// ---- KimbetInkCrossfade ----

KimbetInkCrossfade::KimbetInkCrossfade(const QVariant &key, ContentBuilder content, QWidget *parent)
    : QWidget(parent)
    , m_builder(std::move(content))
    , m_key(key)
    , m_shown(key)
    , m_opacity(new KimbetTween(1.0, this))
{
    connect(m_opacity, &KimbetTween::valueChanged, this, &KimbetInkCrossfade::applyOpacity);
    buildContent();
}

double KimbetInkCrossfade::opacity() const
{
    return m_opacity->value();
}

void KimbetInkCrossfade::setKey(const QVariant &key)
{
    if (key == m_key)
        return;
    m_key = key;

    if (platform::ReducedMotion::isOn()) {
        ++m_swapGeneration;
        m_swapPending = false;
        if (m_shown != key) {
            m_shown = key;
            buildContent();
            emit contentSwapped(m_shown);
        }
        m_opacity->jumpTo(1.0);
        return;
    }

    if (key == m_shown) {
        // Back to what is on screen before the swap ran: drop the swap and
        // bring the same content back instead of showing the abandoned key.
        ++m_swapGeneration;
        m_swapPending = false;
        m_opacity->animateTo(1.0, fadeSeconds);
        return;
    }

    m_opacity->animateTo(0.0, fadeSeconds);
    if (m_swapPending)
        return; // the pending swap picks up the latest key when it runs
    m_swapPending = true;
    const quint64 generation = ++m_swapGeneration;
    QTimer::singleShot(static_cast<int>(fadeSeconds * 1000), this, [this, generation] {
        if (generation == m_swapGeneration)
            swap();
    });
}

void KimbetInkCrossfade::swap()
{
    m_swapPending = false;
    if (m_shown != m_key) {
        // The fade out ends at this moment too; make sure the new content
        // starts invisible whichever timer ran first.
        m_opacity->jumpTo(0.0);
        m_shown = m_key;
        buildContent();
        emit contentSwapped(m_shown);
    }
    m_opacity->animateTo(1.0, fadeSeconds);
}

void KimbetInkCrossfade::buildContent()
{
    if (m_content) {
        // Hidden now: with reduced motion the old content is still opaque,
        // and its deferred deletion may come after the next paint.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = m_builder ? m_builder(m_shown) : nullptr;
    if (!m_content)
        return;
    m_content->setParent(this);
    auto *effect = new QGraphicsOpacityEffect(m_content);
    effect->setOpacity(m_opacity->value());
    // At full opacity the effect would only cost an offscreen pass.
    effect->setEnabled(m_opacity->value() < 1.0);
    m_content->setGraphicsEffect(effect);
    m_content->setGeometry(rect());
    m_content->show();
    updateGeometry();
}

void KimbetInkCrossfade::applyOpacity(double value)
{
    if (!m_content)
        return;
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_content->graphicsEffect())) {
        effect->setOpacity(value);
        effect->setEnabled(value < 1.0);
    }
}

QSize KimbetInkCrossfade::sizeHint() const
{
    return m_content ? m_content->sizeHint() : QSize(0, 0);
}

QSize KimbetInkCrossfade::minimumSizeHint() const
{
    return m_content ? m_content->minimumSizeHint() : QSize(0, 0);
}

void KimbetInkCrossfade::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
}

// ---- settled flag ----

namespace {
constexpr const char *settledProperty = "hubSettled";
}

bool KimbetMotion::hubSettled(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(settledProperty);
        if (value.isValid())
            return value.toBool();
    }
    return true;
}

void KimbetMotion::setHubSettled(QWidget *widget, bool settled)
{
    widget->setProperty(settledProperty, settled);
}
