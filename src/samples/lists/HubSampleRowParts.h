#pragma once

#include <optional>

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>

#include "samples/lists/HubSymbols.h"

class QPainter;
struct SampleRow;

// Whether the pointer is over one row. Writing the value it already holds
// notifies nobody, so a repeated hover report repaints nothing.
class HubRowPointerBox final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRowPointerBox)
    Q_PROPERTY(bool isHere READ isHere WRITE setIsHere NOTIFY isHereChanged)

public:
    explicit HubRowPointerBox(QObject *parent = nullptr);

    bool isHere() const { return m_isHere; }
    void setIsHere(bool value);

signals:
    void isHereChanged();

private:
    bool m_isHere = false;
};

// Where a row part reads its hover state: the box when there is one, else
// the fixed value (parts drawn outside a list, such as a drag picture).
struct HubRowPointerSource
{
    QPointer<HubRowPointerBox> box;
    bool fixed = false;

    static HubRowPointerSource of(HubRowPointerBox *box) { return {box, false}; }
    static HubRowPointerSource always(bool hovered) { return {nullptr, hovered}; }
    bool isHovered() const { return box ? box->isHere() : fixed; }
};

// The last frame reported for a row's overflow button. A plain box: writing
// it during layout repaints nothing.
class HubMenuAnchorBox final
{
public:
    QRectF rect;
};

// The row's background: the active sidebar colour on the current row, the
// same at 60 % under the pointer, clear otherwise. `hover` and `current` are
// the animated amounts 0…1 of the two states.
class HubRowGround final
{
public:
    HubRowGround() = delete;

    static QColor color(bool hovered, bool isCurrent);
    static QColor color(double hover, double current);
    static void paint(QPainter &painter, const QRectF &rect, double hover, double current);
};

// The play glyph at the row's leading edge.
class HubRowGlyph final
{
public:
    HubRowGlyph() = delete;

    struct Look
    {
        HubSymbol symbol = HubSymbol::playFill;
        double size = 21;
        QColor color;
        friend bool operator==(const Look &, const Look &) = default;
    };

    static Look look(bool hovered, bool isCurrent, bool isPlaying, std::optional<bool> isLoop);
    // Drawn from the rectangle's leading edge, centred vertically.
    static void paint(QPainter &painter, const QRectF &rect, const Look &look);
};

// Content shown only under the pointer (or always): its opacity and whether
// it takes clicks. The current row does not count.
class HubRowRevealed final
{
public:
    HubRowRevealed() = delete;

    static double opacity(bool hovered, bool always) { return hovered || always ? 1.0 : 0.0; }
    static bool takesClicks(bool hovered, bool always) { return hovered || always; }
};

// The waveform bars of a row.
class HubRowWaveform final
{
public:
    HubRowWaveform() = delete;

    // What one draw fills. `bars` are the bar rectangles in order; the first
    // `playedBars` of them take the played colour.
    struct Shape
    {
        bool empty = true;         // width not above 0: nothing at all
        bool line = false;         // no bins: the 1-point line
        QRectF baseLine;           // line only
        QRectF playedLine;         // line only; empty when nothing is played
        QList<QRectF> bars;
        int playedBars = 0;
        std::optional<QRectF> playhead;
        QColor baseColor;
        QColor lineColor;
        QColor playedColor;
    };

    // `height` is the canvas's height. Bins that are not finite draw as the
    // lowest bar and a progress that is not finite counts as 0.
    static Shape shape(const std::optional<QList<float>> &bins, double progress, bool isCurrent, double width,
                       double height);
    // Draws at `origin` (top-left of the canvas), one fill per colour.
    static void paint(QPainter &painter, const QPointF &origin, const Shape &shape);
};

// The pack word of each row, looked up once per row id for the whole run;
// an empty answer (the directory did not know the pack yet) is kept too.
class HubSampleRowWords final
{
public:
    HubSampleRowWords() = delete;

    struct Words
    {
        QString pack;
        friend bool operator==(const Words &, const Words &) = default;
    };

    static QHash<QString, Words> &cache();
    static const Words &words(const SampleRow &row);
};
