/*
 * Holds the sample screen's UI state and derives the shown rows from it in three cached stages.
 * Packs joins the directory's packs to the view model's products, picks the shown packs and
 * gathers their rows, and it also caches facets and starts the sort workers. Rows keeps the
 * positions of those rows that match the source. Filtered narrows them by the filters, then by the
 * chosen categories, then by the tag, and finally sorts them. Each stage is built on first access.
 * dropPacks, dropRows and dropFiltered reset a stage together with every stage after it, and the
 * chain always ends by emitting derivedChanged. Setters do nothing on an unchanged value; on a
 * changed value they drop the stage that value feeds and emit their own signal.
 */
#include "samples/lists/SamplesScreenState.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <QCollator>
#include <QtConcurrent>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include "state/HubViewModel.h"
#include "core/HubSampleNameFacts.h"
#include "core/NarrowNumbers.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/query/HubPopularTurns.h"
#include "samples/query/HubRowFacts.h"
#include "samples/query/HubSampleFilters.h"
#include "samples/query/HubSortOrders.h"

// ---- derived stages ----

namespace {

// std::round rounds halves away from zero (2.5 → 3, −2.5 → −3), and the result is then converted
// to qint64.
qint64 roundHalfAway(double value)
{
    return qint64(std::round(value));
}


} // namespace



// Packs on view and their rows, before source and filters.
struct SamplesScreenState::Packs
{
    // Every directory pack in directory order, each with the product whose ID matches
    // case-insensitively, if there is one.
    QList<SamplesPackEntry> indexed;
    // The position in indexed of the view model's chosen pack. It is empty when no pack is chosen
    // or when the chosen ID is not in the directory.
    std::optional<int> selected;
    // Either the chosen pack alone or every indexed pack.
    QList<SamplePackIndex> shown;
    HubPickedRows facetRows; // every row of the shown packs
    // True when any shown pack took its rows from the archive listing. contentsChanged relies on
    // it to decide whether a contents change matters.
    bool readsContents = false;
    std::optional<HubRowFacts> facts;
    std::optional<QStringList> categories;
    std::optional<HubBrowseCounts> browseCounts;
    std::optional<QStringList> derivedKeys;
    std::optional<QStringList> formats;
    // The outer optional says whether the span has been computed; an empty inner value means no
    // row has a tempo.
    std::optional<std::optional<HubClosedRange>> tempoSpan;

    // The popular order of every row, made once.
    std::optional<HubPopularTurns> popular;
    // Every row in ascending order, one per sort other than popular.
    HubSortOrders orders;
};

// Rows by source: positions into the facet rows.
struct SamplesScreenState::Rows
{
    // Positions into Packs::facetRows, in ascending order.
    QList<int> kept;
    std::optional<HubPickedRows> list;
};

// Row positions after each filter step. beforeCategory is filled by filtered(), and it also marks
// the struct as built. The other fields are filled on demand by later getters.
struct SamplesScreenState::Filtered
{
    std::optional<QList<int>> beforeCategory;
    std::optional<QList<int>> beforeTag;
    std::optional<HubPickedRows> beforeCategoryRows;
    std::optional<HubPickedRows> beforeTagRows;
    std::optional<HubPickedRows> rows;
    // `rows` has only its first page sorted: the worker still makes the
    // sort's full order.
    bool provisional = false;
};

// An infinite m_tableWidth means no width has been reported yet, so the first noteTableWidth
// always publishes.
SamplesScreenState::SamplesScreenState(HubViewModel *viewModel, SamplePreviewPlayer *player, QObject *parent)
    : QObject(parent)
    , m_viewModel(viewModel)
    , m_player(player)
    , m_collapse(new HubHeaderCollapse(this))
    , m_tableWidth(std::numeric_limits<double>::infinity())
{
    if (viewModel) {
        connect(viewModel, &HubViewModel::productsChanged, this, &SamplesScreenState::dropPacks);
        // Choosing a pack changes the shown packs and can also change the sort view key.
        connect(viewModel, &HubViewModel::selectedSamplePackIDChanged, this, [this] {
            dropPacks();
            viewKeyMaybeChanged();
        });
    }
    auto &directory = HubPackDirectory::shared();
    connect(&directory, &HubPackDirectory::packsChanged, this, &SamplesScreenState::dropPacks);
    auto &samples = HubPackSamples::shared();
    connect(&samples, &HubPackSamples::statesByPackChanged, this, &SamplesScreenState::dropPacks);
    connect(&samples, &HubPackSamples::rowsByPackChanged, this, &SamplesScreenState::dropPacks);
    auto &contents = HubPackContents::shared();
    connect(&contents, &HubPackContents::entriesByPackChanged, this, &SamplesScreenState::contentsChanged);
    connect(&contents, &HubPackContents::rootByPackChanged, this, &SamplesScreenState::contentsChanged);
    connect(&contents, &HubPackContents::secondsByKeyChanged, this, &SamplesScreenState::contentsChanged);
    // Materialised files matter only to the onThisMac source filter, so only the row stage is
    // dropped.
    connect(&contents, &HubPackContents::materialisedChanged, this, [this] {
        if (m_source == SamplesSource::onThisMac)
            dropRows();
    });
    auto &favourites = HubFavourites::shared();
    // Favourites feed the favourites source filter and the favourites-only filter, both of which
    // sit in the row stage or later.
    connect(&favourites, &HubFavourites::entriesChanged, this, &SamplesScreenState::dropRows);
}

SamplesScreenState::~SamplesScreenState() = default;

HubViewModel *SamplesScreenState::viewModel() const
{
    return m_viewModel;
}

SamplePreviewPlayer *SamplesScreenState::player() const
{
    return m_player;
}

void SamplesScreenState::dropPacks()
{
    m_packs.reset();
    dropRows();
}

void SamplesScreenState::dropRows()
{
    m_rows.reset();
    dropFiltered();
}

// Every drop path ends here, so each drop emits derivedChanged exactly once.
void SamplesScreenState::dropFiltered()
{
    m_filtered.reset();
    emit derivedChanged();
}

void SamplesScreenState::contentsChanged()
{
    // Archive listings and durations matter only to packs whose row list is
    // unavailable.
    if (!m_packs || m_packs->readsContents)
        dropPacks();
}

// ---- fields ----

#define HUB_FIELD_SETTER(Name, member, signal, drop)                                                                   \
    if (member == value)                                                                                               \
        return;                                                                                                        \
    member = value;                                                                                                    \
    drop;                                                                                                              \
    emit signal();

void SamplesScreenState::setCategorySelection(const QSet<QString> &value)
{
    HUB_FIELD_SETTER(categorySelection, m_categorySelection, categorySelectionChanged, dropFiltered())
}

void SamplesScreenState::setQuery(const QString &value)
{
    HUB_FIELD_SETTER(query, m_query, queryChanged, dropFiltered())
}

void SamplesScreenState::setTypeFilter(const std::optional<QString> &value)
{
    HUB_FIELD_SETTER(typeFilter, m_typeFilter, typeFilterChanged, dropFiltered())
}

// The tab and the browse kind feed sortViewKey, so after either changes the remembered sort may
// need restoring.
void SamplesScreenState::setTabState(HubSamplesTab value)
{
    HUB_FIELD_SETTER(tabState, m_tabState, tabStateChanged, dropFiltered())
    viewKeyMaybeChanged();
}

void SamplesScreenState::setBrowseKindState(const std::optional<HubBrowseCategory> &value)
{
    HUB_FIELD_SETTER(browseKindState, m_browseKindState, browseKindStateChanged, dropFiltered())
    viewKeyMaybeChanged();
}

void SamplesScreenState::setFormatFilter(const std::optional<QString> &value)
{
    HUB_FIELD_SETTER(formatFilter, m_formatFilter, formatFilterChanged, dropFiltered())
}

// Anchors, focus and the filter panel only affect presentation, so no stage is dropped.
void SamplesScreenState::setWordAnchor(const QRectF &value)
{
    HUB_FIELD_SETTER(wordAnchor, m_wordAnchor, wordAnchorChanged, (void)0)
}

// The source decides the row stage, so this drop starts one stage earlier than the filters do.
void SamplesScreenState::setSource(SamplesSource value)
{
    HUB_FIELD_SETTER(source, m_source, sourceChanged, dropRows())
}

void SamplesScreenState::setBpmFilter(const std::optional<HubClosedRange> &value)
{
    HUB_FIELD_SETTER(bpmFilter, m_bpmFilter, bpmFilterChanged, dropFiltered())
}

void SamplesScreenState::setKeyRoots(const QSet<QString> &value)
{
    HUB_FIELD_SETTER(keyRoots, m_keyRoots, keyRootsChanged, dropFiltered())
}

void SamplesScreenState::setKeyMode(const std::optional<HubKeyMode> &value)
{
    HUB_FIELD_SETTER(keyMode, m_keyMode, keyModeChanged, dropFiltered())
}

void SamplesScreenState::setFilterPanel(const std::optional<HubFilterPanelRequest> &value)
{
    HUB_FIELD_SETTER(filterPanel, m_filterPanel, filterPanelChanged, (void)0)
}

void SamplesScreenState::setTagFilter(const std::optional<QString> &value)
{
    HUB_FIELD_SETTER(tagFilter, m_tagFilter, tagFilterChanged, dropFiltered())
}

void SamplesScreenState::setSort(SamplesSort value)
{
    HUB_FIELD_SETTER(sort, m_sort, sortChanged, dropFiltered())
}

void SamplesScreenState::setSortAscending(bool value)
{
    HUB_FIELD_SETTER(sortAscending, m_sortAscending, sortAscendingChanged, dropFiltered())
}

void SamplesScreenState::setSortAnchor(const QRectF &value)
{
    HUB_FIELD_SETTER(sortAnchor, m_sortAnchor, sortAnchorChanged, (void)0)
}

void SamplesScreenState::setTableFocused(bool value)
{
    HUB_FIELD_SETTER(tableFocused, m_tableFocused, tableFocusedChanged, (void)0)
}

void SamplesScreenState::setSearchFocused(bool value)
{
    HUB_FIELD_SETTER(searchFocused, m_searchFocused, searchFocusedChanged, (void)0)
}

#undef HUB_FIELD_SETTER

void SamplesScreenState::setMenu(const std::optional<HubMenuRequest> &value)
{
    // A request carries actions, which do not compare: a new request always
    // notifies, clearing notifies only when one was open.
    if (!value && !m_menu)
        return;
    m_menu = value;
    emit menuChanged();
}

// ---- measurements ----

void SamplesScreenState::notePage(const QSizeF &size, const QPointF &origin)
{
    m_geometry.pageSize = size;
    m_geometry.pageOrigin = origin;
}

void SamplesScreenState::noteContentWidth(double width)
{
    // The raw width is always recorded. The published width changes only on the first report
    // (while it is still 0) or when the width crosses the isNarrow boundary, so resizing within
    // one layout emits nothing.
    const double old = m_geometry.contentWidth;
    m_geometry.contentWidth = width;
    if (m_contentWidth == 0 || isNarrow(width) != isNarrow(old)) {
        if (m_contentWidth != width) {
            m_contentWidth = width;
            emit contentWidthChanged();
        }
    }
}

void SamplesScreenState::noteTableWidth(double width)
{
    const double old = m_geometry.tableWidth;
    m_geometry.tableWidth = width;
    // The column set depends on whether one pack or all packs are in view. selectedPack() builds
    // the Packs stage if it does not exist yet.
    const bool allView = !m_viewModel || !m_viewModel->selectedSamplePackID().has_value() || !selectedPack();
    const HubSampleColumns before(allView, old);
    const HubSampleColumns after(allView, width);
    // Publishes only on the first report, or when the old and new widths give different columns.
    if (std::isinf(m_tableWidth) || before != after) {
        if (m_tableWidth != width) {
            m_tableWidth = width;
            emit tableWidthChanged();
        }
    }
}

// ---- packs ----

SamplesScreenState::Packs &SamplesScreenState::packs()
{
    if (m_packs)
        return *m_packs;
    auto built = std::make_unique<Packs>();
    // Product IDs are lowercased for matching, and when two products share an ID the first one
    // wins.
    QHash<QString, int> byID;
    const QList<ProductItem> noProducts;
    const QList<ProductItem> &products = m_viewModel ? m_viewModel->products() : noProducts;
    for (int i = 0; i < products.size(); ++i) {
        const QString key = products.at(i).product.id.toLower();
        if (!byID.contains(key))
            byID.insert(key, i);
    }
    const QList<SamplePackIndex> &directory = HubPackDirectory::shared().packs();
    built->indexed.reserve(directory.size());
    for (const SamplePackIndex &pack : directory) {
        SamplesPackEntry entry{pack, std::nullopt};
        const auto found = byID.constFind(pack.id.toLower());
        if (found != byID.cend())
            entry.item = products.at(found.value());
        built->indexed.append(std::move(entry));
    }
    const std::optional<QString> chosen = m_viewModel ? m_viewModel->selectedSamplePackID() : std::nullopt;
    // The chosen pack is found by exact ID comparison, unlike the lowercased product match above.
    if (chosen) {
        for (int i = 0; i < built->indexed.size(); ++i)
            if (built->indexed.at(i).index.id == *chosen) {
                built->selected = i;
                break;
            }
    }
    if (built->selected) {
        built->shown.append(built->indexed.at(*built->selected).index);
    } else {
        built->shown.reserve(built->indexed.size());
        for (const SamplesPackEntry &entry : std::as_const(built->indexed))
            built->shown.append(entry.index);
    }
    // Each pack's rows as the store holds them, shared rather than copied.
    std::vector<QList<SampleRow>> lists;
    lists.reserve(size_t(built->shown.size()));
    for (const SamplePackIndex &pack : std::as_const(built->shown)) {
        bool readsContents = false;
        // readsContents ends up true if any one shown pack reads the archive listing.
        lists.push_back(catalogueRows(pack, &readsContents));
        built->readsContents = built->readsContents || readsContents;
    }
    built->facetRows = HubPickedRows(std::move(lists));
    m_packs = std::move(built);
    Packs &p = *m_packs;
    // The popular worker starts only under the popular sort and only when there is more than one
    // row. m_popularLists lives on the state, so it survives a dropped Packs stage.
    if (m_sort == SamplesSort::popular && p.facetRows.size() > 1) {
        if (!m_popularLists)
            m_popularLists = std::make_unique<HubPopularLists>();
        m_popularLists->start(p.facetRows, p.shown);
    }
    // The sort-order worker starts on every rebuild. It gets the popular worker's future, or an
    // empty QFuture when there is no popular worker.
    p.orders.start(p.facetRows, m_popularLists ? m_popularLists->underWay() : QFuture<void>());
    return p;
}

const QList<SamplesPackEntry> &SamplesScreenState::indexedPacks()
{
    return packs().indexed;
}

std::optional<SamplesPackEntry> SamplesScreenState::selectedPack()
{
    Packs &p = packs();
    if (!p.selected)
        return std::nullopt;
    return p.indexed.at(*p.selected);
}

const QList<SamplePackIndex> &SamplesScreenState::shownPacks()
{
    return packs().shown;
}

QList<SampleRow> SamplesScreenState::catalogueRows(const SamplePackIndex &pack)
{
    bool readsContents = false;
    return catalogueRows(pack, &readsContents);
}

// Prefers the stored rows, narrowed to the deliverable ones when some rows are not pack files.
// Those rows are returned whenever the pack's load state is not unavailable, or when any of them
// is a pack file. Otherwise the rows are built from the archive listing, falling back to the known
// rows if the listing gives none; readsContents is set in that branch even when the fallback is
// used.
QList<SampleRow> SamplesScreenState::catalogueRows(const SamplePackIndex &pack, bool *readsContents)
{
    auto &samples = HubPackSamples::shared();
    // The stored list itself when every row is a pack file: nothing to drop.
    QList<SampleRow> known = samples.rows(pack.id);
    const bool allPackFiles = std::all_of(known.cbegin(), known.cend(), [](const SampleRow &row) {
        return row.origin.kind() == SampleRow::Origin::Case::packFile;
    });
    if (!allPackFiles)
        known = samples.deliverableRows(pack.id);
    if (samples.state(pack.id).kind != HubLoadState::Kind::unavailable)
        return known;
    for (const SampleRow &row : std::as_const(known))
        if (row.origin.kind() == SampleRow::Origin::Case::packFile)
            return known;
    // The archive's listing and durations now decide this pack's rows.
    *readsContents = true;
    QList<SampleRow> built = archiveRows(pack);
    if (built.isEmpty())
        return known;
    return built;
}

QList<SampleRow> SamplesScreenState::archiveRows(const SamplePackIndex &pack)
{
    auto &contents = HubPackContents::shared();
    const QList<HubPackEntry> entries = contents.entries(pack.id);
    const std::optional<QString> root = contents.root(pack.id);
    QList<SampleRow> out;
    out.reserve(entries.size());
    // Rows are numbered from 1 in listing order.
    qint64 position = 0;
    for (const HubPackEntry &entry : entries) {
        const QString &path = entry.path;
        // The file name is the last path segment: "Drums/Kicks/kick.wav" gives "kick.wav".
        const QString fileName = path.section(QLatin1Char('/'), -1);
        const HubSampleNameFacts facts = HubSampleNameFacts::read(fileName);
        const std::optional<double> seconds = contents.seconds(pack.id, path);
        SampleRow row;
        // The ID joins the pack ID and the entry path with "::".
        row.id = pack.id + QStringLiteral("::") + path;
        row.index = ++position;
        row.title = fileName;
        row.bpm = facts.bpm;
        row.key = facts.key;
        // A missing duration leaves seconds at 0 and durationMs unset.
        row.seconds = seconds ? roundHalfAway(*seconds) : 0;
        row.category = entry.topFolder(root).value_or(QString());
        // Tags are the folder segments: "Drums/Kicks/kick.wav" gives ["Drums", "Kicks"]. A path
        // ending in '/' keeps every segment.
        QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!path.endsWith(QLatin1Char('/')) && !parts.isEmpty())
            parts.removeLast();
        row.tags = parts;
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        // The format is the upper-cased extension ("kick.wav" gives "WAV"); a name with no dot
        // gives an empty format.
        row.format = dot >= 0 ? fileName.mid(dot + 1).toUpper() : QString();
        if (seconds)
            row.durationMs = roundHalfAway(*seconds * 1000);
        row.packID = pack.id;
        row.origin = SampleRow::Origin::packFile(path);
        row.bytes = entry.bytes;
        row.isLoop = facts.isLoop;
        // When the name says nothing about looping, the form is unknown.
        row.form = facts.isLoop ? (*facts.isLoop ? SampleForm::loop : SampleForm::oneShot) : SampleForm::unknown;
        out.append(std::move(row));
    }
    return out;
}

// ---- rows by source ----

bool SamplesScreenState::isFavourite(const QString &id) const
{
    return HubFavourites::shared().index().contains(id);
}

SamplesScreenState::Rows &SamplesScreenState::rowSet()
{
    if (m_rows)
        return *m_rows;
    Packs &p = packs();
    auto built = std::make_unique<Rows>();
    const auto &materialised = HubPackContents::shared().materialised();
    built->kept.reserve(p.facetRows.size());
    // Keeps positions rather than rows, so later stages index into the same facet rows.
    for (int i = 0; i < p.facetRows.size(); ++i) {
        const SampleRow &row = p.facetRows.at(i);
        bool keep = true;
        switch (m_source) {
        case SamplesSource::all: break;
        case SamplesSource::previews: keep = row.previewURL.has_value(); break;
        case SamplesSource::packFiles: keep = row.origin.kind() == SampleRow::Origin::Case::packFile; break;
        case SamplesSource::onThisMac:
            keep = row.origin.kind() == SampleRow::Origin::Case::packFile
                && materialised.contains(row.packID.toLower() + QLatin1Char('/') + row.origin.path);
            break;
        case SamplesSource::favourites: keep = isFavourite(row.id); break;
        }
        if (keep)
            built->kept.append(i);
    }
    m_rows = std::move(built);
    return *m_rows;
}

HubPickedRows SamplesScreenState::allRows()
{
    Rows &r = rowSet();
    if (!r.list)
        r.list = pick(r.kept);
    return *r.list;
}

HubPickedRows SamplesScreenState::pick(const QList<int> &indexes)
{
    const HubPickedRows &all = packs().facetRows;
    if (indexes.size() == all.size())
        return all; // kept lists keep row order: every row kept is the list itself
    return HubPickedRows(all, indexes);
}

// ---- filters ----

HubRowFacts &SamplesScreenState::facts()
{
    Packs &p = packs();
    if (!p.facts)
        p.facts.emplace(p.facetRows);
    return *p.facts;
}

// The struct is allocated first, and its filled beforeCategory is what marks it as built. The
// filters run only over the positions the source kept.
SamplesScreenState::Filtered &SamplesScreenState::filtered()
{
    if (!m_filtered)
        m_filtered = std::make_unique<Filtered>();
    Filtered &f = *m_filtered;
    if (f.beforeCategory)
        return f;
    Packs &p = packs();
    HubSampleFilters filters;
    filters.query = m_query;
    filters.browseKind = m_browseKindState;
    // Favourites-only applies on the favorites tab only when no pack is chosen.
    filters.favouritesOnly = m_tabState == HubSamplesTab::favorites && !p.selected;
    filters.format = m_formatFilter;
    filters.type = m_typeFilter;
    filters.bpm = m_bpmFilter;
    filters.keyRoots = m_keyRoots;
    filters.keyMode = m_keyMode;
    const QList<int> &kept = rowSet().kept;
    f.beforeCategory = filters.pass(kept, p.facetRows, facts(), HubFavourites::shared().index());
    return f;
}

HubPickedRows SamplesScreenState::filteredBeforeCategory()
{
    Filtered &f = filtered();
    if (!f.beforeCategoryRows)
        f.beforeCategoryRows = pick(*f.beforeCategory);
    return *f.beforeCategoryRows;
}

HubPickedRows SamplesScreenState::filteredBeforeTag()
{
    Filtered &f = filtered();
    if (!f.beforeTag) {
        if (m_categorySelection.isEmpty()) {
            // With no categories chosen, the tag stage sees every row that passed the filters.
            f.beforeTag = *f.beforeCategory;
        } else {
            f.beforeTag = HubSampleFilters::inCategories(*f.beforeCategory, facts(), m_categorySelection);
        }
    }
    if (!f.beforeTagRows)
        f.beforeTagRows = pick(*f.beforeTag);
    return *f.beforeTagRows;
}

HubPickedRows SamplesScreenState::rows()
{
    Filtered &f = filtered();
    if (f.rows)
        return *f.rows;
    // Called for its side effect of filling beforeTag.
    filteredBeforeTag();
    QList<int> indexes = *f.beforeTag;
    if (m_tagFilter)
        indexes = HubSampleFilters::withTag(indexes, facts(), *m_tagFilter);
    // sortedIndexes may set provisional on this stage before the result is cached.
    f.rows = sortedIndexes(indexes);
    return *f.rows;
}


// Blocks until the sort-order worker is done, then rebuilds any provisional list.
void SamplesScreenState::waitForSortOrders()
{
    packs().orders.wait();
    sortOrderArrived();
}

void SamplesScreenState::sortOrderArrived()
{
    // Only a provisional list needs rebuilding. A dropped stage or a fully sorted list has nothing
    // to redo.
    if (!m_filtered || !m_filtered->provisional)
        return;
    m_filtered->rows.reset();
    m_filtered->provisional = false;
    emit derivedChanged();
}

HubPickedRows SamplesScreenState::sortedIndexes(const QList<int> &indexes)
{
    Packs &p = packs();
    const HubPickedRows &all = p.facetRows;
    // Popular order is built once per Packs stage and is returned unaffected by the ascending
    // flag.
    if (m_sort == SamplesSort::popular) {
        if (!p.popular) {
            if (!m_popularLists)
                m_popularLists = std::make_unique<HubPopularLists>();
            p.popular = HubPopularTurns::make(all, p.shown, *m_popularLists);
        }
        return HubPickedRows(all, p.popular->order(all, indexes, p.shown));
    }
    const bool every = indexes.size() == all.size();
    // The index order ascending over every row is the facet list itself, so it is returned without
    // copying.
    if (m_sort == SamplesSort::index && every && m_sortAscending)
        return all;
    if (m_sort != SamplesSort::index && !p.orders.isReady(m_sort)) {
        // The worker is still at this sort's order (the packs just changed):
        // the first page sorted now, the whole list once the order is there.
        m_filtered->provisional = true;
        p.orders.whenReady(m_sort, this, [this] { sortOrderArrived(); });
        return HubPickedRows(all, HubSortOrders::firstPage(all, indexes, m_sort, m_sortAscending));
    }
    QList<int> out;
    if (m_sort == SamplesSort::index) {
        out = indexes;
    } else {
        out.reserve(indexes.size());
        // A membership table indexed by facet position avoids searching indexes for each row. It
        // is skipped when every row is included.
        std::vector<unsigned char> member;
        if (!every) {
            member.assign(size_t(all.size()), 0);
            for (int i : indexes)
                member[size_t(i)] = 1;
        }
        p.orders.full(m_sort).forEach([&](int i) {
            if (every || member[size_t(i)])
                out.append(i);
        });
    }
    // The full orders are ascending, so a descending sort reverses the filtered result.
    if (!m_sortAscending)
        std::reverse(out.begin(), out.end());
    return HubPickedRows(all, out);
}

// Sorts a given row list with the same rules but caches nothing.
QList<SampleRow> SamplesScreenState::sorted(const QList<SampleRow> &input)
{
    if (m_sort == SamplesSort::popular)
        return HubPopularOrder::order(input, shownPacks());
    return HubSortOrders::sorted(input, m_sort, m_sortAscending);
}

bool SamplesScreenState::hasFilter() const
{
    // The source counts as a filter; the tab and the browse kind do not.
    return !m_categorySelection.isEmpty() || !m_query.isEmpty() || m_typeFilter || m_formatFilter || m_bpmFilter
        || !m_keyRoots.isEmpty() || m_keyMode || m_tagFilter || m_source != SamplesSource::all;
}

void SamplesScreenState::clearFilters()
{
    // Each setter that changes a value drops the filtered stage, so clearing several filters emits
    // derivedChanged several times. The tab and the browse kind are left as they are.
    setCategorySelection({});
    setQuery(QString());
    setTypeFilter(std::nullopt);
    setFormatFilter(std::nullopt);
    setBpmFilter(std::nullopt);
    setKeyMode(std::nullopt);
    setTagFilter(std::nullopt);
    setKeyRoots({});
    setSource(SamplesSource::all);
}

// ---- facets ----

HubPickedRows SamplesScreenState::packRowsForFacets()
{
    return packs().facetRows;
}

const QStringList &SamplesScreenState::categories()
{
    Packs &p = packs();
    if (!p.categories) {
        // The distinct texts in the order first met decide as every row
        // would: a text met again adds nothing.
        p.categories = HubPackShelfCategories::ofNames(facts().categories.texts);
    }
    return *p.categories;
}

QList<HubCategoryRow> SamplesScreenState::categoryChoices()
{
    // filtered() guarantees beforeCategory is set before it is dereferenced.
    return HubSampleFacets::categoryChoices(categories(), *filtered().beforeCategory, facts());
}

QList<HubRankedTag> SamplesScreenState::rankedTags()
{
    filteredBeforeTag();
    return HubSampleFacets::rankedTags(*filtered().beforeTag, facts(), m_categorySelection, m_tagFilter);
}

QStringList SamplesScreenState::derivedKeys()
{
    Packs &p = packs();
    if (!p.derivedKeys)
        p.derivedKeys = HubSampleFacets::keyRoots(facts());
    return *p.derivedKeys;
}

QStringList SamplesScreenState::availableFormats()
{
    Packs &p = packs();
    if (!p.formats)
        p.formats = HubSampleFacets::formats(facts());
    return *p.formats;
}


HubClosedRange SamplesScreenState::bpmBounds()
{
    Packs &p = packs();
    if (!p.tempoSpan)
        p.tempoSpan = HubSampleFacets::tempoSpan(p.facetRows);
    const std::optional<HubClosedRange> span = *p.tempoSpan;
    // Falls back to 60–200 when no row has a tempo or the span is degenerate, for example when
    // every row is at 120.
    if (!span || span->lower >= span->upper)
        return {60, 200};
    return *span;
}

QString SamplesScreenState::bpmRangeWord()
{
    // An active BPM filter names its own range; otherwise the word names the rows' tempo span.
    if (m_bpmFilter)
        return HubSampleFacets::rangeWord(*m_bpmFilter);
    Packs &p = packs();
    if (!p.tempoSpan)
        p.tempoSpan = HubSampleFacets::tempoSpan(p.facetRows);
    const std::optional<HubClosedRange> span = *p.tempoSpan;
    if (!span)
        return QStringLiteral("ANY");
    return HubSampleFacets::rangeWord(*span);
}

const HubBrowseCounts &SamplesScreenState::browseCounts()
{
    Packs &p = packs();
    if (!p.browseCounts) {
        std::vector<QList<SampleRow>> every;
        // With a pack chosen, the counts still cover every indexed pack, whose rows are read
        // afresh. Without one, the facet rows already hold every pack.
        if (p.selected) {
            for (const SamplesPackEntry &entry : std::as_const(p.indexed))
                every.push_back(catalogueRows(entry.index));
        } else {
            every = p.facetRows.sourceLists();
        }
        p.browseCounts = HubSampleFacets::browseCounts(every);
    }
    return *p.browseCounts;
}

void SamplesScreenState::openFilterPanel(HubFilterPanelKind kind, const QRectF &anchor)
{
    // Any open menu is closed first. Opening the panel of the kind already open closes it instead.
    setMenu(std::nullopt);
    if (m_filterPanel && m_filterPanel->kind == kind) {
        setFilterPanel(std::nullopt);
        return;
    }
    QRectF place = anchor;
    // An empty anchor places the panel at the left edge, 40 down.
    if (place == QRectF())
        place = QRectF(0, 40, 0, 0);
    setFilterPanel(HubFilterPanelRequest{kind, place});
}

void SamplesScreenState::toggleKeyRoot(const QString &root)
{
    QSet<QString> roots = m_keyRoots;
    // remove returns false when the root is absent, so this adds it; otherwise it stays removed.
    if (!roots.remove(root))
        roots.insert(root);
    setKeyRoots(roots);
}

void SamplesScreenState::toggleCategory(const QString &name)
{
    QSet<QString> chosen = m_categorySelection;
    if (!chosen.remove(name))
        chosen.insert(name);
    setCategorySelection(chosen);
}

QString SamplesScreenState::categoryMenuTitle(const HubCategoryRow &row) const
{
    // The selected category "Kicks" with count 12 reads "✓ KICKS  ·  12".
    const QString mark = m_categorySelection.contains(row.name) ? QStringLiteral("\u2713 ") : QString();
    return mark + row.name.toUpper() + QStringLiteral("  \u00B7  ") + QString::number(row.count);
}

// ---- page words and remembered sort ----

std::optional<QString> SamplesScreenState::sortViewKey()
{
    // With a pack chosen, or on the browse and packs tabs, there is no key, so the sort is neither
    // remembered nor restored.
    if (packs().selected)
        return std::nullopt;
    switch (m_tabState) {
    case HubSamplesTab::browse:
    case HubSamplesTab::packs: return std::nullopt;
    case HubSamplesTab::favorites: return QStringLiteral("favorites");
    case HubSamplesTab::sounds:
        if (!m_browseKindState)
            return QStringLiteral("sounds");
        // The browse kind's raw value appended to "sounds:".
        return QStringLiteral("sounds:") + ::rawValue(*m_browseKindState);
    }
    return std::nullopt;
}

QString SamplesScreenState::displayWord()
{
    if (const auto pack = selectedPack())
        return pack->index.name.toUpper();
    if (m_browseKindState)
        return ::rawValue(*m_browseKindState).toUpper();
    return ::displayWord(m_tabState);
}

int SamplesScreenState::shownUniverse()
{
    // On the favorites tab with no pack chosen, the total is every favourite entry rather than the
    // rows the source kept.
    if (!packs().selected && m_tabState == HubSamplesTab::favorites)
        return int(HubFavourites::shared().entries().size());
    return int(rowSet().kept.size());
}

QString SamplesScreenState::shownText()
{
    return QString::number(rows().size()) + QStringLiteral(" OF ") + QString::number(shownUniverse());
}

void SamplesScreenState::restoreSort()
{
    const std::optional<QString> key = sortViewKey();
    // The key is recorded even when it is empty, so that viewKeyMaybeChanged can compare against
    // it. With no stored sort, the fallback is popular ascending.
    m_lastViewKey = key;
    if (!key)
        return;
    const auto stored = HubSamplesSortMemory::stored(*key);
    setSort(stored ? stored->first : SamplesSort::popular);
    setSortAscending(stored ? stored->second : true);
}

void SamplesScreenState::chooseSort(SamplesSort sort, bool ascending)
{
    setSort(sort);
    setSortAscending(ascending);
    // Only views that have a key remember their sort choice.
    if (const std::optional<QString> key = sortViewKey())
        HubSamplesSortMemory::remember(sort, ascending, *key);
}

void SamplesScreenState::viewKeyMaybeChanged()
{
    // Only once the page has appeared and restored its first sort.
    if (!m_lastViewKey)
        return;
    if (*m_lastViewKey != sortViewKey())
        restoreSort();
}

QString SamplesScreenState::chipLine(const SamplesPackEntry &entry)
{
    // The first store chip wins when there is one and it is not empty.
    if (entry.item && !entry.item->product.storeChips.isEmpty() && !entry.item->product.storeChips.first().isEmpty())
        return entry.item->product.storeChips.first().toUpper();
    // The previews as the SHOW rail counts them: the rows of the pack's list
    // in hand that carry a preview; before any list, the rows its directory
    // entry embeds.
    if (!HubPackSamples::shared().rowsByPack().contains(entry.index.id.toLower()))
        return QString::number(entry.index.rows.size()) + QStringLiteral(" PREVIEWS");
    const QList<SampleRow> rows = catalogueRows(entry.index);
    // Counts the rows that carry a preview URL.
    const auto previews = std::count_if(rows.cbegin(), rows.cend(),
                                        [](const SampleRow &row) { return row.previewURL.has_value(); });
    return QString::number(previews) + QStringLiteral(" PREVIEWS");
}
