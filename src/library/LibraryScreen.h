#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "core/HubNextTurn.h"
#include "state/HubViewModel.h"
#include "state/HubLibraryLists.h"
#include "library/LibraryViews.h"
#include "store/views/HubFilmViews.h"
#include "store/HubVideo.h"

class HubStoreCategoryRail;
class KimbetInkCrossfade;
class QGraphicsProxyWidget;
class QGraphicsView;
class QScrollArea;

// The LIBRARY (the account's products) and STORE (the catalogue) screen: a
// rail of products on the left, the selected product's face and plate on
// the stage, a shelf under them, and the release notes over it all.
class LibraryScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryScreen)

public:
    using StoreRailGroup = HubLibraryLists::StoreRailGroup;
    using ShelfContent = HubLibraryLists::ShelfContent;

    LibraryScreen(HubViewModel &viewModel, bool isStore, QWidget *parent = nullptr);

    // Registers the LIBRARY and STORE factories with the shell and the scene
    // product of those sections.
    static void registerSections();

    static QString shortName(const Product &product) { return hubShortName(product); }
    static std::optional<QString> sceneProductID(const HubViewModel &viewModel, bool isStore)
    {
        return HubLibraryLists::sceneProductID(viewModel, isStore);
    }
    static ShelfContent shelfContent(const HubViewModel &viewModel, const std::optional<QString> &onStage = std::nullopt)
    {
        return HubLibraryLists::shelfContent(viewModel, onStage);
    }
    static std::optional<HubStageSubject> shelfOffer(const QList<ProductItem> &items)
    {
        return HubLibraryLists::shelfOffer(items);
    }
    // The plate height last measured by any screen.
    static double lastPlateHeight;

    bool isStore() const { return m_isStore; }
    HubLibraryLists lists() const { return HubLibraryLists(*m_viewModel, m_isStore); }
    std::optional<HubStageSubject> selected() const { return lists().selected(); }
    void select(const HubStageSubject &subject);

    HubRailRow::Fields libraryRow(const ProductItem &item);
    HubRailRow::Fields storeRow(const ProductItem &item);

    // The STORE grows with a very wide window: the rail and the stage are
    // laid out in the window's size divided by this and drawn scaled up by
    // it. 1 on the LIBRARY and in every window up to 1998 points wide.
    double zoom() const { return m_zoom; }
    // The rail and the stage, in their unscaled points.
    QWidget *content() const { return m_content; }
    // What draws the content scaled while the zoom is above 1; null otherwise.
    QGraphicsView *zoomView() const { return m_zoomView; }

    // What is on screen now (for the tests).
    QWidget *rail() const { return m_rail; }
    // The stage scrolls under the rail when the window is shorter than it.
    QScrollArea *stageScroll() const { return m_stageScroll; }
    QList<HubRailRow *> railRows() const;
    HubStageFace *face() const { return m_face; }
    HubStagePlate *plate() const;
    // The plate's cross-fade between products.
    KimbetInkCrossfade *plateFade() const { return m_plateFade; }
    // A face or film poster, or a film overlay, fading out.
    QWidget *leavingFace() const { return m_leavingFace; }
    QWidget *leavingFilm() const { return m_leavingPlaying; }
    QList<HubShelfTile *> shelfTiles() const { return m_tiles; }
    HubReleaseNotesSheet *releaseNotes() const { return m_sheet; }
    void showReleaseNotes();
    HubVideoFacade *filmFace() const { return m_film; }
    HubPlayerOverlay *playing() const { return m_playing; }
    // Tests build the film area instead of a web frame.
    void setFilmFrameBuilder(std::function<QWidget *(const HubVideo &, QWidget *)> builder) { m_frameBuilder = std::move(builder); }
    void rebuildNow();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRebuild();
    void markStructureChanged();
    // Each returns false when its widgets had to be rebuilt but a mouse
    // button is held (`mayRebuild` false): the rebuild waits for the release.
    bool rebuildRail(bool mayRebuild);
    bool rebuildStage(bool mayRebuild);
    void place();
    void applyZoom();
    static QWidget *freshContent(QWidget *parent);
    void moveContentInto(QWidget *content);
    // The size the rail and the stage are laid out in.
    double areaWidth() const;
    double areaHeight() const;
    void openOffer(const HubStageSubject &subject);
    QWidget *buildPlate(const QVariant &key);
    void closeFilm();

    QPointer<HubViewModel> m_viewModel;
    bool m_isStore;
    HubNextTurn m_rebuildTurn;
    // The catalogue or the feed changed: the stage's pieces are made again.
    bool m_structureChanged = false;
    QString m_railKey;
    QHash<QString, HubRailRow *> m_railRows;
    QString m_faceKey;
    QString m_tilesKey;
    // Holds the rail and the stage: a child of the screen at zoom 1, a
    // window of the zoom view's scene above it.
    QWidget *m_content = nullptr;
    QGraphicsView *m_zoomView = nullptr;
    QGraphicsProxyWidget *m_zoomProxy = nullptr;
    double m_zoom = 1.0;
    QWidget *m_railFrame = nullptr;
    QWidget *m_rail = nullptr;
    QScrollArea *m_railScroll = nullptr;
    HubStoreCategoryRail *m_storeRail = nullptr;
    QScrollArea *m_stageScroll = nullptr;
    QWidget *m_stage = nullptr;
    HubStageFace *m_face = nullptr;
    KimbetInkCrossfade *m_plateFade = nullptr;
    QPointer<QWidget> m_leavingFace;
    QPointer<QWidget> m_leavingPlaying;
    // Set once the screen has drawn its first layout: pieces that come and
    // go before then do so without a transition.
    bool m_laidOut = false;
    QList<HubShelfTile *> m_tiles;
    QPointer<HubReleaseNotesSheet> m_sheet;
    double m_plateHeight = 0;
    HubVideoFacade *m_film = nullptr;
    QPointer<HubPlayerOverlay> m_playing;
    QString m_playingFor;
    std::function<QWidget *(const HubVideo &, QWidget *)> m_frameBuilder;
};
