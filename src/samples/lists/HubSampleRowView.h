#pragma once

#include <memory>
#include <optional>

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>

#include "core/SampleRow.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/lists/HubSampleRowSlots.h"

class CancellationToken;
class Clock;
class HubPackContents;
class HubSamplePeaks;
class QPainter;
class SamplePreviewPlayer;

// One sample row of the table: its cells, glyph, name and subline, wave cell
// and the three action slots, read from the row, the column set, the preview
// player and the shared stores each time it is drawn. The list builds one per
// paint or pointer event; nothing is kept in it.
class HubSampleRowView final
{
public:
    static constexpr double rowHeight = 45;
    // The row and the hairline under it.
    static constexpr int itemHeight = 46;
    static constexpr double slotWidth = 36;

    HubSampleRowView(const SampleRow &row, std::optional<qint64> number, const HubSampleColumns &cols,
                     SamplePreviewPlayer *player, bool isEntitled, bool isMenuOpen);

    const SampleRow &row() const { return *m_row; }
    const HubSampleColumns &cols() const { return m_cols; }

    // ---- derived values ----
    bool isCurrent() const;
    bool isPlaying() const;
    // The current row's sound is still being found or fetched.
    bool isLoading() const;
    // Why the current row's sound cannot play, when it cannot.
    std::optional<QString> failure() const;
    bool isHere() const;
    bool hasSound() const;
    bool canBeHeard() const;
    bool isMenuOpen() const { return m_isMenuOpen; }
    // The player's bars on the current row while it has some, else the row's own.
    std::optional<QList<float>> bins() const;
    // Played fraction on the current row with a known length, else 0.
    double progress() const;
    QString numberText() const;
    QString bpmText() const;
    QString keyText() const;
    QString packText() const;
    // "PRESET", "MIDI" or "FILE" for rows that are not sounds.
    QString kindWord() const;
    QString playHelp() const;
    // The leading glyph's help: the play help for sounds, else what the row is.
    QString glyphHelp() const;
    QString sublineWords() const;
    QColor sublineColor() const;

    // ---- geometry, in the row's own coordinates ----
    enum class Area { none, glyph, number, name, pack, bpm, key, length, wave, status, heart, overflow };
    struct Geometry
    {
        QRectF glyph, number, name, pack, bpm, key, length, waveCell, wave, actions;
        QRectF slot[3];
    };
    Geometry geometry(double width) const;
    Area hitTest(const QPointF &point, double width) const;
    static std::optional<HubSampleRowSlots::Slot> slotOf(Area area);
    // The tooltip of an area: the glyph's help, or the slot's help from `rowSlots`.
    QString help(Area area, const HubSampleRowSlots *rowSlots) const;

    // ---- actions ----
    // The glyph: plays or pauses a row that can be heard.
    bool clickGlyph() const;
    // A click `x` points into the wave cell: seeks a row that can be heard.
    bool clickWave(double x) const;

    // ---- drawing ----
    struct Look
    {
        double hover = 0;   // animated ground amount of the pointer
        double current = 0; // animated ground and marker amount of the current row
        bool hovered = false;
        const HubSampleRowSlots *rowSlots = nullptr;
    };
    // Paints the row into `rect` (its height is rowHeight) and the hairline under it.
    void paint(QPainter &painter, const QRectF &rect, const Look &look) const;

    // ---- appear task ----
    struct AppearServices
    {
        Clock *clock = nullptr;
        HubPackContents *contents = nullptr; // the shared store when none
        HubSamplePeaks *peaks = nullptr;     // the shared loader when none
    };
    // Gets the row's bins when it comes into view: after 220 ms, read the
    // local file, or ask for the peaks with up to three 2-s re-checks. Stops
    // as soon as the token is cancelled.
    static QCoro::Task<void> appear(SampleRow row, AppearServices services,
                                    std::shared_ptr<CancellationToken> token);
    // Whether the row's bins are known (an empty list too).
    static bool binsKnown(const SampleRow &row, HubPackContents *contents = nullptr);

private:
    const SampleRow *m_row;
    std::optional<qint64> m_number;
    HubSampleColumns m_cols;
    SamplePreviewPlayer *m_player;
    bool m_isEntitled;
    bool m_isMenuOpen;
};
