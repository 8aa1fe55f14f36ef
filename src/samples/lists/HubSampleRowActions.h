#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/HubMenuRequest.h"
#include "core/SampleRow.h"
#include "samples/fetch/HubSampleFetcher.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubSampleRowSlots.h"

class HubFavourites;
class KimbetTween;
class HubPackContents;
class HubSampleFilePromise;
class SamplesScreenState;

namespace platform {
class Workspace;
}

// What a sample row's three action slots show and do, and what a drag out
// of a row carries:
// - the status slot: where the row's single file stands (not on the
//   account, a store demo, ready to fetch, fetching with its ring, failed,
//   on this computer) and its click (fetch, retry, show in the file manager);
// - the favourite heart, shown under the pointer and always on a favourite;
// - the overflow button, which opens the row's menu through the screen's
//   menu request;
// - the drag: the library file, the listened preview (or its address while
//   it downloads), or a promise of the file that the fetch is writing.
//
// Nothing is stored per row: every answer is read from the fetcher's phases,
// the extracted-file set and the favourites each time, so a fetch started
// from the status, the menu or a drag shows the same everywhere. Main thread.
class HubSampleRowActions final : public QObject, public HubSampleRowSlots
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleRowActions)

public:
    // Where the row's single file stands.
    struct GetState
    {
        enum class Kind { fetching, failed, notOnAccount, storeDemo, fetchable, onDisk };
        Kind kind = Kind::fetchable;
        std::optional<double> fraction; // fetching: absent until the size is known
        QString message;                // failed

        static GetState fetching(std::optional<double> fraction) { return {Kind::fetching, fraction, {}}; }
        static GetState failed(const QString &message) { return {Kind::failed, std::nullopt, message}; }
        static GetState of(Kind kind) { return {kind, std::nullopt, {}}; }
        friend bool operator==(const GetState &, const GetState &) = default;
    };

    // What a drag of the row hands over.
    enum class DragKind { fullQuality, preview, fetches, inStore };

    // Width of each action slot and the glyph frame in it.
    static constexpr double slotWidth = 36;
    static constexpr double glyphHeight = 24;
    static constexpr double menuWidth = 230;

    explicit HubSampleRowActions(SamplesScreenState *state, QObject *parent = nullptr);
    ~HubSampleRowActions() override;

    // --- services (the running application's unless set) -------------------

    // Whether the user may fetch and drag a pack's files (the table's
    // per-pack reading). Unset: the screen's packs decide (see isEntitled).
    void setEntitlement(std::function<bool(const QString &packID)> entitlement);
    void setFetcher(HubSampleFetcher *fetcher);
    void setContents(HubPackContents *contents);
    void setFavourites(HubFavourites *favourites);
    void setWorkspace(platform::Workspace *workspace);
    void setPlayerServices(const SamplePreviewPlayer::Services &services);

    HubSampleFetcher *fetcher() const;
    HubPackContents &contents() const;
    HubFavourites &favourites() const;
    platform::Workspace *workspace() const;

    // --- the row's readings ----------------------------------------------

    bool isEntitled(const SampleRow &row) const;
    // The row's file has been extracted into the sample library.
    bool isHere(const SampleRow &row) const;
    bool isFavourite(const SampleRow &row) const;
    bool isCurrent(const SampleRow &row) const;
    bool isMenuOpen(const SampleRow &row) const;

    GetState getState(const SampleRow &row) const;
    // The same from its inputs: the fetcher's phase of the row's entry,
    // whether the file is here and whether the user may fetch it.
    static GetState getState(const SampleRow &row, const std::optional<HubSampleFetcher::Phase> &phase, bool isHere,
                             bool isEntitled);
    QString getHelp(const SampleRow &row) const;
    static QString getHelp(const GetState &state, const SampleRow &row);
    // The status slot for a screen reader: the fetch ring's label while it
    // turns, else the slot's help.
    QString statusText(const SampleRow &row) const override;
    // The heart and the overflow button show: under the pointer, or when
    // they have something to show.
    bool heartShows(const SampleRow &row, bool hovered) const;
    // How filled the row's heart is drawn: 1 for a favourite, 0 otherwise,
    // and between the two while a change of the flag fades (0.15 s, at once
    // under reduced motion).
    double heartFill(const SampleRow &row) const;
    bool overflowShows(const SampleRow &row, bool hovered) const;

    // --- acting --------------------------------------------------------------

    // Fetches the row's file into the sample library (a store render: nothing).
    void startFetch(const SampleRow &row);
    // The status slot's click.
    void statusClicked(const SampleRow &row);
    // Shows the file manager with the row's library file selected; nothing
    // when the file is gone.
    void reveal(const SampleRow &row);
    void toggleFavourite(const SampleRow &row);
    // The row's menu, as it reads at this moment.
    QList<HubMenuItem> menuItems(const SampleRow &row);
    // Opens the row's menu anchored at the click (or closes it when it is
    // this row's menu that is open).
    void overflowClicked(const SampleRow &row, const QPointF &pointInPage);

    // The name COPY NAME copies.
    static QString sampleName(const SampleRow &row);

    // --- drag ------------------------------------------------------------------

    DragKind dragKind(const SampleRow &row) const;
    // The data of a drag that starts now (the caller owns it). Never null: a
    // row with nothing to hand over is still dragged, with empty data.
    QMimeData *dragProvider(const SampleRow &row);
    // The file promise of one entry.
    HubSampleFilePromise *promise(const QString &pack, const QString &path, const QString &fileName) const;

    // --- the table's slots -------------------------------------------------

    // The status glyph of a state, centred in `rect`.
    static void paintStatus(QPainter &painter, const QRectF &rect, const GetState &state);

    void paintSlot(QPainter &painter, Slot slot, const QRectF &rect, const SampleRow &row, bool hovered) const override;
    QString slotHelp(Slot slot, const SampleRow &row) const override;
    void clickSlot(Slot slot, const SampleRow &row, const QPointF &pointInPage) override;
    QMimeData *dragData(const SampleRow &row) override { return dragProvider(row); }
    QPixmap dragPixmap(const SampleRow &row) override;

    // The entry key of a pack file ("" for a store render).
    static QString entryKey(const SampleRow &row);

signals:
    // One row reads differently now (its favourite flag).
    void rowChanged(const QString &rowId);
    // One sample's fetch phase changed (key: the pack id lower-cased, "/",
    // the entry path); every row of that entry reads differently.
    void sampleChanged(const QString &sampleKey);
    // Many rows may read differently (the extracted-file set, the player's
    // current row, the open menu).
    void rowsChanged();

private:
    void watchFetcher();
    SamplePreviewPlayer::Services playerServices() const;

    QPointer<SamplesScreenState> m_state;
    std::function<bool(const QString &)> m_entitlement;
    QPointer<HubSampleFetcher> m_fetcher;
    QPointer<HubSampleFetcher> m_watched;
    HubPackContents *m_contents = nullptr;
    HubFavourites *m_favourites = nullptr;
    platform::Workspace *m_workspace = nullptr;
    std::optional<SamplePreviewPlayer::Services> m_playerServices;
    // The hearts whose change is fading, by row id.
    QHash<QString, KimbetTween *> m_heartFades;
};
