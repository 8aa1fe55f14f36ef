#include "samples/lists/HubFetchRing.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "ui/KimbetTheme.h"

double HubFetchRing::arcEnd(std::optional<double> fraction)
{
    if (!fraction)
        return 0.25;
    const double f = std::isfinite(*fraction) ? *fraction : 0.0;
    return std::clamp(f, 0.02, 1.0);
}

QString HubFetchRing::accessibilityLabel(std::optional<double> fraction)
{
    if (!fraction)
        return QStringLiteral("Downloading");
    const double f = std::isfinite(*fraction) ? *fraction : 0.0;
    return QString::number(qint64(std::trunc(f * 100))) + QStringLiteral(" percent");
}

void HubFetchRing::paint(QPainter &painter, const QRectF &box, std::optional<double> fraction)
{
    const QRectF ring(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // The track lies inside the edge; the arc is centred on it.
    painter.setPen(QPen(KimbetTheme::strokeSoft(), 2));
    painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    QPen arcPen(KimbetTheme::brand(), 2, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(arcPen);
    QPainterPath arc;
    arc.arcMoveTo(ring, 90);
    arc.arcTo(ring, 90, -360.0 * arcEnd(fraction));
    painter.drawPath(arc);
    painter.restore();
}
