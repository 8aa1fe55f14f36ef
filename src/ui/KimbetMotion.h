#pragma once

#include <functional>

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

// One animated number that follows the kit curve. A change made while the
// user asks for reduced motion lands at once.
class KimbetTween final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetTween)

public:
    explicit KimbetTween(double value, QObject *parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_target; }
    // Animates towards `target` over `seconds` (a KimbetKit duration).
    void animateTo(double target, double seconds);
    void jumpTo(double target);

signals:
    void valueChanged(double value);
    void finished();

private:
    void setValue(double value);

    double m_value;
    double m_target;
    QVariantAnimation *m_animation;
};

// Swaps one content for another keyed by a value: the old content fades out,
// the new one is built while invisible and fades in, so two contents never
// show at once. The content on screen always ends as the latest key's: a
// change back to the shown key while a swap is pending cancels the swap.
class KimbetInkCrossfade final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetInkCrossfade)

public:
    using ContentBuilder = std::function<QWidget *(const QVariant &key)>;

    static constexpr double fadeSeconds = 0.11;

    KimbetInkCrossfade(const QVariant &key, ContentBuilder content, QWidget *parent = nullptr);

    QVariant key() const { return m_key; }
    void setKey(const QVariant &key);

    QVariant shown() const { return m_shown; }
    double opacity() const;
    bool isSwapPending() const { return m_swapPending; }
    QWidget *contentWidget() const { return m_content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void contentSwapped(const QVariant &shown);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildContent();
    void swap();
    void applyOpacity(double value);

    ContentBuilder m_builder;
    QVariant m_key;
    QVariant m_shown;
    QPointer<QWidget> m_content;
    KimbetTween *m_opacity;
    bool m_swapPending = false;
    quint64 m_swapGeneration = 0;
};

// Holds one widget that enters and leaves by moving from and to an edge
// while it fades (the kit curve over the transition duration). The holder's
// height follows the part of the content that is in, so the neighbours in a
// layout make room and close up with it. The content lies at its full
// height and the holder clips it: nothing inside is rebuilt or squeezed,
// and presses reach it while it moves. A leaving content takes no input and
// is deleted once it is out.
class KimbetSlideFade final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetSlideFade)

public:
    enum class Edge { top, bottom };

    explicit KimbetSlideFade(Edge edge, QWidget *parent = nullptr);

    // Puts `content` in. With nothing in, it enters (moving when `animated`);
    // a content already in is swapped for it at once.
    void enter(QWidget *content, bool animated);
    // The content leaves (moving when `animated`).
    void leave(bool animated);

    // The content in or entering; null once it started to leave.
    QWidget *content() const { return m_content; }
    // The content on screen, the leaving one included.
    QWidget *shownContent() const;
    // 0 out ... 1 in.
    double presence() const;
    double opacity() const { return presence(); }
    // How far the content lies from its resting place, towards the edge
    // (negative: above it, positive: below it).
    double offset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A content whose height follows its width (a message that wraps) gives
    // the holder its height for the width the layout is about to give it:
    // the holder's own width is then still the old one, and a height made
    // from it left the content short of or over its edge.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int contentHeight() const;
    int contentHeight(int width) const;
    void follow();
    void apply();
    void dropLeaving();

    Edge m_edge;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_leaving;
    KimbetTween *m_presence;
};

// The "settled" flag of the signed-in shell, read by views that animate
// section changes: false while the shell draws its first layout, true after.
// Views outside the shell read true.
class KimbetMotion final
{
public:
    KimbetMotion() = delete;

    static bool hubSettled(const QWidget *widget);
    static void setHubSettled(QWidget *widget, bool settled);

    // Sets a fade's opacity, the effect on only below full opacity. A fully
    // opaque effect that is on draws its widget straight onto the window's
    // device, and a faded widget inside it then opens a second painter on
    // that device, which fails (Qt prints "A paint device can only be painted
    // by one painter at a time" and the inner widget is not drawn).
    static void setFadeOpacity(QGraphicsOpacityEffect *effect, double opacity);
};
