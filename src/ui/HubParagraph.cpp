#include "ui/HubParagraph.h"

#include <cmath>

#include <QFontMetricsF>
#include <QTextLayout>

namespace {

struct Laid
{
    QList<QTextLine> lines;
    double height = 0;
};

// A line feed in the text starts a new line, as it does in a label.
QString withLineBreaks(const QString &text)
{
    QString laid = text;
    laid.replace(u'\n', QChar::LineSeparator);
    return laid;
}

// Lays the text out line by line; the caller keeps the layout alive.
Laid layOut(QTextLayout &layout, double width, double lineSpacing, int maxLines)
{
    Laid laid;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        if (!laid.lines.isEmpty())
            y += lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        laid.lines.append(line);
        if (maxLines > 0 && laid.lines.size() >= maxLines)
            break;
    }
    layout.endLayout();
    laid.height = y;
    return laid;
}

} // namespace

HubParagraph::HubParagraph(const QString &text, const QFont &font, const QColor &color, Mode mode, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font)
    , m_color(color)
    , m_mode(mode)
{
    QSizePolicy policy(QSizePolicy::Preferred, mode == Mode::wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(mode == Mode::wraps);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HubParagraph::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void HubParagraph::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QString HubParagraph::spacedRichText(const QString &text, double lineSpacing)
{
    QString body = text.toHtmlEscaped();
    body.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1px;"
                          " -qt-line-height-type:line-distance;\">%2</p>")
        .arg(lineSpacing)
        .arg(body);
}

void HubParagraph::setLineSpacing(double points)
{
    m_lineSpacing = points;
    updateGeometry();
}

void HubParagraph::setMaximumLines(int lines)
{
    m_maxLines = lines;
    updateGeometry();
}

void HubParagraph::setMinimumScale(double scale)
{
    m_minScale = scale;
    updateGeometry();
}

void HubParagraph::setMaximumTextWidth(double width)
{
    m_maxWidth = width;
    updateGeometry();
}

void HubParagraph::setBoxHeight(double height)
{
    m_boxHeight = height;
    updateGeometry();
}

double HubParagraph::singleLineWidth(const QString &text, const QFont &font)
{
    return text.isEmpty() ? 0.0 : QFontMetricsF(font).horizontalAdvance(text);
}

double HubParagraph::wrappedHeight(const QString &text, const QFont &font, double width, double lineSpacing,
                                   int maxLines)
{
    QTextLayout layout(withLineBreaks(text), font);
    return layOut(layout, width, lineSpacing, maxLines).height;
}

void HubParagraph::drawWrapped(QPainter &p, const QString &text, const QFont &font, const QColor &color,
                               QPointF topLeft, double width, double lineSpacing, int maxLines)
{
    QTextLayout layout(withLineBreaks(text), font);
    const Laid laid = layOut(layout, width, lineSpacing, maxLines);
    p.setPen(color);
    for (qsizetype i = 0; i < laid.lines.size(); ++i) {
        const QTextLine &line = laid.lines.at(i);
        const bool cut = maxLines > 0 && i == laid.lines.size() - 1 && line.textStart() + line.textLength() < text.size();
        if (!cut) {
            line.draw(&p, topLeft);
            continue;
        }
        // The last line that fits ends in an ellipsis.
        const QFontMetricsF metrics(font);
        const QString rest = text.mid(line.textStart());
        const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
        p.setFont(font);
        p.drawText(QPointF(topLeft.x(), topLeft.y() + line.y() + line.ascent()), shown);
    }
}

double HubParagraph::layoutWidth(double width) const
{
    return m_maxWidth > 0 ? std::min(width, m_maxWidth) : width;
}

double HubParagraph::shownScale() const
{
    const double natural = singleLineWidth(m_text, m_font);
    if (natural <= width() || natural <= 0)
        return 1.0;
    return std::max(m_minScale, double(width()) / natural);
}

int HubParagraph::heightForWidth(int width) const
{
    if (m_mode == Mode::oneLine)
        return sizeHint().height();
    return int(std::ceil(wrappedHeight(m_text, m_font, layoutWidth(width), m_lineSpacing, m_maxLines) - 1e-6));
}

QSize HubParagraph::sizeHint() const
{
    const double natural = singleLineWidth(m_text, m_font);
    const QFontMetricsF metrics(m_font);
    const double lineHeight = std::max(m_boxHeight, metrics.height());
    const double w = m_maxWidth > 0 ? std::min(natural, m_maxWidth) : natural;
    if (m_mode == Mode::oneLine)
        return {int(std::ceil(natural - 1e-6)), int(std::ceil(lineHeight - 1e-6))};
    return {int(std::ceil(w - 1e-6)), int(std::ceil(wrappedHeight(m_text, m_font, w, m_lineSpacing, m_maxLines) - 1e-6))};
}

QSize HubParagraph::minimumSizeHint() const
{
    if (m_mode == Mode::oneLine) {
        const QSize hint = sizeHint();
        return {0, hint.height()};
    }
    return {0, 0};
}

void HubParagraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (m_mode == Mode::wraps) {
        p.setFont(m_font);
        drawWrapped(p, m_text, m_font, m_color, QPointF(0, 0), layoutWidth(width()), m_lineSpacing, m_maxLines);
        return;
    }
    QFont font = m_font;
    const double scale = shownScale();
    if (scale < 1.0) {
        font.setPointSizeF(m_font.pointSizeF() * scale);
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_font.letterSpacing() * scale);
    }
    const QFontMetricsF metrics(font);
    QString shown = m_text;
    if (metrics.horizontalAdvance(shown) > width() + 0.01)
        shown = metrics.elidedText(shown, Qt::ElideRight, width());
    const double y = (height() - (metrics.ascent() + metrics.descent())) / 2.0 + metrics.ascent();
    p.setFont(font);
    p.setPen(m_color);
    p.drawText(QPointF(0, y), shown);
}
