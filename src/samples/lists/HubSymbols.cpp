#include "samples/lists/HubSymbols.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// Glyphs are designed in a unit box (-0.5 … 0.5 both ways); `size` is the
// box's side in points, a little below the font size as symbol glyphs are.
QPainterPath heartPath()
{
    QPainterPath p;
    p.moveTo(0, 0.42);
    p.cubicTo(-0.18, 0.28, -0.5, 0.06, -0.5, -0.16);
    p.cubicTo(-0.5, -0.34, -0.37, -0.44, -0.24, -0.44);
    p.cubicTo(-0.12, -0.44, -0.04, -0.37, 0, -0.28);
    p.cubicTo(0.04, -0.37, 0.12, -0.44, 0.24, -0.44);
    p.cubicTo(0.37, -0.44, 0.5, -0.34, 0.5, -0.16);
    p.cubicTo(0.5, 0.06, 0.18, 0.28, 0, 0.42);
    p.closeSubpath();
    return p;
}

} // namespace

void HubSymbols::paint(QPainter &painter, HubSymbol symbol, const QPointF &centre, double size, const QColor &color,
                       bool bold)
{
    const double side = size * 0.92;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(centre);
    painter.scale(side, side);
    // Stroke widths in points, turned into the unit box.
    const double stroke = (bold ? 1.9 : 1.35) / side;
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto strokeOnly = [&] {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    };
    auto fillOnly = [&] {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    };

    switch (symbol) {
    case HubSymbol::arrowDownToLine: {
        strokeOnly();
        painter.drawLine(QPointF(0, -0.5), QPointF(0, 0.2));
        QPainterPath head;
        head.moveTo(-0.3, -0.08);
        head.lineTo(0, 0.22);
        head.lineTo(0.3, -0.08);
        painter.drawPath(head);
        painter.drawLine(QPointF(-0.42, 0.48), QPointF(0.42, 0.48));
        break;
    }
    case HubSymbol::arrowClockwise: {
        strokeOnly();
        const QRectF circle(-0.42, -0.42, 0.84, 0.84);
        // From the top, clockwise round to about eleven o'clock.
        QPainterPath arc;
        arc.arcMoveTo(circle, 80);
        arc.arcTo(circle, 80, -300);
        painter.drawPath(arc);
        QPainterPath head;
        const double a = 80 * M_PI / 180;
        const QPointF tip(0.42 * std::cos(a), -0.42 * std::sin(a));
        head.moveTo(tip + QPointF(-0.2, -0.16));
        head.lineTo(tip);
        head.lineTo(tip + QPointF(-0.18, 0.2));
        painter.drawPath(head);
        break;
    }
    case HubSymbol::lock: {
        strokeOnly();
        painter.drawRoundedRect(QRectF(-0.38, -0.04, 0.76, 0.54), 0.08, 0.08);
        QPainterPath shackle;
        shackle.moveTo(-0.24, -0.04);
        shackle.lineTo(-0.24, -0.2);
        shackle.arcTo(QRectF(-0.24, -0.5, 0.48, 0.6), 180, -180);
        shackle.lineTo(0.24, -0.04);
        painter.drawPath(shackle);
        break;
    }
    case HubSymbol::waveform: {
        strokeOnly();
        const double heights[] = {0.3, 0.62, 0.94, 0.5, 0.78, 0.36, 0.2};
        for (int i = 0; i < 7; ++i) {
            const double x = -0.45 + i * 0.15;
            painter.drawLine(QPointF(x, -heights[i] / 2), QPointF(x, heights[i] / 2));
        }
        break;
    }
    case HubSymbol::checkmark: {
        strokeOnly();
        QPainterPath tick;
        tick.moveTo(-0.42, 0.02);
        tick.lineTo(-0.12, 0.34);
        tick.lineTo(0.44, -0.38);
        painter.drawPath(tick);
        break;
    }
    case HubSymbol::heart:
        strokeOnly();
        painter.drawPath(heartPath());
        break;
    case HubSymbol::heartFill:
        fillOnly();
        painter.drawPath(heartPath());
        break;
    case HubSymbol::ellipsis:
        fillOnly();
        for (int i = -1; i <= 1; ++i)
            painter.drawEllipse(QPointF(i * 0.36, 0), 0.09, 0.09);
        break;
    case HubSymbol::playFill: {
        fillOnly();
        QPainterPath t;
        t.moveTo(-0.32, -0.46);
        t.lineTo(0.46, 0);
        t.lineTo(-0.32, 0.46);
        t.closeSubpath();
        painter.drawPath(t);
        break;
    }
    case HubSymbol::pauseFill:
        fillOnly();
        painter.drawRect(QRectF(-0.36, -0.44, 0.24, 0.88));
        painter.drawRect(QRectF(0.12, -0.44, 0.24, 0.88));
        break;
    case HubSymbol::stopFill:
        fillOnly();
        painter.drawRect(QRectF(-0.4, -0.4, 0.8, 0.8));
        break;
    case HubSymbol::backwardEndFill: {
        fillOnly();
        painter.drawRect(QRectF(-0.46, -0.42, 0.14, 0.84));
        QPainterPath t;
        t.moveTo(0.46, -0.42);
        t.lineTo(-0.26, 0);
        t.lineTo(0.46, 0.42);
        t.closeSubpath();
        painter.drawPath(t);
        break;
    }
    case HubSymbol::repeat: {
        // Two arrows chasing each other round a flat loop.
        strokeOnly();
        QPainterPath top;
        top.moveTo(-0.46, 0.02);
        top.lineTo(-0.46, -0.26);
        top.lineTo(0.36, -0.26);
        QPainterPath bottom;
        bottom.moveTo(0.46, -0.02);
        bottom.lineTo(0.46, 0.26);
        bottom.lineTo(-0.36, 0.26);
        painter.drawPath(top);
        painter.drawPath(bottom);
        painter.drawPolyline(QPolygonF({QPointF(0.2, -0.42), QPointF(0.36, -0.26), QPointF(0.2, -0.1)}));
        painter.drawPolyline(QPolygonF({QPointF(-0.2, 0.1), QPointF(-0.36, 0.26), QPointF(-0.2, 0.42)}));
        break;
    }
    case HubSymbol::pianokeys: {
        strokeOnly();
        const QRectF box(-0.5, -0.38, 1.0, 0.76);
        painter.drawRoundedRect(box, 0.06, 0.06);
        for (int i = 1; i < 4; ++i)
            painter.drawLine(QPointF(-0.5 + 0.25 * i, 0.04), QPointF(-0.5 + 0.25 * i, 0.38));
        fillOnly();
        for (int i = 1; i < 4; ++i)
            painter.drawRect(QRectF(-0.5 + 0.25 * i - 0.07, -0.38, 0.14, 0.44));
        break;
    }
    case HubSymbol::sliderHorizontal3: {
        const double knobs[] = {0.2, -0.2, 0.05};
        for (int i = 0; i < 3; ++i) {
            const double y = (i - 1) * 0.32;
            strokeOnly();
            painter.drawLine(QPointF(-0.5, y), QPointF(0.5, y));
            fillOnly();
            painter.drawEllipse(QPointF(knobs[i], y), 0.12, 0.12);
        }
        break;
    }
    case HubSymbol::chevronUpChevronDown:
        strokeOnly();
        painter.drawPolyline(QPolygonF({QPointF(-0.3, -0.12), QPointF(0, -0.44), QPointF(0.3, -0.12)}));
        painter.drawPolyline(QPolygonF({QPointF(-0.3, 0.12), QPointF(0, 0.44), QPointF(0.3, 0.12)}));
        break;
    }
    painter.restore();
}

QString HubSymbols::name(HubSymbol symbol)
{
    switch (symbol) {
    case HubSymbol::arrowDownToLine: return QStringLiteral("arrow.down.to.line");
    case HubSymbol::arrowClockwise: return QStringLiteral("arrow.clockwise");
    case HubSymbol::lock: return QStringLiteral("lock");
    case HubSymbol::waveform: return QStringLiteral("waveform.path");
    case HubSymbol::checkmark: return QStringLiteral("checkmark");
    case HubSymbol::heart: return QStringLiteral("heart");
    case HubSymbol::heartFill: return QStringLiteral("heart.fill");
    case HubSymbol::ellipsis: return QStringLiteral("ellipsis");
    case HubSymbol::playFill: return QStringLiteral("play.fill");
    case HubSymbol::pauseFill: return QStringLiteral("pause.fill");
    case HubSymbol::stopFill: return QStringLiteral("stop.fill");
    case HubSymbol::backwardEndFill: return QStringLiteral("backward.end.fill");
    case HubSymbol::repeat: return QStringLiteral("repeat");
    case HubSymbol::pianokeys: return QStringLiteral("pianokeys");
    case HubSymbol::sliderHorizontal3: return QStringLiteral("slider.horizontal.3");
    case HubSymbol::chevronUpChevronDown: return QStringLiteral("chevron.up.chevron.down");
    }
    return {};
}
