/*
 * Builds a labelled check box from two widgets: the outer KimbetCheckbox owns the on state and
 * paints the label, and a child KimbetCheckboxBox paints the square and takes the clicks. The
 * child is 22 points square, 4 points wider than its drawn 14-point square on every side. The
 * outer widget carries a matching margin on its left, top and bottom so those extra points fall
 * inside it, and OverhangItem hides that margin from layouts. A click reaches setOn() through
 * toggle(), and setOn() drives a tween; every colour and opacity getter reads that tween, and each
 * tween step repaints both widgets.
 */
#include "ui/KimbetCheckbox.h"

#include <QEvent>
#include <QPainter>

#include "core/AppConfiguration.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// Space between the box's right edge and the label; it also serves as the right-hand click band,
// which is why clickMargins() leaves that side at zero.
constexpr double labelGap = 8.0;

// Sizes and places the checkbox as if its click margin were not there.
class OverhangItem final : public QWidgetItem
{
public:
    explicit OverhangItem(QWidget *widget)
        : QWidgetItem(widget)
    {
    }

    QSize sizeHint() const override { return shrink(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return shrink(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return shrink(QWidgetItem::maximumSize()); }
    // Grows the slot the layout hands out by the click margins, so the widget overhangs its slot;
    // a slot at (10, 10) puts the widget at (6, 6), with 4 extra points on the left, top and
    // bottom.
    void setGeometry(const QRect &rect) override
    {
        const QMargins m = KimbetCheckbox::clickMargins();
        widget()->setGeometry(rect.adjusted(-m.left(), -m.top(), m.right(), m.bottom()));
    }
    // Undoes the growth in setGeometry() so the layout reads back exactly the rectangle it set.
    QRect geometry() const override
    {
        const QMargins m = KimbetCheckbox::clickMargins();
        return widget()->geometry().adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    }

private:
    // Clamped at zero so a size smaller than the margins cannot turn negative.
    static QSize shrink(const QSize &size)
    {
        const QMargins m = KimbetCheckbox::clickMargins();
        return QSize(std::max(0, size.width() - m.left() - m.right()), std::max(0, size.height() - m.top() - m.bottom()));
    }
};

} // namespace

// The three points are fractions of the shorter side, measured from the top-left corner. In the
// 14-point square the stroke runs from (3.36, 7.28) down to (6.02, 10.08) and up to (10.92, 3.92).
// A non-square rectangle gets a tick sized to its shorter side that is not centred along the
// longer one.
QPainterPath KimbetCheckTick::path(const QRectF &rect)
{
    const double s = std::min(rect.width(), rect.height());
    const double x = rect.x();
    const double y = rect.y();
    QPainterPath p;
    p.moveTo(x + 0.24 * s, y + 0.52 * s);
    p.lineTo(x + 0.43 * s, y + 0.72 * s);
    p.lineTo(x + 0.78 * s, y + 0.28 * s);
    return p;
}

const QUrl &KimbetConsent::termsURL()
{
    // Built once, on the first call; a later change to the fallback origin is not picked up.
    static const QUrl url(AppConfiguration::fallbackWebOrigin() + QStringLiteral("/legal/terms"));
    return url;
}

const QUrl &KimbetConsent::privacyURL()
{
    static const QUrl url(AppConfiguration::fallbackWebOrigin() + QStringLiteral("/legal/privacy-policy"));
    return url;
}

const QFont &KimbetConsentBlock::font()
{
    // Built once on first use and shared by every caller, including each checkbox's default label
    // font.
    static const QFont font = KimbetTheme::face(QStringLiteral("JetBrainsMono-Regular"), 10,
                                                KimbetTheme::FontDesign::Monospaced);
    return font;
}

// ---- KimbetCheckboxBox ----

KimbetCheckboxBox::KimbetCheckboxBox(KimbetCheckbox *owner)
    : KimbetControl(PressLook::Plain, owner)
    , m_owner(owner)
{
    // 14 + 2 × 4 = 22 points square, so the 4-point band around the drawn square also takes
    // clicks.
    setFixedSize(side + 2 * hitInset, side + 2 * hitInset);
    connect(this, &QAbstractButton::clicked, owner, [owner] { owner->toggle(); });
    // Slots run in the order they were connected, so the owner is toggled first and then
    // repainted.
    connect(this, &QAbstractButton::clicked, owner, [owner] { owner->update(); });
}

// The square is drawn inset by hitInset, which leaves the click band transparent. When the box is
// disabled the opacity falls to 0.6, and the tick's opacity is multiplied on top: at a tween value
// of 0.5 the tick shows at 0.3.
void KimbetCheckboxBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(m_owner->pictureOpacity());
    const QRectF square(hitInset, hitInset, side, side);
    p.fillRect(square, m_owner->fillColor());
    kimbetpaint::strokeInside(p, square, m_owner->borderColor());
    const double tick = m_owner->tickOpacity();
    if (tick > 0.0) {
        p.setOpacity(m_owner->pictureOpacity() * tick);
        // The tick is drawn in the base background colour, so it reads as cut out of the accent
        // fill.
        QPen pen(KimbetKit::bgBase(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(KimbetCheckTick::path(square));
    }
}

// ---- KimbetCheckbox ----

KimbetCheckbox::KimbetCheckbox(const QString &label, const QColor &accent, const QString &accessibilityText,
                               QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_accent(accent)
    , m_labelFont(KimbetConsentBlock::font())
    , m_box(new KimbetCheckboxBox(this))
    , m_onTween(new KimbetTween(0.0, this))
{
    // The name goes on the child box because it is the part that takes focus and clicks.
    m_box->setAccessibleName(accessibilityText);
    // A tween step changes the label colour, painted here, and the fill, border and tick, painted
    // by the box, so both must repaint.
    connect(m_onTween, &KimbetTween::valueChanged, this, [this] {
        update();
        m_box->update();
    });
    connect(m_box, &KimbetControl::pressed, this, [this] { update(); });
    // The height is fixed at sizeHint(); the width may stretch.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Sets the starting description, "Unchecked", to match m_on.
    updateAccessibility();
}

QMargins KimbetCheckbox::clickMargins()
{
    // Gives (4, 4, 0, 4).
    const int m = KimbetCheckboxBox::hitInset;
    // The 8-point gap to the label holds the right-hand margin.
    return QMargins(m, m, 0, m);
}

QLayoutItem *KimbetCheckbox::layoutItem()
{
    // Makes a new item on each call; the layout it is passed to through addItem() owns it.
    return new OverhangItem(this);
}

void KimbetCheckbox::setOn(bool on)
{
    // An unchanged value returns early, so neither the animation nor the signal repeats.
    if (on == m_on)
        return;
    m_on = on;
    m_onTween->animateTo(on ? 1.0 : 0.0, KimbetKit::Duration::state);
    updateAccessibility();
    update();
    m_box->update();
    // Emitted straight away with the new value, while the tween is still animating toward it.
    emit isOnChanged(on);
}

void KimbetCheckbox::toggle()
{
    // Clicks are dropped while the box is disabled. setOn() makes no such check, so code can still
    // change the state of a disabled box.
    if (!isBoxEnabled())
        return;
    setOn(!m_on);
}

void KimbetCheckbox::setBoxEnabled(bool enabled)
{
    // Only the child box is disabled. The outer widget stays enabled, and labelColor() and
    // pictureOpacity() read the box's state.
    m_box->setEnabled(enabled);
    update();
    m_box->update();
}

bool KimbetCheckbox::isBoxEnabled() const
{
    return m_box->isEnabled();
}

bool KimbetCheckbox::isHovering() const
{
    return m_box->isHovering();
}

void KimbetCheckbox::setLabelFont(const QFont &font)
{
    m_labelFont = font;
    updateGeometry();
    placeBox();
    update();
}

QColor KimbetCheckbox::fillColor() const
{
    // Runs from the control background when off to the accent when on, following the tween.
    return KimbetControl::mix(KimbetTheme::bgControl(), m_accent, m_onTween->value());
}

QColor KimbetCheckbox::borderColor() const
{
    // The off border lightens toward secondary text as the hover tween rises, and the whole border
    // then blends to the accent as the box turns on; once fully on, hovering no longer shows.
    const QColor off = KimbetControl::mix(KimbetTheme::strokeSoft(), KimbetTheme::textSecondary(), m_box->hoverProgress());
    return KimbetControl::mix(off, m_accent, m_onTween->value());
}

QColor KimbetCheckbox::labelColor() const
{
    // A disabled box gives the mid text colour whether it is on or off.
    if (!isBoxEnabled())
        return KimbetTheme::textMid();
    return KimbetControl::mix(KimbetTheme::textSecondary(), KimbetTheme::textHi(), m_onTween->value());
}

double KimbetCheckbox::tickOpacity() const
{
    return m_onTween->value();
}

double KimbetCheckbox::pictureOpacity() const
{
    return isBoxEnabled() ? 1.0 : 0.6;
}

double KimbetCheckbox::boxMiddleAboveBaseline() const
{
    // The box is centred on the middle of the label's capitals: with its
    // bottom edge on the baseline a 14-point box stood some 3 points above
    // a 10-point upper-case label.
    return QFontMetricsF(m_labelFont).capHeight() / 2.0;
}

// The baseline is measured from the top edge inside the margin. It is the larger of the font's
// ascent and the box's upper half above its middle, so neither the label nor the box pokes above
// that edge. With an ascent of 9 and a cap height of 7, 3.5 + 7 = 10.5 wins.
double KimbetCheckbox::baseline() const
{
    const double half = KimbetCheckboxBox::side / 2.0;
    return std::max(QFontMetricsF(m_labelFont).ascent(), boxMiddleAboveBaseline() + half);
}

QRect KimbetCheckbox::boxRect() const
{
    const QMargins m = clickMargins();
    // Continuing that example: middle = 10.5 − 3.5 = 7, and the box top is 4 + round(7 − 7) = 4.
    const double middle = baseline() - boxMiddleAboveBaseline();
    const int top = m.top() + static_cast<int>(std::round(middle - KimbetCheckboxBox::side / 2.0));
    return QRect(m.left(), top, KimbetCheckboxBox::side, KimbetCheckboxBox::side);
}

QSize KimbetCheckbox::sizeHint() const
{
    const QMargins m = clickMargins();
    const QFontMetricsF metrics(m_labelFont);
    const double labelTop = baseline() - metrics.ascent();
    const double boxBottom = baseline() - boxMiddleAboveBaseline() + KimbetCheckboxBox::side / 2.0;
    // The height is the lower of the box's bottom and the label's bottom, both measured from the
    // same baseline.
    const double height = std::max(boxBottom, labelTop + metrics.ascent() + metrics.descent());
    const double width = KimbetCheckboxBox::side + labelGap + kimbetpaint::lineWidth(m_label, m_labelFont);
    // The width is 14 + 8 plus the label's width. Margins add 4 on the left and 8 in height, with
    // nothing on the right, and the result is rounded up to whole pixels.
    return kimbetpaint::ceilSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize KimbetCheckbox::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout never squeezes the label or the box.
    return sizeHint();
}

void KimbetCheckbox::placeBox()
{
    const QRect box = boxRect();
    const int inset = KimbetCheckboxBox::hitInset;
    // The child's origin sits hitInset up and to the left of the drawn square it paints.
    m_box->move(box.x() - inset, box.y() - inset);
}

void KimbetCheckbox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Re-placed after every resize. setLabelFont() does the same, because the baseline depends on
    // the font.
    placeBox();
}

void KimbetCheckbox::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Repaints when this widget's own enabled state changes; the label colour still follows the
    // box's state.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void KimbetCheckbox::updateAccessibility()
{
    // The description tracks m_on and is refreshed by each setOn() that changes it.
    m_box->setAccessibleDescription(m_on ? QStringLiteral("Checked") : QStringLiteral("Unchecked"));
}

void KimbetCheckbox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QMargins m = clickMargins();
    // The label starts at 4 + 14 + 8 = 26 points from the left edge.
    const double labelLeft = m.left() + KimbetCheckboxBox::side + labelGap;
    const double labelTop = m.top() + baseline() - QFontMetricsF(m_labelFont).ascent();
    kimbetpaint::drawLine(p, m_labelFont, labelColor(), m_label, QPointF(labelLeft, labelTop));
}
