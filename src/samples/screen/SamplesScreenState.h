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
#include "samples/lists/HubBrowseCounts.h"
#include "samples/lists/HubClosedRange.h"
#include "samples/lists/HubFilterPanelRequest.h"
#include "samples/lists/HubKeyName.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/lists/HubSamplesTab.h"
#include "samples/screen/HubHeaderCollapse.h"
#include "ui/HubFactCell.h"

class HubViewModel;
class QTimer;
class SamplePreviewPlayer;

// Which rows of the packs on view are listed.
enum class SamplesSource {
    all,
    previews,
    packFiles,
    onThisMac,
    favourites,
};

QString rawValue(SamplesSource source);
const QList<SamplesSource> &allSamplesSources();
std::optional<SamplesSource> samplesSourceFromRawValue(const QString &text);

// One pack on the samples screen with the catalogue row of its product.
struct SamplesPackEntry
{
    SamplePackIndex index;
    std::optional<ProductItem> item;

    const QString &id() const { return index.id; }
};

// A category choice with its count among the filtered rows.
struct HubCategoryRow
{
    QString name;
    int count = 0;
    friend bool operator==(const HubCategoryRow &, const HubCategoryRow &) = default;
};

struct HubRankedTag
{
    QString tag;
    int count = 0;
    friend bool operator==(const HubRankedTag &, const HubRankedTag &) = default;
};

// One tempo band of the rail.
struct HubBpmBand
{
    QString label;
    HubClosedRange range;

    static const QList<HubBpmBand> &all();
    static QList<HubBpmBand> bands(const HubClosedRange &covering);

    friend bool operator==(const HubBpmBand &, const HubBpmBand &) = default;
};

// The label, then both bounds of the range.
size_t qHash(const HubBpmBand &band, size_t seed = 0) noexcept;

class HubPickedRows;

class HubPackShelfCategories final
{
public:
    HubPackShelfCategories() = delete;
    // The declared names once each, then every row's category not yet there
    // in any letter case; the first form met wins.
    static QStringList of(const QList<SampleRow> &rows, const QStringList &declared);
    static QStringList of(const HubPickedRows &rows, const QStringList &declared);
};

// Rows picked by position out of shared row lists read as one (each pack's
// rows as the store holds them), so that a filtered or sorted list of many
// thousands of rows copies none of them. Reads like a
// constant QList<SampleRow>; the QList itself is made once, on first demand,
// and shared by every copy of the same pick. A pick stays valid after the
// state that gave it has moved on.
class HubPickedRows final
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = SampleRow;
        using difference_type = qsizetype;
        using pointer = const SampleRow *;
        using reference = const SampleRow &;

        const_iterator() = default;
        reference operator*() const { return m_rows->at(m_at); }
        pointer operator->() const { return &m_rows->at(m_at); }
        reference operator[](difference_type n) const { return m_rows->at(m_at + n); }
        const_iterator &operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_at; return was; }
        const_iterator &operator--() { --m_at; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_at; return was; }
        const_iterator &operator+=(difference_type n) { m_at += n; return *this; }
        const_iterator &operator-=(difference_type n) { m_at -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_at <=> b.m_at; }

    private:
        friend class HubPickedRows;
        const_iterator(const HubPickedRows *rows, qsizetype at) : m_rows(rows), m_at(at) {}
        const HubPickedRows *m_rows = nullptr;
        qsizetype m_at = 0;
    };
    using iterator = const_iterator;
    using value_type = SampleRow;
    using size_type = qsizetype;

    HubPickedRows();
    // Every row of `rows`, in order.
    explicit HubPickedRows(const QList<SampleRow> &rows);
    // Every row of the lists, one list after another; the lists are shared,
    // not copied.
    explicit HubPickedRows(std::vector<QList<SampleRow>> lists);
    // The rows of `source` at `positions`, in that order.
    HubPickedRows(const QList<SampleRow> &source, const QList<int> &positions);
    HubPickedRows(const HubPickedRows &source, const QList<int> &positions);

    qsizetype size() const { return d->whole ? qsizetype(d->source->count) : d->positions.size(); }
    qsizetype count() const { return size(); }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    const SampleRow &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < size());
        return d->source->row(size_t(d->whole ? i : d->positions.at(i)));
    }
    const SampleRow &operator[](qsizetype i) const { return at(i); }
    const SampleRow &first() const { return at(0); }
    const SampleRow &constFirst() const { return at(0); }
    const SampleRow &last() const { return at(size() - 1); }
    const SampleRow &constLast() const { return at(size() - 1); }
    SampleRow value(qsizetype i) const { return i >= 0 && i < size() ? at(i) : SampleRow(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    // Whether both are copies of one pick: the same rows, found without
    // comparing them.
    bool isSharedWith(const HubPickedRows &other) const { return d == other.d; }

    // The picked rows as a list of their own, made once per pick.
    const QList<SampleRow> &toList() const;
    // By value, so that a reference bound to it keeps the list alive.
    operator QList<SampleRow>() const { return toList(); }

    friend bool operator==(const HubPickedRows &a, const QList<SampleRow> &b);
    friend bool operator==(const HubPickedRows &a, const HubPickedRows &b);

    // The lists of the rows picked from, each row findable by its position.
    const std::vector<QList<SampleRow>> &sourceLists() const { return d->source->lists; }

    struct Source
    {
        explicit Source(std::vector<QList<SampleRow>> lists);
        std::vector<QList<SampleRow>> lists;
        // Row i of all is row i - start[l] of list l, where l is listOf[i]
        // (none kept for a single list). The lists stay unchanged while
        // shared here.
        NarrowNumbers listOf;
        std::vector<size_t> start;
        std::vector<const SampleRow *> first; // each list's first row
        size_t count = 0;
        mutable std::optional<QList<SampleRow>> joined;

        // Finds rows by position with what it needs held by value: a loop
        // over many rows keeps one in a local.
        struct Reader
        {
            NarrowNumbers::Reader listOf;
            bool single = true;
            const size_t *start = nullptr;
            const SampleRow *const *first = nullptr;
            const SampleRow &operator[](size_t i) const
            {
                const size_t l = single ? 0 : size_t(listOf[i]);
                return first[l][i - start[l]];
            }
        };
        Reader reader() const { return {listOf.reader(), listOf.empty(), start.data(), first.data()}; }
        const SampleRow &row(size_t i) const { return reader()[i]; }
    };
    struct Data
    {
        std::shared_ptr<const Source> source;
        QList<int> positions;
        bool whole = false;
        mutable std::optional<QList<SampleRow>> list;
    };

    // The rows of a pick of every row of its lists, by position, for loops
    // over many of them.
    Source::Reader wholeReader() const
    {
        Q_ASSERT(d->whole);
        return d->source->reader();
    }

private:
    std::shared_ptr<const Data> d;
};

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
    QList<SampleRow> catalogueRows(const SamplePackIndex &pack) const;
    HubPickedRows allRows();
    HubPickedRows filteredBeforeCategory();
    HubPickedRows filteredBeforeTag();
    HubPickedRows rows();
    QList<SampleRow> sorted(const QList<SampleRow> &rows);
    // The sorts' orders of the packs on view are made on a worker thread
    // when the packs change; this waits until they are there.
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

public:
    // Each row list's popular shuffle, kept across store changes.
    struct PopularLists;

private:
    struct Packs;
    struct Rows;
    struct Filtered;
    struct RowFacts;

    void dropPacks();
    void dropRows();
    void dropFiltered();
    void contentsChanged();
    void viewKeyMaybeChanged();

    Packs &packs();
    Rows &rowSet();
    Filtered &filtered();
    RowFacts &facts();
    QList<SampleRow> catalogueRows(const SamplePackIndex &pack, bool *readsContents) const;
    QList<SampleRow> archiveRows(const SamplePackIndex &pack) const;
    HubPickedRows pick(const QList<int> &indexes);
    void startPopular();
    HubPickedRows sortedIndexes(const QList<int> &indexes);
    const NarrowNumbers &fullOrder(SamplesSort sort);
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
    std::unique_ptr<PopularLists> m_popularLists;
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
