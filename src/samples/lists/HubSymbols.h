#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

class QPainter;

// The small pictograms of the sample rows and the player dock, drawn as
// paths so they look the same on every desktop (no icon theme or symbol
// font is assumed). Each is drawn centred on a point and scaled to a nominal
// point size, like a symbol set in a font of that size.
enum class HubSymbol {
    arrowDownToLine,
    arrowClockwise,
    lock,
    waveform,
    checkmark,
    heart,
    heartFill,
    ellipsis,
    playFill,
    pauseFill,
    stopFill,
    backwardEndFill,
    repeat,
    pianokeys,
    sliderHorizontal3,
    chevronUpChevronDown,
};

class HubSymbols final
{
public:
    HubSymbols() = delete;
    // `bold` thickens the strokes (the checkmark's semibold weight).
    static void paint(QPainter &painter, HubSymbol symbol, const QPointF &centre, double size, const QColor &color,
                      bool bold = false);
    // The symbol's name in the system's symbol vocabulary ("play.fill").
    static QString name(HubSymbol symbol);
};
