#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QUrl>
#include <QWidget>
#include <QWidgetItem>

#include "ui/KimbetControl.h"

class KimbetTween;
class KimbetCheckbox;

// The tick drawn inside the box.
class KimbetCheckTick final
{
public:
    KimbetCheckTick() = delete;
    static QPainterPath path(const QRectF &rect);
};

// Addresses of the terms and the privacy policy on the maker's web site.
class KimbetConsent final
{
public:
    KimbetConsent() = delete;
    static const QUrl &termsURL();
    static const QUrl &privacyURL();
};

// The font of the sign-in form's small print.
class KimbetConsentBlock final
{
public:
    KimbetConsentBlock() = delete;
    static const QFont &font();
};

// The clickable box: 14 x 14 points drawn, 22 x 22 points that take clicks.
class KimbetCheckboxBox final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetCheckboxBox)

public:
    explicit KimbetCheckboxBox(KimbetCheckbox *owner);

    static constexpr int side = 14;
    static constexpr int hitInset = 4;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KimbetCheckbox *m_owner;
};

// A square check box with a label beside it, 8 points apart, the box centred
// on the capitals of the label's first line. Only the box toggles; the label
// does not.
//
// The box takes clicks 4 points beyond its edge while it takes only its 14
// points in a layout. A widget cannot take clicks outside its own rectangle,
// so the checkbox widget carries a 4-point margin on its left, top and bottom
// edges: add it to a layout with addItem(checkbox->layoutItem()) and the
// layout sees it without the margin.
class KimbetCheckbox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetCheckbox)

public:
    KimbetCheckbox(const QString &label, const QColor &accent, const QString &accessibilityText,
                   QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    // Whether the box reacts to clicks and hovering.
    void setBoxEnabled(bool enabled);
    bool isBoxEnabled() const;
    bool isHovering() const;

    QColor accent() const { return m_accent; }
    QString labelText() const { return m_label; }
    void setLabelFont(const QFont &font);

    QColor fillColor() const;
    QColor borderColor() const;
    QColor labelColor() const;
    double tickOpacity() const;
    double pictureOpacity() const;

    // The box's 14-point square in this widget's coordinates.
    QRect boxRect() const;
    KimbetCheckboxBox *box() const { return m_box; }

    // A layout item that places the checkbox without its click margin.
    QLayoutItem *layoutItem();
    static QMargins clickMargins();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void isOnChanged(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class KimbetCheckboxBox;
    void toggle();
    void placeBox();
    double baseline() const;
    double boxMiddleAboveBaseline() const;
    void updateAccessibility();

    QString m_label;
    QColor m_accent;
    QFont m_labelFont;
    bool m_on = false;
    KimbetCheckboxBox *m_box;
    KimbetTween *m_onTween;
};
