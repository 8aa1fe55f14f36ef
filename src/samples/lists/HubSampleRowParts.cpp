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
    if (m_isHere == value)
        return;
    m_isHere = value;
    emit isHereChanged();
}

// ---- glyphs ----

QString HubSampleGlyphs::name(HubRowSymbol symbol)
{
    switch (symbol) {
    case HubRowSymbol::playFill: return QStringLiteral("play.fill");
    case HubRowSymbol::pauseFill: return QStringLiteral("pause.fill");
    case HubRowSymbol::repeat: return QStringLiteral("repeat");
    case HubRowSymbol::waveformPath: return QStringLiteral("waveform.path");
    case HubRowSymbol::pianokeys: return QStringLiteral("pianokeys");
    case HubRowSymbol::sliderHorizontal3: return QStringLiteral("slider.horizontal.3");
    case HubRowSymbol::chevronUpChevronDown: return QStringLiteral("chevron.up.chevron.down");
    }
    return {};
}

QPainterPath HubSampleGlyphs::fillPath(HubRowSymbol symbol, const QPointF &c, double size)
{
    QPainterPath path;
    // A symbol's ink sits in about 0.7 of its point size.
    const double h = size * 0.62;
    switch (symbol) {
    case HubRowSymbol::playFill: {
        const double w = h * 0.86;
        path.moveTo(c.x() - w * 0.42, c.y() - h / 2);
        path.lineTo(c.x() + w * 0.58, c.y());
        path.lineTo(c.x() - w * 0.42, c.y() + h / 2);
        path.closeSubpath();
        break;
    }
    case HubRowSymbol::pauseFill: {
        const double bar = h * 0.3;
        const double gap = h * 0.26;
        path.addRect(QRectF(c.x() - gap / 2 - bar, c.y() - h / 2, bar, h));
        path.addRect(QRectF(c.x() + gap / 2, c.y() - h / 2, bar, h));
        break;
    }
    default: break;
    }
    return path;
}

void HubSampleGlyphs::paint(QPainter &p, HubRowSymbol symbol, const QPointF &c, double size, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath filled = fillPath(symbol, c, size);
    if (!filled.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(filled);
        p.restore();
        return;
    }
    const double s = size;
    QPen pen(color, std::max(1.0, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case HubRowSymbol::repeat: {
        // Two arrows chasing each other round a flat loop.
        const double w = s * 0.9;
        const double h = s * 0.6;
        const QRectF box(c.x() - w / 2, c.y() - h / 2, w, h);
        QPainterPath top;
        top.moveTo(box.left(), box.center().y());
        top.lineTo(box.left(), box.top());
        top.lineTo(box.right() - s * 0.1, box.top());
        QPainterPath bottom;
        bottom.moveTo(box.right(), box.center().y());
        bottom.lineTo(box.right(), box.bottom());
        bottom.lineTo(box.left() + s * 0.1, box.bottom());
        p.drawPath(top);
        p.drawPath(bottom);
        const double a = s * 0.18;
        p.drawPolyline(QPolygonF({QPointF(box.right() - s * 0.1 - a, box.top() - a),
                                  QPointF(box.right() - s * 0.1, box.top()),
                                  QPointF(box.right() - s * 0.1 - a, box.top() + a)}));
        p.drawPolyline(QPolygonF({QPointF(box.left() + s * 0.1 + a, box.bottom() - a),
                                  QPointF(box.left() + s * 0.1, box.bottom()),
                                  QPointF(box.left() + s * 0.1 + a, box.bottom() + a)}));
        break;
    }
    case HubRowSymbol::waveformPath: {
        static const double levels[] = {0.25, 0.6, 1.0, 0.45, 0.8, 0.3, 0.55};
        const int n = int(std::size(levels));
        const double w = s * 0.95;
        const double step = w / (n - 1);
        for (int i = 0; i < n; ++i) {
            const double x = c.x() - w / 2 + step * i;
            const double half = s * 0.4 * levels[i];
            p.drawLine(QPointF(x, c.y() - half), QPointF(x, c.y() + half));
        }
        break;
    }
    case HubRowSymbol::pianokeys: {
        const double w = s * 1.05;
        const double h = s * 0.8;
        const QRectF box(c.x() - w / 2, c.y() - h / 2, w, h);
        pen.setWidthF(std::max(1.0, s / 12.0));
        p.setPen(pen);
        p.drawRoundedRect(box, s * 0.08, s * 0.08);
        const double key = w / 4;
        for (int i = 1; i < 4; ++i)
            p.drawLine(QPointF(box.left() + key * i, box.top() + h * 0.55), QPointF(box.left() + key * i, box.bottom()));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int i = 1; i < 4; ++i)
            p.drawRect(QRectF(box.left() + key * i - key * 0.28, box.top(), key * 0.56, h * 0.58));
        break;
    }
    case HubRowSymbol::sliderHorizontal3: {
        const double w = s * 1.0;
        const double knobs[] = {0.7, 0.3, 0.55};
        for (int i = 0; i < 3; ++i) {
            const double y = c.y() + (i - 1) * s * 0.33;
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(c.x() - w / 2, y), QPointF(c.x() + w / 2, y));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(c.x() - w / 2 + w * knobs[i], y), s * 0.13, s * 0.13);
        }
        break;
    }
    case HubRowSymbol::chevronUpChevronDown: {
        const double w = s * 0.36;
        const double h = s * 0.2;
        p.drawPolyline(QPolygonF({QPointF(c.x() - w, c.y() - h * 0.6), QPointF(c.x(), c.y() - h * 0.6 - h * 1.4),
                                  QPointF(c.x() + w, c.y() - h * 0.6)}));
        p.drawPolyline(QPolygonF({QPointF(c.x() - w, c.y() + h * 0.6), QPointF(c.x(), c.y() + h * 0.6 + h * 1.4),
                                  QPointF(c.x() + w, c.y() + h * 0.6)}));
        break;
    }
    case HubRowSymbol::playFill:
    case HubRowSymbol::pauseFill: break;
    }
    p.restore();
}

// ---- ground ----

QColor HubRowGround::color(bool hovered, bool isCurrent)
{
    return color(hovered ? 1.0 : 0.0, isCurrent ? 1.0 : 0.0);
}

QColor HubRowGround::color(double hover, double current)
{
    hover = std::clamp(std::isfinite(hover) ? hover : 0.0, 0.0, 1.0);
    current = std::clamp(std::isfinite(current) ? current : 0.0, 0.0, 1.0);
    QColor c = KimbetTheme::sidebarActive();
    // The current row's full ground wins over the hover's 60 %.
    const double amount = current + (1 - current) * 0.6 * hover;
    c.setAlphaF(float(c.alphaF() * amount));
    return c;
}

void HubRowGround::paint(QPainter &p, const QRectF &rect, double hover, double current)
{
    const QColor c = color(hover, current);
    if (c.alpha() > 0)
        p.fillRect(rect, c);
}

// ---- glyph ----

HubRowGlyph::Look HubRowGlyph::look(bool hovered, bool isCurrent, bool isPlaying, std::optional<bool> isLoop)
{
    if (hovered || isCurrent)
        return {isPlaying ? HubRowSymbol::pauseFill : HubRowSymbol::playFill, 21,
                isCurrent ? KimbetTheme::brand() : KimbetTheme::textHi()};
    if (!isLoop)
        return {HubRowSymbol::playFill, 21, KimbetTheme::textLow()};
    return {*isLoop ? HubRowSymbol::repeat : HubRowSymbol::waveformPath, 12, KimbetTheme::textLow()};
}

void HubRowGlyph::paint(QPainter &p, const QRectF &rect, const Look &look)
{
    // The symbol's own box is as wide as its point size, set at the leading edge.
    HubSampleGlyphs::paint(p, look.symbol, QPointF(rect.left() + look.size / 2, rect.center().y()), look.size,
                           look.color);
}

// ---- waveform ----

HubRowWaveform::Shape HubRowWaveform::shape(const std::optional<QList<float>> &bins, double progress, bool isCurrent,
                                            double width, double h)
{
    Shape out;
    if (!(width > 0) || !std::isfinite(width))
        return out;
    out.empty = false;
    out.baseColor = KimbetTheme::textMid();
    out.baseColor.setAlphaF(isCurrent ? 0.5f : 0.4f);
    out.playedColor = KimbetTheme::brand();
    // A position that is not a number counts as the start.
    const double f = isCurrent && std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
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
    const double scale = peak > 0.004 && peak != 1.0 ? 1.0 / peak : 1.0;
    const double w = std::max(1.0, width / double(std::max<qsizetype>(n, 1)) * 0.6);
    out.bars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double x = n < 2 ? 0.0 : (width - w) * double(i) / double(n - 1);
        const double level = double(levels.at(i)) * scale;
        // A bin that is not a number draws as the lowest bar.
        const double clamped = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
        const double barH = std::max(2.0, h * clamped);
        out.bars.append(QRectF(x, (h - barH) / 2, w, barH));
    }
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
    const qsizetype played = std::clamp<qsizetype>(s.playedBars, 0, s.bars.size());
    if (played > 0) {
        p.setBrush(s.playedColor);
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
    static QHash<QString, Words> words;
    return words;
}

const HubSampleRowWords::Words &HubSampleRowWords::words(const SampleRow &row)
{
    QHash<QString, Words> &all = cache();
    auto found = all.find(row.id);
    if (found == all.end()) {
        Words made;
        if (const std::optional<SamplePackIndex> pack = HubPackDirectory::shared().pack(row.packID))
            made.pack = pack->name.toUpper();
        found = all.insert(row.id, made);
    }
    return found.value();
}
