#pragma once

#include <optional>

#include <QRectF>
#include <QString>

class QPainter;

// The progress ring of a single-sample fetch: a 14-point track with an arc
// from the top, clockwise. Without a fraction (no size known yet) the arc is
// a quarter; a started transfer always shows a sliver.
class HubFetchRing final
{
public:
    HubFetchRing() = delete;

    static constexpr double side = 14;

    // How much of the circle the arc covers (0.02 … 1).
    static double arcEnd(std::optional<double> fraction);
    // "Downloading", or the whole percentage and " percent".
    static QString accessibilityLabel(std::optional<double> fraction);
    // Draws the ring centred in `box`.
    static void paint(QPainter &painter, const QRectF &box, std::optional<double> fraction);
};
