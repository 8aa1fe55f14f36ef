#include "ui/HubWords.h"

#include <QPainter>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

using kimbetpaint::lineHeight;
using kimbetpaint::lineWidth;

namespace {
// Tag, spacer and trailing text sit 12 points apart; the spacer is at
// least 8 points long.
constexpr double rowSpacing = 12.0;
constexpr double spacerMinimum = 8.0;
} // namespace

// ---- HubSectionTag ----

HubSectionTag::HubSectionTag(const QString &title, const std::optional<QString> &trailing, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_trailing(trailing)
    , m_compact(compact)
{
    setSizePolicy(trailing ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont HubSectionTag::tagFont() const
{
    return m_compact ? KimbetTheme::mono(9, 1.44) : KimbetTheme::mono(10, 2);
}

QFont HubSectionTag::trailingFont()
{
    return KimbetTheme::mono(10, 2);
}

QSize HubSectionTag::sizeHint() const
{
    double width = lineWidth(tagText(), tagFont());
    double height = lineHeight(tagFont());
    if (m_trailing) {
        width += 2 * rowSpacing + spacerMinimum + lineWidth(*m_trailing, trailingFont());
        height = std::max(height, lineHeight(trailingFont()));
    }
    return kimbetpaint::ceilSize(width, height);
}

QSize HubSectionTag::minimumSizeHint() const
{
    // The tag keeps its natural width; the trailing text may be cut.
    double width = lineWidth(tagText(), tagFont());
    double height = lineHeight(tagFont());
    if (m_trailing) {
        width += 2 * rowSpacing + spacerMinimum;
        height = std::max(height, lineHeight(trailingFont()));
    }
    return kimbetpaint::ceilSize(width, height);
}

void HubSectionTag::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont tag = tagFont();
    const double tagWidth = lineWidth(tagText(), tag);
    kimbetpaint::drawLine(p, tag, KimbetTheme::brand(), tagText(), QPointF(0, (height() - lineHeight(tag)) / 2.0));
    if (!m_trailing)
        return;
    const QFont trailing = trailingFont();
    const double room = std::max(0.0, width() - tagWidth - 2 * rowSpacing - spacerMinimum);
    const double shownWidth = std::min(room, lineWidth(*m_trailing, trailing));
    kimbetpaint::drawLine(p, trailing, KimbetTheme::textMid(), *m_trailing,
                          QPointF(width() - shownWidth, (height() - lineHeight(trailing)) / 2.0), room);
}

// ---- HubWord ----

HubWord::HubWord(const QString &text, const QFont &font, const QColor &color, bool mayBeCut, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font)
    , m_color(color)
    , m_mayBeCut(mayBeCut)
{
    setSizePolicy(mayBeCut ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HubWord::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

void HubWord::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize HubWord::sizeHint() const
{
    return kimbetpaint::ceilSize(lineWidth(m_text, m_font), lineHeight(m_font));
}

QSize HubWord::minimumSizeHint() const
{
    if (m_mayBeCut)
        return kimbetpaint::ceilSize(0, lineHeight(m_font));
    return sizeHint();
}

void HubWord::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    kimbetpaint::drawLine(p, m_font, m_color, m_text, QPointF(0, (height() - lineHeight(m_font)) / 2.0),
                          m_mayBeCut ? width() : -1.0);
}

HubColumnTitle::HubColumnTitle(const QString &title, QWidget *parent)
    : HubWord(title, KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(), false, parent)
{
}

HubStatusWord::HubStatusWord(const QString &text, const QColor &color, QWidget *parent)
    : HubWord(text, KimbetTheme::mono(10, 1.2), color, true, parent)
{
}

// ---- clickable words ----

HubClickableWord::HubClickableWord(const QString &title, const QFont &font, const QColor &rest, const QColor &hover,
                                   QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_font(font)
    , m_rest(rest)
    , m_hover(hover)
{
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor HubClickableWord::textColor() const
{
    return mix(m_rest, m_hover, hoverProgress());
}

void HubClickableWord::setHoverColor(const QColor &color)
{
    m_hover = color;
    update();
}

QSize HubClickableWord::sizeHint() const
{
    return kimbetpaint::ceilSize(lineWidth(text(), m_font), lineHeight(m_font));
}

void HubClickableWord::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setOpacity(pressOpacity());
    kimbetpaint::drawLine(p, m_font, textColor(), text(), QPointF(0, (height() - lineHeight(m_font)) / 2.0));
}

HubLinkWord::HubLinkWord(const QString &title, QWidget *parent)
    : HubClickableWord(title, KimbetTheme::mono(11, 0.66), KimbetTheme::brand(), KimbetTheme::textWhite(), parent)
{
}

HubMutedWord::HubMutedWord(const QString &title, const QColor &hoverColor, double size, QWidget *parent)
    : HubClickableWord(title, KimbetTheme::mono(size, 1.6), KimbetTheme::textMid(), hoverColor, parent)
{
}
