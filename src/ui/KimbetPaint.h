#pragma once

#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QSize>
#include <QString>

// Small drawing helpers shared by the kit's widgets. Every text is measured
// and drawn with the same QFont (tracking already applied), so the natural
// width a widget reports is the width it draws.
namespace kimbetpaint {

inline double lineWidth(const QString &text, const QFont &font)
{
    return text.isEmpty() ? 0.0 : QFontMetricsF(font).horizontalAdvance(text);
}

inline double lineHeight(const QFont &font)
{
    const QFontMetricsF m(font);
    return m.ascent() + m.descent();
}

inline QSize ceilSize(double width, double height)
{
    return QSize(static_cast<int>(std::ceil(width - 1e-6)), static_cast<int>(std::ceil(height - 1e-6)));
}

// One line at `topLeft`, cut at the tail with an ellipsis when wider than
// `room` (no cut when room is negative).
inline void drawLine(QPainter &p, const QFont &font, const QColor &color, const QString &text, QPointF topLeft,
                     double room = -1.0)
{
    const QFontMetricsF m(font);
    QString shown = text;
    if (room >= 0.0 && m.horizontalAdvance(text) > room + 0.01)
        shown = m.elidedText(text, Qt::ElideRight, room);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(topLeft.x(), topLeft.y() + m.ascent()), shown);
}

// The 1-point border drawn inside a rectangle's edge.
inline void strokeInside(QPainter &p, const QRectF &rect, const QColor &color)
{
    if (color.alpha() == 0)
        return;
    p.setPen(QPen(color, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The colour with its opacity scaled by `factor` (0 clear, 1 as it was).
inline QColor withAlpha(QColor color, double factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace kimbetpaint
