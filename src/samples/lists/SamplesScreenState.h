#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include "ui/HubMenuRequest.h"
#include "core/DownloadItem.h"
#include "core/NarrowNumbers.h"
#include "core/ProductItem.h"
#include "core/SamplePackIndex.h"
#include "core/SampleRow.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/query/HubPickedRows.h"
#include "samples/query/HubSampleFacets.h"
#include "samples/query/SamplesSource.h"
#include "samples/query/HubBrowseCounts.h"
#include "samples/query/HubClosedRange.h"
#include "samples/lists/HubFilterPanelRequest.h"
#include "samples/query/HubKeyName.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/query/HubSamplesTab.h"
#include "samples/lists/HubHeaderCollapse.h"
#include "ui/HubFactCell.h"

class HubViewModel;
struct HubPopularLists;
struct HubRowFacts;
class QTimer;
class SamplePreviewPlayer;

// The samples page's own state: tab, source, search, filters, sort, the open
// panel or menu and a few measured sizes, with the lists derived from them
// and the shared sample stores. Derived lists are built on first read after a
// change and kept until the next change. Main thread only.
class SamplesScreenState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SamplesScreenState)

public:
    enum class KeyAnswer { handled, ignored };

    SamplesScreenState(HubViewModel *viewModel, SamplePreviewPlayer *player, QObject *parent = nullptr);
    ~SamplesScreenState() override;

    HubViewModel *viewModel() const;
    SamplePreviewPlayer *player() const;

    // Fields.
    const QSet<QString> &categorySelection() const { return m_categorySelection; }
    void setCategorySelection(const QSet<QString> &value);
    const QString &query() const { return m_query; }
    void setQuery(const QString &value);
    const std::optional<QString> &typeFilter() const { return m_typeFilter; }
    void setTypeFilter(const std::optional<QString> &value);
    HubSamplesTab tabState() const { return m_tabState; }
    void setTabState(HubSamplesTab value);
    const std::optional<HubBrowseCategory> &browseKindState() const { return m_browseKindState; }
    void setBrowseKindState(const std::optional<HubBrowseCategory> &value);
    const std::optional<QString> &formatFilter() const { return m_formatFilter; }
    void setFormatFilter(const std::optional<QString> &value);
    const QRectF &wordAnchor() const { return m_wordAnchor; }
    void setWordAnchor(const QRectF &value);
    SamplesSource source() const { return m_source; }
    void setSource(SamplesSource value);
    const std::optional<HubClosedRange> &bpmFilter() const { return m_bpmFilter; }
    void setBpmFilter(const std::optional<HubClosedRange> &value);
    const QSet<QString> &keyRoots() const { return m_keyRoots; }
    void setKeyRoots(const QSet<QString> &value);
    const std::optional<HubKeyMode> &keyMode() const { return m_keyMode; }
    void setKeyMode(const std::optional<HubKeyMode> &value);
    const std::optional<HubFilterPanelRequest> &filterPanel() const { return m_filterPanel; }
    void setFilterPanel(const std::optional<HubFilterPanelRequest> &value);
    const std::optional<QString> &tagFilter() const { return m_tagFilter; }
    void setTagFilter(const std::optional<QString> &value);
    SamplesSort sort() const { return m_sort; }
    void setSort(SamplesSort value);
    bool sortAscending() const { return m_sortAscending; }
    void setSortAscending(bool value);
    HubGeometryBox &geometry() { return m_geometry; }
    const HubGeometryBox &geometry() const { return m_geometry; }
    HubHeaderCollapse *collapse() const { return m_collapse; }
    const std::optional<HubMenuRequest> &menu() const { return m_menu; }
    void setMenu(const std::optional<HubMenuRequest> &value);
    const QRectF &sortAnchor() const { return m_sortAnchor; }
    void setSortAnchor(const QRectF &value);
    double tableWidth() const { return m_tableWidth; }
    double contentWidth() const { return m_contentWidth; }
    bool tableFocused() const { return m_tableFocused; }
    void setTableFocused(bool value);
    bool searchFocused() const { return m_searchFocused; }
    void setSearchFocused(bool value);

    // Measurements.
    void notePage(const QSizeF &size, const QPointF &origin);
    void noteContentWidth(double width);
    void noteTableWidth(double width);
    static bool isNarrow(double width) { return width > 0 && width + 48 < 1160; }

    // The query pipeline.
    const QList<SamplesPackEntry> &indexedPacks();
    std::optional<SamplesPackEntry> selectedPack();
    const QList<SamplePackIndex> &shownPacks();
    static QList<SampleRow> catalogueRows(const SamplePackIndex &pack);
    HubPickedRows allRows();
    HubPickedRows filteredBeforeCategory();
    HubPickedRows filteredBeforeTag();
    HubPickedRows rows();
    QList<SampleRow> sorted(const QList<SampleRow> &rows);
    // The sorts' orders of the packs on view are made on a worker thread
    // when the packs change; until a sort's order is there, `rows` under it
    // has its first page sorted (the rest follow in row order) and the
    // whole list follows with `derivedChanged` once it is. This waits until
    // they are there.
    void waitForSortOrders();
    bool hasFilter() const;
    void clearFilters();

    // Facets and filter choices.
    HubPickedRows packRowsForFacets();
    const QStringList &categories();
    QList<HubCategoryRow> categoryChoices();
    QList<HubRankedTag> rankedTags();
    QStringList derivedKeys();
    QStringList availableFormats();
    HubClosedRange bpmBounds();
    QString bpmRangeWord();
    const HubBrowseCounts &browseCounts();
    void openFilterPanel(HubFilterPanelKind kind, const QRectF &anchor);
    // A tempo knob being dragged: every report sets the filter at once, while
    // the filtered lists follow at most once per frame, always ending on the
    // latest value. Letting go of the knob brings them up to date at once.
    void moveBpmKnob(const std::optional<HubClosedRange> &value);
    void releaseBpmKnob();
    static constexpr int knobFrameMs = 16;
    void toggleKeyRoot(const QString &root);
    void toggleCategory(const QString &name);
    QString categoryMenuTitle(const HubCategoryRow &row) const;

    // Keyboard.
    void toggleCurrent();
    void step(int delta);
    // Qt::Key_Space, Qt::Key_Down, Qt::Key_Up, Qt::Key_Escape; anything else
    // is ignored.
    KeyAnswer handle(int key);

    // Page words and the remembered sort.
    std::optional<QString> sortViewKey();
    QString displayWord();
    QString shownText();
    int shownUniverse();
    // The list view's remembered sort, or popular ascending.
    void restoreSort();
    // A sort chosen by the user, remembered under the current view key.
    void chooseSort(SamplesSort sort, bool ascending);

    static QString chipLine(const SamplesPackEntry &entry);

signals:
    void categorySelectionChanged();
    void queryChanged();
    void typeFilterChanged();
    void tabStateChanged();
    void browseKindStateChanged();
    void formatFilterChanged();
    void wordAnchorChanged();
    void sourceChanged();
    void bpmFilterChanged();
    void keyRootsChanged();
    void keyModeChanged();
    void filterPanelChanged();
    void tagFilterChanged();
    void sortChanged();
    void sortAscendingChanged();
    void menuChanged();
    void sortAnchorChanged();
    void tableWidthChanged();
    void contentWidthChanged();
    void tableFocusedChanged();
    void searchFocusedChanged();
    // Any derived list may read differently now.
    void derivedChanged();

private:
    struct Packs;
    struct Rows;
    struct Filtered;

    void dropPacks();
    void dropRows();
    void dropFiltered();
    void sortOrderArrived();
    void contentsChanged();
    void viewKeyMaybeChanged();

    Packs &packs();
    Rows &rowSet();
    Filtered &filtered();
    HubRowFacts &facts();
    static QList<SampleRow> catalogueRows(const SamplePackIndex &pack, bool *readsContents);
    static QList<SampleRow> archiveRows(const SamplePackIndex &pack);
    HubPickedRows pick(const QList<int> &indexes);
    HubPickedRows sortedIndexes(const QList<int> &indexes);
    bool isFavourite(const QString &id) const;
    std::optional<int> rowOfCurrent();

    QPointer<HubViewModel> m_viewModel;
    QPointer<SamplePreviewPlayer> m_player;

    QSet<QString> m_categorySelection;
    QString m_query;
    std::optional<QString> m_typeFilter;
    HubSamplesTab m_tabState = HubSamplesTab::browse;
    std::optional<HubBrowseCategory> m_browseKindState;
    std::optional<QString> m_formatFilter;
    QRectF m_wordAnchor;
    SamplesSource m_source = SamplesSource::all;
    std::optional<HubClosedRange> m_bpmFilter;
    QSet<QString> m_keyRoots;
    std::optional<HubKeyMode> m_keyMode;
    std::optional<HubFilterPanelRequest> m_filterPanel;
    std::optional<QString> m_tagFilter;
    SamplesSort m_sort = SamplesSort::popular;
    bool m_sortAscending = true;
    HubGeometryBox m_geometry;
    HubHeaderCollapse *m_collapse;
    std::optional<HubMenuRequest> m_menu;
    QRectF m_sortAnchor;
    double m_tableWidth;
    double m_contentWidth = 0;
    bool m_tableFocused = false;
    bool m_searchFocused = false;

    std::unique_ptr<Packs> m_packs;
    std::unique_ptr<Rows> m_rows;
    std::unique_ptr<Filtered> m_filtered;
    std::unique_ptr<HubPopularLists> m_popularLists;
    std::optional<std::optional<QString>> m_lastViewKey;
    QTimer *m_knobFrame = nullptr;
    bool m_knobListDue = false;

    // ==== The page's readings and actions (SamplesScreenStatePage.cpp) ====
public:
    // How a pack stands for the rail and the head; the same cases and words
    // as the state object's pack badge.
    enum class PackBadge { loading, inStore, downloaded, reDownload, notDownloaded };
    static QString badgeWord(PackBadge badge);
    static QColor badgeColor(PackBadge badge);

    // Header facts and the vocabulary menu.
    static QString sortWord(SamplesSort sort);
    QList<HubSpecCell> browseSpec();
    HubSpecCell soundsCell(const QString &packID) const;
    HubSpecCell packFilesCell(const QString &packID) const;
    // The cells that fit `measure` points: LICENCE, then CATEGORIES, then
    // FORMAT go first; no other cell is ever dropped.
    static QList<HubSpecCell> fitting(const QList<HubSpecCell> &cells, double measure);
    bool showsVocabularyButton();
    void openVocabulary();

    // Tabs, packs and the page's click point.
    void pick(HubSamplesTab tab);
    void openPack(const QString &packID);
    // A point in the window (y downwards) as a point of the page.
    std::optional<QPointF> clickInPage(const std::optional<QPointF> &pointInWindow) const;

    // The selected pack's download as its action row is given it: none
    // without a catalogue row.
    std::optional<DownloadItem::State> packDownloadState(const SamplesPackEntry &entry) const;

    // Right column.
    QString searchPlaceholder();
    bool showsTableControls();
    // The filter band beside the search field: the wide page without a pack.
    bool showsFilterBand();

    // Source rail and collapsed rail.
    static QString sourceWord(SamplesSource source);
    int sourceCount(SamplesSource source);
    QString libraryCount();
    PackBadge railBadge(const SamplesPackEntry &entry) const;
    static QString railSubline(const SamplesPackEntry &entry, PackBadge badge);
    bool isRailRowSelected(const SamplesPackEntry &entry);
    QString packSelectorTitle();
    QString sourceMenuTitle(SamplesSource source);
    QString filtersTitle();
    QString tagMenuTitle();
    void toggleKeyMode(HubKeyMode mode);

    // The page head.
    bool directoryStillEmpty() const;
    QString headSection();
    QString headStatus();
    QColor headStatusColor();
    std::optional<QString> headCrumbs();
    QList<HubSpecCell> headFacts();

    // Lifecycle: what showing the page, a new pack list, a typed query, a
    // new selected pack and the application coming to the front do.
    void appear();
    void handlePack(const SamplePackIndex &pack);
    // Runs the pack steps for every directory pack when the id list differs
    // from the one seen last.
    void packsMaybeChanged();
    void queryReaction();
    void selectedPackReaction();
    void activated();

private:
    QStringList m_seenPackIDs;
    bool m_packIDsSeen = false;
};
