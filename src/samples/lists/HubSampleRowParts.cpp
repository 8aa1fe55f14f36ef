/*
 * Implements the small drawing pieces that a sample row is built from: a hover flag that notifies
 * only on a real change, the background colour mixed from hover and current amounts, the leading
 * play glyph's look, the waveform's bar geometry with its drawing, and a run-wide cache of each
 * row's pack word. Each drawing piece has a pure function that works out a colour, look or shape,
 * and a paint function that only fills what it is given, so a value can be compared or tested
 * before anything is drawn. The ground and the waveform count amounts that are not finite as 0.
 */
#include "samples/lists/HubSampleRowParts.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "core/SampleRow.h"
#include "samples/data/HubPackDirectory.h"
#include "ui/KimbetTheme.h"

// ---- boxes ----

HubRowPointerBox::HubRowPointerBox(QObject *parent)
    : QObject(parent)
{
}

void HubRowPointerBox::setIsHere(bool value)
{
    // Returning on an equal value keeps repeated hover reports from emitting, so nothing repaints
    // for them.
    if (m_isHere == value)
        return;
    m_isHere = value;
    emit isHereChanged();
}

// ---- ground ----

QColor HubRowGround::color(bool hovered, bool isCurrent)
{
    // The two flags become the end amounts 0 or 1 of the animated form.
    return color(hovered ? 1.0 : 0.0, isCurrent ? 1.0 : 0.0);
}

QColor HubRowGround::color(double hover, double current)
{
    // Non-finite amounts become 0 first, because clamping a NaN would still leave a NaN.
    hover = std::clamp(std::isfinite(hover) ? hover : 0.0, 0.0, 1.0);
    current = std::clamp(std::isfinite(current) ? current : 0.0, 0.0, 1.0);
    QColor c = KimbetTheme::sidebarActive();
    // The current row's full ground wins over the hover's 60 %.
    const double amount = current + (1 - current) * 0.6 * hover;
    // The amount scales the theme colour's own alpha, so a translucent theme colour stays
    // translucent even at full amount.
    c.setAlphaF(float(c.alphaF() * amount));
    return c;
}

void HubRowGround::paint(QPainter &p, const QRectF &rect, double hover, double current)
{
    const QColor c = color(hover, current);
    // A row that is neither hovered nor current comes out fully clear, and no fill is issued for
    // it.
    if (c.alpha() > 0)
        p.fillRect(rect, c);
}

// ---- glyph ----

HubRowGlyph::Look HubRowGlyph::look(bool hovered, bool isCurrent, bool isPlaying, std::optional<bool> isLoop)
{
    // Hovered or current rows show pause while playing and play otherwise; only the current row
    // takes the brand tint.
    if (hovered || isCurrent)
        return {isPlaying ? HubSymbol::pauseFill : HubSymbol::playFill, 21,
                isCurrent ? KimbetTheme::brand() : KimbetTheme::textHi()};
    // An unknown loop flag falls back to the full-size play glyph in the quiet colour.
    if (!isLoop)
        return {HubSymbol::playFill, 21, KimbetTheme::textLow()};
    // At rest a known loop shows the repeat symbol and a one-shot the waveform symbol, both
    // smaller at 12 points.
    return {*isLoop ? HubSymbol::repeat : HubSymbol::waveform, 12, KimbetTheme::textLow()};
}

void HubRowGlyph::paint(QPainter &p, const QRectF &rect, const Look &look)
{
    // The symbol's own box is as wide as its point size, set at the leading edge.
    HubSymbols::paint(p, look.symbol, QPointF(rect.left() + look.size / 2, rect.center().y()), look.size, look.color);
}

// ---- waveform ----

HubRowWaveform::Shape HubRowWaveform::shape(const std::optional<QList<float>> &bins, double progress, bool isCurrent,
                                            double width, double h)
{
    Shape out;
    // A width of 0, a negative width or a NaN width leaves the shape empty, and paint then draws
    // nothing.
    if (!(width > 0) || !std::isfinite(width))
        return out;
    out.empty = false;
    out.baseColor = KimbetTheme::textMid();
    out.baseColor.setAlphaF(isCurrent ? 0.5f : 0.4f);
    out.playedColor = KimbetTheme::brand();
    // A position that is not a number counts as the start.
    const double f = isCurrent && std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // With no bins, a 1-point line is drawn at half the base alpha; at width 200 and progress 0.25
    // the played part is 50 wide.
    if (!bins || bins->isEmpty()) {
        out.line = true;
        out.lineColor = out.baseColor;
        out.lineColor.setAlphaF(out.baseColor.alphaF() * 0.5f);
        out.baseLine = QRectF(0, h / 2 - 0.5, width, 1);
        if (f > 0)
            out.playedLine = QRectF(0, h / 2 - 0.5, f * width, 1);
        return out;
    }
    const QList<float> &levels = *bins;
    const qsizetype n = levels.size();
    double peak = 0;
    for (float level : levels)
        if (std::isfinite(level))
            peak = std::max(peak, double(std::fabs(level)));
    // Bins are stretched so the loudest one reaches full height; a peak of 0.004 or less is left
    // unscaled, and a peak of exactly 1 needs no scaling.
    const double scale = peak > 0.004 && peak != 1.0 ? 1.0 / peak : 1.0;
    // Each bar takes 60 % of its bin's share and is at least 1 wide: 300 wide with 200 bins gives
    // 0.9, so 1.
    const double w = std::max(1.0, width / double(std::max<qsizetype>(n, 1)) * 0.6);
    out.bars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // The first bar starts at 0 and the last ends at the right edge, with the rest spaced
        // evenly between them; a single bin sits at 0.
        const double x = n < 2 ? 0.0 : (width - w) * double(i) / double(n - 1);
        const double level = double(levels.at(i)) * scale;
        // A bin that is not a number draws as the lowest bar.
        const double clamped = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
        // Every bar is at least 2 high, so silent bins still show as a short bar.
        const double barH = std::max(2.0, h * clamped);
        out.bars.append(QRectF(x, (h - barH) / 2, w, barH));
    }
    // Progress 0.5 over 200 bins marks the first 100 bars as played; truncation means a bar only
    // counts once the playhead passes its start.
    out.playedBars = int(std::min<double>(double(n), std::trunc(f * double(n))));
    if (isCurrent && f > 0)
        out.playhead = QRectF(width * f, 0, 1, h);
    return out;
}

void HubRowWaveform::paint(QPainter &p, const QPointF &origin, const Shape &s)
{
    if (s.empty)
        return;
    p.save();
    p.translate(origin);
    if (s.line) {
        p.fillRect(s.baseLine, s.lineColor);
        if (!s.playedLine.isEmpty())
            p.fillRect(s.playedLine, s.playedColor);
        p.restore();
        return;
    }
    // One call per colour. The bars are narrower than a pixel on a wide
    // list, so they are drawn antialiased as rectangles: the raster engine
    // fills rectangles far faster than a path of 200 of them.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // The count is clamped again here, so a shape built by hand cannot read past its bars.
    const qsizetype played = std::clamp<qsizetype>(s.playedBars, 0, s.bars.size());
    if (played > 0) {
        p.setBrush(s.playedColor);
        // The played bars come first in the list, so a single call fills them from its start and
        // another call fills the rest.
        p.drawRects(s.bars.constData(), int(played));
    }
    if (played < s.bars.size()) {
        p.setBrush(s.baseColor);
        p.drawRects(s.bars.constData() + played, int(s.bars.size() - played));
    }
    if (s.playhead)
        p.fillRect(*s.playhead, Qt::white);
    p.restore();
}

// ---- words ----

QHash<QString, HubSampleRowWords::Words> &HubSampleRowWords::cache()
{
    // A single table serves the whole process; it is built on the first call and never emptied.
    static QHash<QString, Words> words;
    return words;
}

const HubSampleRowWords::Words &HubSampleRowWords::words(const SampleRow &row)
{
    QHash<QString, Words> &all = cache();
    // Only a row id seen for the first time asks the directory; after that the stored answer is
    // returned, even an empty one, and is never refreshed.
    auto found = all.find(row.id);
    if (found == all.end()) {
        Words made;
        if (const std::optional<SamplePackIndex> pack = HubPackDirectory::shared().pack(row.packID))
            made.pack = pack->name.toUpper();
        found = all.insert(row.id, made);
    }
    return found.value();
}
