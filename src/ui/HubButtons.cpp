/*
 * Paints the pages' two rectangular buttons over KimbetControl, which supplies the text, enabled
 * state, hover progress, press opacity and the mix() blend. Both take their size and centred label
 * from shared helpers. Each button works out its colours from its enabled state, its hover
 * progress and, for the outline button, its tone. Its paint event only fills, strokes and draws
 * with those colours.
 */
#include "ui/HubButtons.h"

#include <QPainter>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// Both buttons share the label metrics: mono 11, tracking 1.54, 22 points
// left and right, 13 above and below.
constexpr double titleSize = 11.0;
constexpr double titleTracking = 1.54;
constexpr double padX = 22.0;
constexpr double padY = 13.0;

// The single label font for both buttons, so that size and paint measure the same face.
QFont titleFont()
{
    return KimbetTheme::mono(titleSize, titleTracking);
}

// Text width plus 22 on each side, line height plus 13 above and below. A 60.3-wide title in a
// 14-tall line asks for 104.3 × 40 before ceilSize makes it a QSize.
QSize paddedSize(const QString &title)
{
    const QFont font = titleFont();
    return kimbetpaint::ceilSize(kimbetpaint::lineWidth(title, font) + 2 * padX,
                                 kimbetpaint::lineHeight(font) + 2 * padY);
}

// Centres the label in `rect`. In a 104-wide rect a 60-wide title starts at x = 22, matching the
// padding used for the size.
void drawTitle(QPainter &p, const QRect &rect, const QString &title, const QColor &color)
{
    const QFont font = titleFont();
    const double width = kimbetpaint::lineWidth(title, font);
    const double height = kimbetpaint::lineHeight(font);
    const QPointF topLeft(rect.x() + (rect.width() - width) / 2.0, rect.y() + (rect.height() - height) / 2.0);
    kimbetpaint::drawLine(p, font, color, title, topLeft);
}

} // namespace

// ---- HubPrimaryButton ----

HubPrimaryButton::HubPrimaryButton(const QString &title, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
{
    // A fixed size policy holds the button at its sizeHint, so a new title must also call
    // updateGeometry.
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HubPrimaryButton::setTitle(const QString &title)
{
    setText(title);
    // The padded size depends on the text, so the layout must ask again.
    updateGeometry();
    update();
}

QColor HubPrimaryButton::textColor() const
{
    // Disabled buttons drop to the low text colour on the bgControl fill below.
    return isEnabled() ? KimbetTheme::textInverse() : KimbetTheme::textLow();
}

QColor HubPrimaryButton::backgroundColor() const
{
    if (!isEnabled())
        return KimbetTheme::bgControl();
    // hoverProgress() sets the mix between white at rest and the brand colour.
    return mix(KimbetTheme::textWhite(), KimbetTheme::brand(), hoverProgress());
}

QSize HubPrimaryButton::sizeHint() const
{
    return paddedSize(text());
}

void HubPrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Antialiasing stays off so the rectangle fill keeps hard pixel edges, while text is still
    // smoothed.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Opacity is set first so fill and label dim together while pressed.
    p.setOpacity(pressOpacity());
    p.fillRect(rect(), backgroundColor());
    drawTitle(p, rect(), text(), textColor());
}

// ---- HubOutlineButton ----

HubOutlineButton::HubOutlineButton(const QString &title, Tone tone, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_tone(tone)
{
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HubOutlineButton::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
    update();
}

void HubOutlineButton::setTone(Tone tone)
{
    m_tone = tone;
    update();
}

QColor HubOutlineButton::textColor() const
{
    if (!isEnabled())
        return KimbetTheme::textLow();
    switch (m_tone) {
    case Tone::Neutral:
        return KimbetTheme::textHi();
    case Tone::Danger:
        // Only the Danger tone reacts to hover, blending text and border toward the error colour.
        return mix(KimbetTheme::textHi(), KimbetTheme::statusError(), hoverProgress());
    case Tone::Brand:
        return KimbetTheme::brand();
    }
    // Reached only for a Tone value outside the three cases.
    return KimbetTheme::textHi();
}

QColor HubOutlineButton::borderColor() const
{
    if (!isEnabled())
        return KimbetTheme::strokeSoft();
    switch (m_tone) {
    case Tone::Neutral:
        return KimbetTheme::strokeSoft();
    case Tone::Danger:
        return mix(KimbetTheme::strokeSoft(), KimbetTheme::statusError(), hoverProgress());
    case Tone::Brand:
        return KimbetTheme::brand();
    }
    return KimbetTheme::strokeSoft();
}

QColor HubOutlineButton::backgroundColor() const
{
    if (!isEnabled())
        return Qt::transparent;
    // Without hover the background is fully transparent, and paintEvent then skips the fill.
    return mix(Qt::transparent, KimbetTheme::sidebarActive(), hoverProgress());
}

QSize HubOutlineButton::sizeHint() const
{
    return paddedSize(text());
}

void HubOutlineButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setOpacity(pressOpacity());
    const QColor background = backgroundColor();
    // A zero-alpha colour would paint nothing, so the fill is skipped.
    if (background.alpha() > 0)
        p.fillRect(rect(), background);
    kimbetpaint::strokeInside(p, rect(), borderColor());
    drawTitle(p, rect(), text(), textColor());
}
