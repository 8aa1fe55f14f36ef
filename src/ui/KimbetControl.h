#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

class KimbetTween;
class QGraphicsOpacityEffect;

// The press style for any button: the button is shown at 0.7 opacity while
// held and at 1 otherwise, the change taking the kit's `press` duration.
// The kit's own controls paint it themselves (KimbetControl); other buttons
// get it through apply().
//
// The style works through an opacity effect it installs on the button. A
// widget holds one graphics effect: installing another (setGraphicsEffect(),
// or a cross-fade of the button) deletes the style's effect, and the style
// ends with it; the button keeps the other effect and no longer dims.
class KimbetPressStyle final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetPressStyle)

public:
    static constexpr double pressedOpacity = 0.7;

    // Attaches the style to the button (replacing any graphics effect it
    // has); the style lives as long as the button or its effect. A button
    // that already has the style keeps it and gets the same style back.
    static KimbetPressStyle *apply(QAbstractButton *button);

    double opacity() const;

private:
    explicit KimbetPressStyle(QAbstractButton *button);

    void showOpacity(double opacity);

    QPointer<QGraphicsOpacityEffect> m_effect;
    KimbetTween *m_tween;
};

// The base of the kit's clickable controls: a button that keeps one hover
// flag of its own (false at start, and false while disabled) and animates
// its changes over the kit's `state` duration, and that, in the press style,
// dims itself to 0.7 while held over the `press` duration.
class KimbetControl : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetControl)

public:
    enum class PressLook { Plain, Dims };

    explicit KimbetControl(PressLook press, QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // 0 at rest, 1 under the pointer, in between while animating.
    double hoverProgress() const;
    // 1, or 0.7 while held (press style only), in between while animating.
    double pressOpacity() const;

    // A colour between two others; a fully transparent end takes the other's
    // hue so a fade from "nothing" does not pass through black.
    static QColor mix(const QColor &from, const QColor &to, double t);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);

    bool m_hovering = false;
    KimbetTween *m_hover;
    KimbetTween *m_press;
};
