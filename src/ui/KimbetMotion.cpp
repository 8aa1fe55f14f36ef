#include "ui/KimbetMotion.h"

#include <algorithm>
#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QLayout>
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

// ---- KimbetSlideFade ----

KimbetSlideFade::KimbetSlideFade(Edge edge, QWidget *parent)
    : QWidget(parent)
    , m_edge(edge)
    , m_presence(new KimbetTween(0.0, this))
{
    // Not a fixed height: a layout caps a fixed height at the size hint,
    // which is made for the width the holder has before the layout gives it
    // a new one, while the height for the new width is what must hold. The
    // room a layout has over the hints goes to the neighbour that stretches.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(m_presence, &KimbetTween::valueChanged, this, &KimbetSlideFade::follow);
    connect(m_presence, &KimbetTween::finished, this, [this] {
        if (m_presence->target() <= 0.0)
            dropLeaving();
        apply();
    });
}

QWidget *KimbetSlideFade::shownContent() const
{
    return m_content ? m_content.data() : m_leaving.data();
}

double KimbetSlideFade::presence() const
{
    return m_presence->value();
}

double KimbetSlideFade::offset() const
{
    const double away = (1.0 - presence()) * contentHeight();
    return m_edge == Edge::top ? -away : away;
}

void KimbetSlideFade::enter(QWidget *content, bool animated)
{
    if (!content || content == m_content)
        return;
    dropLeaving();
    const bool swap = !m_content.isNull();
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    content->setParent(this);
    auto *effect = new QGraphicsOpacityEffect(content);
    content->setGraphicsEffect(effect);
    if (swap || !animated)
        m_presence->jumpTo(swap ? m_presence->target() : 1.0);
    else
        m_presence->jumpTo(0.0);
    apply();
    content->show();
    if (!swap && animated)
        m_presence->animateTo(1.0, KimbetKit::Duration::transition);
    updateGeometry();
}

void KimbetSlideFade::leave(bool animated)
{
    if (!m_content)
        return;
    dropLeaving();
    m_leaving = m_content;
    m_content = nullptr;
    m_leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_leaving->clearFocus();
    if (animated)
        m_presence->animateTo(0.0, KimbetKit::Duration::transition);
    else
        m_presence->jumpTo(0.0);
    updateGeometry();
}

void KimbetSlideFade::dropLeaving()
{
    if (!m_leaving)
        return;
    m_leaving->hide();
    m_leaving->deleteLater();
    m_leaving = nullptr;
}

int KimbetSlideFade::contentHeight() const
{
    return contentHeight(width());
}

int KimbetSlideFade::contentHeight(int width) const
{
    const QWidget *shown = shownContent();
    if (!shown)
        return 0;
    // The height a layout would give the content: its hint (for the width
    // it lies at) within its own minimum and maximum. A content with a fixed
    // height and no layout of its own has no hint and only the fixed height.
    const int w = width > 0 ? width : std::max(0, shown->sizeHint().width());
    const int hint = shown->hasHeightForWidth() ? shown->heightForWidth(w) : shown->sizeHint().height();
    return std::clamp(hint, shown->minimumHeight(), std::max(shown->minimumHeight(), shown->maximumHeight()));
}

bool KimbetSlideFade::hasHeightForWidth() const
{
    const QWidget *shown = shownContent();
    return shown && shown->hasHeightForWidth();
}

int KimbetSlideFade::heightForWidth(int width) const
{
    return int(std::lround(contentHeight(width) * presence()));
}

QSize KimbetSlideFade::sizeHint() const
{
    const QWidget *shown = shownContent();
    const int w = shown ? std::max(shown->sizeHint().width(), shown->minimumWidth()) : 0;
    return QSize(std::max(0, w), int(std::lround(contentHeight() * presence())));
}

QSize KimbetSlideFade::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void KimbetSlideFade::apply()
{
    QWidget *shown = shownContent();
    if (!shown)
        return;
    const int h = contentHeight();
    // Top: the content's lower edge rides the holder's; bottom: its upper
    // edge does, so it rises out of the lower edge as the holder grows.
    const int y = m_edge == Edge::top ? height() - h : 0;
    shown->setGeometry(0, y, width(), h);
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(shown->graphicsEffect())) {
        effect->setOpacity(presence());
        // At full opacity the effect would only cost an offscreen pass.
        effect->setEnabled(presence() < 1.0);
    }
}

void KimbetSlideFade::follow()
{
    updateGeometry();
    // The neighbours make room in the same frame, not one turn later.
    if (QWidget *parent = parentWidget(); parent && parent->layout() && parent->isVisible())
        parent->layout()->activate();
    apply();
}

bool KimbetSlideFade::event(QEvent *event)
{
    // The content asked for another height: follow it.
    if (event->type() == QEvent::LayoutRequest)
        follow();
    return QWidget::event(event);
}

void KimbetSlideFade::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply();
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

void KimbetMotion::setFadeOpacity(QGraphicsOpacityEffect *effect, double opacity)
{
    if (!effect)
        return;
    effect->setOpacity(opacity);
    effect->setEnabled(opacity < 1.0);
}
