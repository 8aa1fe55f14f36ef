#pragma once

#include <functional>

#include <optional>

#include <QPointer>
#include <QSet>
#include <QWidget>

#include "core/HubNextTurn.h"
#include "ui/HubOverlayMenu.h"
#include "samples/lists/SamplesScreenState.h"

class HubCollapseFollower;
class HubCollapsingHeader;
class HubMenuPanel;
class HubPageHeader;
class HubSearchField;
class HubViewModel;
class QScrollArea;
class SamplePreviewPlayer;

class HubMenuLayer;

namespace samplespage {
class HeadBox;
class ContentArea;
class RightColumn;
} // namespace samplespage

// The samples page: the open page head over a content area of the pack's
// action row, the source rail (or its collapsed form on a narrow page) and
// the right column with the search bar and the current tab's body; menus and
// filter panels lie over it. The page is the menu space ("hub-menu-page"),
// takes keyboard focus when shown and hands key presses to the state's key
// rules. It owns the screen state; every part is rebuilt from that state
// once per turn of the event loop after it changed.
class SamplesScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SamplesScreen)

public:
    SamplesScreen(HubViewModel *viewModel, SamplePreviewPlayer *player, QWidget *parent = nullptr);
    ~SamplesScreen() override;

    // Makes the shell build this page for SAMPLES, with the shell's player.
    static void registerSection();

    SamplesScreenState *state() const { return m_state; }

    // The current click (the pointer's place) as a point of the page;
    // nothing while the page has no visible window.
    std::optional<QPointF> clickInPage() const;
    // The panel view of an open filter panel request.
    QWidget *filterPanelBody(const HubFilterPanelRequest &request, QWidget *parent);

    // Rebuilds whatever waits for the next turn of the event loop now.
    void syncNow();

    // Pieces, for the shell and tests.
    HubCollapsingHeader *head() const { return m_head; }
    HubPageHeader *pageHeader() const { return m_pageHeader; }
    QWidget *packBand() const;
    QWidget *packActionRow() const { return m_actionRow; }
    QWidget *leftColumn() const { return m_leftColumn; }
    QWidget *railCard() const { return m_railCard; }
    QWidget *collapsedRail() const { return m_collapsedRail; }
    QWidget *tabRow() const { return m_tabRow; }
    HubSearchField *searchField() const { return m_search; }
    QWidget *filterBand() const { return m_filterBand; }
    QWidget *sortButton() const { return m_sortButton; }
    QWidget *tabBody() const { return m_tabBody; }
    QWidget *contentArea() const;
    // The content area's top edge in the page.
    int contentTop() const;
    HubMenuPanel *menuPanel() const { return m_menuPanel; }
    QWidget *menuLayer() const;
    QWidget *panelLayer() const;
    QWidget *panelView() const { return m_panelView; }
    int syncCount() const { return m_syncs; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class samplespage::ContentArea;
    friend class samplespage::RightColumn;

    void scheduleSync();
    void sync();
    void syncHead();
    void syncBand();
    void syncActionRow();
    void syncColumns();
    void syncSearchBar();
    void syncBody();
    void syncMenu();
    void placeMenu();
    void followMenuAnchor(const QRectF &anchor);
    // Follows the control under `anchor` (a rectangle in the page) as the
    // page lays itself out again: `onAnchor` gets the anchor where that
    // control now is, `onGone` runs once the control is gone or hidden.
    HubMenuAnchorReader *followAnchor(const QRectF &anchor, std::function<void(const QRectF &)> onAnchor,
                                      std::function<void()> onGone);
    void syncPanel();
    void placePanel();
    void layoutPage();
    void layoutContent();
    // The rail card shows less than the whole rail while the head is open.
    bool railCutWithHeadOpen() const;
    void layoutRightColumn();
    void notePage();

    // A vertical scroll view of the page's look.
    static QScrollArea *verticalScroll(QWidget *parent);

    // Rails (SamplesScreenRails.cpp).
    QWidget *buildRail(QWidget *parent);
    // What decides the rail's widgets (its lines, chips, links and rows);
    // values within one structure are set in place by refreshRail().
    QString railStructure() const;
    // Sets the rail's readings on its widgets; false when its structure
    // changed and it must be built again.
    bool refreshRail(QWidget *rail);
    QWidget *buildRailCard(QWidget *parent);
    QWidget *buildCollapsedRail(QWidget *parent);
    QWidget *buildPackAction(const SamplesPackEntry &entry, QWidget *parent);
    QWidget *buildPackBand(const SamplesPackEntry &entry, QWidget *parent);

    SamplesScreenState *m_state;
    QPointer<HubViewModel> m_viewModel;

    // Head.
    samplespage::HeadBox *m_headBox;
    HubCollapsingHeader *m_head;
    HubPageHeader *m_pageHeader = nullptr;
    QString m_headKey;
    QString m_bandKey;

    // Content.
    HubCollapseFollower *m_follower;
    samplespage::ContentArea *m_content;
    QWidget *m_bottomStrip;
    QWidget *m_actionRow = nullptr;
    QString m_actionKey;
    QWidget *m_tabRow = nullptr;
    QWidget *m_collapsedRail = nullptr;
    QWidget *m_leftColumn = nullptr;
    QWidget *m_browseMenu = nullptr;
    QWidget *m_railCard = nullptr;
    QScrollArea *m_railScroll = nullptr;
    QString m_columnsKey;
    QSet<QString> m_railLit; // rail lines chosen in the last build
    samplespage::RightColumn *m_right;
    QWidget *m_searchRow;
    HubSearchField *m_search;
    QWidget *m_filterBand = nullptr;
    QWidget *m_sortButton = nullptr;
    QString m_barKey;
    QWidget *m_tabBody = nullptr;
    QString m_bodyKey;

    // Overlays.
    HubMenuLayer *m_menuLayer;
    HubMenuLayer *m_panelLayer;
    QPointer<HubMenuPanel> m_menuPanel;
    // Follows the control the open menu belongs to while the page lays
    // itself out again.
    QPointer<HubMenuAnchorReader> m_menuAnchor;
    QPointer<QWidget> m_panelView;
    std::optional<HubFilterPanelKind> m_panelKind;
    // The open panel's chip, followed like a menu's control; the anchor is
    // where the chip is now.
    QPointer<HubMenuAnchorReader> m_panelAnchor;
    QRectF m_panelAnchorRect;

    HubNextTurn m_syncTurn;
    int m_syncs = 0;
};
