#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <QVector>

namespace hubtest {

// The narrowest room between the ink of two neighbouring letters of a line.
struct LetterGap
{
    double points = std::numeric_limits<double>::infinity();
    QString pair; // the two letters, as "RB"
};

namespace detail {

// Where a glyph's ink starts and ends on each pixel row (from `top`), in
// quarter points; a row without ink is (+inf, -inf).
inline QVector<std::pair<double, double>> inkRows(const QPainterPath &path, double top, int rows)
{
    constexpr int across = 4;
    const double inf = std::numeric_limits<double>::infinity();
    QVector<std::pair<double, double>> out(rows, {inf, -inf});
    const QRectF box = path.boundingRect();
    if (box.isEmpty())
        return out;
    const double left = std::floor(box.left()) - 1;
    QImage image(int(std::ceil(box.width()) + 3) * across, rows, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(across, 1);
    p.translate(-left, -top);
    p.fillPath(path, Qt::white);
    p.end();
    for (int y = 0; y < rows; ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (line[x] > 32) { // any visible coverage counts as ink
                out[y].first = std::min(out[y].first, left + double(x) / across);
                out[y].second = std::max(out[y].second, left + double(x + 1) / across);
            }
    }
    return out;
}

} // namespace detail

// Sets `text` on one line in `font` (its kerning and letter spacing as they
// are) and measures, on every pixel row where two neighbouring letters both
// have ink, the room between the first one's ink and the next one's: the
// narrowest of those, negative when the letters overlap. Spaces separate
// letters without being one.
inline LetterGap narrowestLetterGap(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString letters = text;
    letters.remove(QLatin1Char(' '));
    LetterGap narrowest;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> at = run.positions();
        const double top = std::floor(at.value(0).y() - raw.ascent()) - 2;
        const int rows = int(std::ceil(raw.ascent() + raw.descent())) + 4;
        QVector<QVector<std::pair<double, double>>> ink;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QPainterPath path = raw.pathForGlyph(glyphs[i]).translated(at[i]);
            if (!path.isEmpty())
                ink << detail::inkRows(path, top, rows);
        }
        for (qsizetype i = 0; i + 1 < ink.size(); ++i)
            for (int y = 0; y < rows; ++y) {
                const auto &a = ink[i][y];
                const auto &b = ink[i + 1][y];
                if (a.second < a.first || b.second < b.first)
                    continue;
                const double gap = b.first - a.second;
                if (gap < narrowest.points) {
                    narrowest.points = gap;
                    narrowest.pair = ink.size() == letters.size() ? letters.mid(i, 2) : QString::number(i);
                }
            }
    }
    return narrowest;
}

// What is wrong with the letters of `text` set in `font` at `size` points,
// empty when nothing is: two neighbouring letters closer than a hundredth of
// the size (touching or running into each other), or closer than the face
// sets them itself with its own spacing and kerning.
inline QString letterFault(const QString &text, const QFont &font, double size)
{
    const LetterGap gap = narrowestLetterGap(text, font);
    if (gap.points < 0.01 * size)
        return QStringLiteral("%1 at %2 points: %3 only %4 points apart").arg(text).arg(size).arg(gap.pair).arg(gap.points);
    QFont own = font;
    own.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const LetterGap face = narrowestLetterGap(text, own);
    // A quarter point is the measuring step.
    if (gap.points < face.points - 0.25)
        return QStringLiteral("%1 at %2 points: %3 %4 points apart where the face sets them %5 apart")
            .arg(text).arg(size).arg(gap.pair).arg(gap.points).arg(face.points);
    return {};
}

} // namespace hubtest
