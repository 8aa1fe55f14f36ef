#include "ui/HubBannerText.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QTextLayout>

#include "ui/KimbetPaint.h"

namespace {

constexpr qsizetype laidWidths = 4;
// The one-line width the banner asks for is measured on at most this many
// characters: far wider than any window already.
constexpr qsizetype naturalChars = 1000;

// The first `count` characters of a text, not splitting a surrogate pair;
// its line breaks as the line separator at which a text layout breaks.
QString startOf(const QString &text, qsizetype count)
{
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate())
        ++count;
    QString start = text.left(count);
    start.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return start;
}

} // namespace

HubBannerText::HubBannerText(QString text, QFont font)
    : m_text(std::move(text))
    , m_font(std::move(font))
{
}

QStringList HubBannerText::lines(double width) const
{
    return laid(width).lines;
}

bool HubBannerText::isCut(double width) const
{
    return laid(width).cut;
}

const HubBannerText::Laid &HubBannerText::laid(double width) const
{
    for (qsizetype i = 0; i < m_laid.size(); ++i) {
        if (m_laid.at(i).width == width) {
            m_laid.move(i, 0);
            return m_laid.first();
        }
    }
    ++m_layouts;
    // Only the start of the message can show in two lines. Lay out a start
    // a few lines long and take more only while it does not fill both.
    const double charWidth = std::max(1.0, QFontMetricsF(m_font).averageCharWidth());
    const double perLine = std::isfinite(width) ? std::max(0.0, width) / charWidth : double(m_text.size());
    qsizetype count = static_cast<qsizetype>(std::min(double(m_text.size()), 4.0 * perLine + 64.0));
    Laid out{width, {}, false};
    for (;;) {
        const QString start = startOf(m_text, count);
        const bool whole = start.size() == m_text.size();
        out.lines.clear();
        out.cut = false;
        if (layOut(start, whole, width, out) || whole)
            break;
        count = std::max(count, qsizetype(64)) * 4;
    }
    m_laid.prepend(out);
    if (m_laid.size() > laidWidths)
        m_laid.removeLast();
    return m_laid.first();
}

bool HubBannerText::layOut(const QString &text, bool whole, double width, Laid &out) const
{
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    bool filled = whole;
    layout.beginLayout();
    int consumed = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (out.lines.size() == maxLines - 1) {
            // The last allowed line takes the rest of the text, its line
            // breaks as blanks, cut at the tail. A start that is cut here
            // holds all that can show.
            QString rest = text.mid(consumed);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            rest = rest.trimmed();
            const QString shown = QFontMetricsF(m_font).elidedText(rest, Qt::ElideRight, width);
            out.cut = shown != rest;
            filled = filled || out.cut;
            out.lines << shown;
            break;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        part.replace(QChar::LineSeparator, QLatin1Char(' '));
        out.lines << part.trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return filled;
}

double HubBannerText::naturalWidth() const
{
    if (!m_naturalWidth)
        m_naturalWidth =
            kimbetpaint::lineWidth(startOf(m_text, naturalChars).replace(QChar::LineSeparator, QLatin1Char(' ')), m_font);
    return *m_naturalWidth;
}
