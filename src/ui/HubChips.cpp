/*
 * Draws the filter bar's chip and dropdown controls, both outlined and labelled in the same
 * tracked monospaced font. Each keeps an active flag and a KimbetTween that runs between 0 and 1.
 * Text and frame colours take the tween's current value, and each tween step repaints the control.
 * The dropdown owns a QMenu that it styles at construction and pops up under itself on click. An
 * anchor reader created with each popup keeps the menu under the chip until it hides.
 */
#include "ui/HubChips.h"

#include <QMenu>
#include <QPainter>

#include "ui/HubOverlayMenu.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

// --- HubChip ---------------------------------------------------------------

HubChip::HubChip(const QString &title, bool isActive, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_active(isActive)
    , m_activeTween(new KimbetTween(isActive ? 1.0 : 0.0, this))
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    // Each tween step repaints, so the colours follow the animation.
    connect(m_activeTween, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void HubChip::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Repeated calls with the same state return early and leave a running animation alone.
    m_activeTween->animateTo(active ? 1.0 : 0.0, KimbetKit::Duration::state);
}

QFont HubChip::titleFont()
{
    return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10, KimbetTheme::FontDesign::Monospaced, 1.2);
}

QColor HubChip::textColor() const
{
    const QColor rest = mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), hoverProgress());
    // Hover first lifts the resting text, then the active value blends that result toward textHi.
    // A fully active chip shows textHi whatever the hover.
    return mix(rest, KimbetTheme::textHi(), m_activeTween->value());
}

QColor HubChip::frameColor() const
{
    return mix(KimbetTheme::strokeSoft(), KimbetTheme::textHi(), m_activeTween->value());
}

QSize HubChip::sizeHint() const
{
    const QFont f = titleFont();
    // 12 points each side and 7 above and below. drawLine's x of 12 in paintEvent matches the left
    // half of this padding.
    return kimbetpaint::ceilSize(kimbetpaint::lineWidth(text(), f) + 24, kimbetpaint::lineHeight(f) + 14);
}

void HubChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    kimbetpaint::strokeInside(p, QRectF(rect()), frameColor());
    const QFont f = titleFont();
    const double h = kimbetpaint::lineHeight(f);
    p.setRenderHint(QPainter::TextAntialiasing);
    kimbetpaint::drawLine(p, f, textColor(), text(), QPointF(12, (height() - h) / 2.0));
}

// --- HubDropdown ----------------------------------------------------------

HubDropdown::HubDropdown(const QString &title, bool isActive, double maxTitleWidth, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_active(isActive)
    , m_maxTitleWidth(maxTitleWidth)
    , m_activeTween(new KimbetTween(isActive ? 1.0 : 0.0, this))
    , m_menu(new QMenu)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    connect(m_activeTween, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    // The kit's panel, painted from the first frame: the desktop's menu
    // look and a black window before the first paint do not fit the bar.
    const auto rgba = [](const QColor &c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    m_menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 6px 0; }"
                                         "QMenu::item { color: %3; padding: 7px 16px; background: transparent; }"
                                         "QMenu::item:selected { color: %4; background: %5; }"
                                         "QMenu::item:disabled { color: %6; }"
                                         "QMenu::separator { height: 1px; background: %2; margin: 6px 0; }")
                              .arg(rgba(KimbetTheme::bgPanel()), rgba(KimbetTheme::strokeSoft()),
                                   rgba(KimbetTheme::textHi()), rgba(KimbetTheme::textWhite()),
                                   rgba(KimbetTheme::sidebarActive()), rgba(KimbetTheme::textLow())));
    // The menu items share the chip's label font.
    m_menu->setFont(HubChip::titleFont());
    // An opaque, palette-filled window together with the style sheet keeps the panel colour from
    // the first frame.
    m_menu->setAttribute(Qt::WA_TranslucentBackground, false);
    m_menu->setAutoFillBackground(true);
    QPalette menuPalette = m_menu->palette();
    menuPalette.setColor(QPalette::Window, KimbetTheme::bgPanel());
    m_menu->setPalette(menuPalette);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A menu with no actions is never shown, so the click does nothing.
        if (m_menu->isEmpty())
            return;
        // Opens directly under the chip's bottom-left corner, in global coordinates.
        m_menu->popup(mapToGlobal(QPoint(0, height())));
        // While open, the menu stays under its chip when the window is
        // resized and the bar lays itself out again; it closes with the chip.
        auto *anchor = new HubMenuAnchorReader(
            this, [this](const QRectF &) { if (m_menu->isVisible()) m_menu->move(mapToGlobal(QPoint(0, height()))); },
            [this] { m_menu->hide(); }, m_menu);
        // The anchor lives only while the menu is open, and a new one is made on each click.
        connect(m_menu, &QMenu::aboutToHide, anchor, &QObject::deleteLater);
    });
}

HubDropdown::~HubDropdown()
{
    // The menu was created without a parent, so the dropdown deletes it here itself.
    delete m_menu;
}

void HubDropdown::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Same rule as HubChip::setActive: only a real change starts the tween.
    m_activeTween->animateTo(active ? 1.0 : 0.0, KimbetKit::Duration::state);
}

void HubDropdown::setTitle(const QString &title)
{
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

QString HubDropdown::shownTitle() const
{
    // Titles wider than m_maxTitleWidth end in an ellipsis, and the size and paint paths both use
    // this shown text.
    return QFontMetricsF(HubChip::titleFont()).elidedText(text(), Qt::ElideRight, m_maxTitleWidth);
}

QColor HubDropdown::textColor() const
{
    const QColor rest = mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), hoverProgress());
    return mix(rest, KimbetTheme::textHi(), m_activeTween->value());
}

QColor HubDropdown::frameColor() const
{
    return mix(KimbetTheme::strokeSoft(), KimbetTheme::textHi(), m_activeTween->value());
}

QSize HubDropdown::sizeHint() const
{
    const QFont f = HubChip::titleFont();
    // Built on the shown title, so the width never exceeds m_maxTitleWidth plus the 24 of padding.
    return kimbetpaint::ceilSize(kimbetpaint::lineWidth(shownTitle(), f) + 24, kimbetpaint::lineHeight(f) + 14);
}

void HubDropdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    kimbetpaint::strokeInside(p, QRectF(rect()), frameColor());
    const QFont f = HubChip::titleFont();
    p.setRenderHint(QPainter::TextAntialiasing);
    kimbetpaint::drawLine(p, f, textColor(), shownTitle(), QPointF(12, (height() - kimbetpaint::lineHeight(f)) / 2.0));
}
