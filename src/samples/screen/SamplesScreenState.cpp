#include "samples/screen/SamplesScreenState.h"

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

// ---- vocabularies ----

QString rawValue(SamplesSource source)
{
    switch (source) {
    case SamplesSource::all: return QStringLiteral("all");
    case SamplesSource::previews: return QStringLiteral("previews");
    case SamplesSource::packFiles: return QStringLiteral("packFiles");
    case SamplesSource::onThisMac: return QStringLiteral("onThisMac");
    case SamplesSource::favourites: return QStringLiteral("favourites");
    }
    return {};
}

const QList<SamplesSource> &allSamplesSources()
{
    static const QList<SamplesSource> all{SamplesSource::all, SamplesSource::previews, SamplesSource::packFiles,
                                          SamplesSource::onThisMac, SamplesSource::favourites};
    return all;
}

std::optional<SamplesSource> samplesSourceFromRawValue(const QString &text)
{
    for (SamplesSource source : allSamplesSources())
        if (rawValue(source) == text)
            return source;
    return std::nullopt;
}

const QList<HubBpmBand> &HubBpmBand::all()
{
    static const QList<HubBpmBand> bands{{QStringLiteral("< 90"), {1, 89}},
                                         {QStringLiteral("90-119"), {90, 119}},
                                         {QStringLiteral("120-139"), {120, 139}},
                                         {QStringLiteral("140-159"), {140, 159}},
                                         {QStringLiteral("160 +"), {160, 400}}};
    return bands;
}

QList<HubBpmBand> HubBpmBand::bands(const HubClosedRange &covering)
{
    QList<HubBpmBand> out;
    for (const HubBpmBand &band : all())
        if (band.range.overlaps(covering))
            out.append(band);
    return out;
}

namespace {
// `categoryOf` reads one item's category text.
template <typename Items, typename Category>
QStringList shelfCategories(const Items &items, const QStringList &declared, Category categoryOf)
{
    QStringList out;
    QSet<QString> exact;
    QSet<QString> folded;
    for (const QString &name : declared) {
        if (exact.contains(name))
            continue;
        exact.insert(name);
        folded.insert(name.toLower());
        out.append(name);
    }
    for (const auto &item : items) {
        const QString &category = categoryOf(item);
        if (category.isEmpty())
            continue;
        // Letter case only, without language rules.
        const QString lower = category.toLower();
        if (folded.contains(lower))
            continue;
        bool known = false;
        for (const QString &name : out)
            if (name.compare(category, Qt::CaseInsensitive) == 0) {
                known = true;
                break;
            }
        folded.insert(lower);
        if (!known)
            out.append(category);
    }
    return out;
}
} // namespace

QStringList HubPackShelfCategories::of(const QList<SampleRow> &rows, const QStringList &declared)
{
    return shelfCategories(rows, declared, [](const SampleRow &row) -> const QString & { return row.category; });
}

QStringList HubPackShelfCategories::of(const HubPickedRows &rows, const QStringList &declared)
{
    return shelfCategories(rows, declared, [](const SampleRow &row) -> const QString & { return row.category; });
}

// ---- picked rows ----

HubPickedRows::Source::Source(std::vector<QList<SampleRow>> given)
    : lists(std::move(given))
{
    start.reserve(lists.size());
    first.reserve(lists.size());
    for (const QList<SampleRow> &list : lists) {
        start.push_back(count);
        first.push_back(list.constData());
        count += size_t(list.size());
    }
    if (lists.size() < 2)
        return;
    std::vector<int> at;
    at.reserve(count);
    for (size_t l = 0; l < lists.size(); ++l)
        at.insert(at.end(), size_t(lists[l].size()), int(l));
    listOf = NarrowNumbers(at, int(lists.size()) - 1);
}

namespace {
std::shared_ptr<const HubPickedRows::Data> wholeOf(std::vector<QList<SampleRow>> lists)
{
    auto made = std::make_shared<HubPickedRows::Data>();
    made->source = std::make_shared<const HubPickedRows::Source>(std::move(lists));
    made->whole = true;
    return made;
}

const std::shared_ptr<const HubPickedRows::Data> &noRows()
{
    static const std::shared_ptr<const HubPickedRows::Data> none = wholeOf({});
    return none;
}
} // namespace

HubPickedRows::HubPickedRows()
    : d(noRows())
{
}

HubPickedRows::HubPickedRows(const QList<SampleRow> &rows)
    : d(wholeOf({rows}))
{
}

HubPickedRows::HubPickedRows(std::vector<QList<SampleRow>> lists)
    : d(wholeOf(std::move(lists)))
{
}

HubPickedRows::HubPickedRows(const QList<SampleRow> &source, const QList<int> &positions)
    : HubPickedRows(HubPickedRows(source), positions)
{
}

HubPickedRows::HubPickedRows(const HubPickedRows &source, const QList<int> &positions)
{
    auto made = std::make_shared<Data>();
    made->source = source.d->source;
    if (source.d->whole) {
        made->positions = positions;
    } else {
        made->positions.reserve(positions.size());
        for (int at : positions)
            made->positions.append(source.d->positions.at(at));
    }
    d = std::move(made);
}

const QList<SampleRow> &HubPickedRows::toList() const
{
    const Source &source = *d->source;
    if (d->whole) {
        if (source.lists.size() == 1)
            return source.lists.front();
        if (!source.joined) {
            QList<SampleRow> out;
            out.reserve(qsizetype(source.count));
            for (const QList<SampleRow> &list : source.lists)
                out.append(list);
            source.joined = std::move(out);
        }
        return *source.joined;
    }
    if (!d->list) {
        QList<SampleRow> out;
        out.reserve(d->positions.size());
        for (int i : d->positions)
            out.append(source.row(size_t(i)));
        d->list = std::move(out);
    }
    return *d->list;
}

bool operator==(const HubPickedRows &a, const QList<SampleRow> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < b.size(); ++i)
        if (!(a.at(i) == b.at(i)))
            return false;
    return true;
}

bool operator==(const HubPickedRows &a, const HubPickedRows &b)
{
    if (a.d == b.d)
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a.at(i) == b.at(i)))
            return false;
    return true;
}

// ---- derived stages ----

namespace {

qint64 roundHalfAway(double value)
{
    return qint64(std::round(value));
}

// The user's language rules, ignoring case. The C locale's collator compares
// code points with case, so it stands in for no language at all: English
// rules then give the case-insensitive order.
QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool lengthKnown(const SampleRow &row)
{
    return row.seconds >= 1;
}

} // namespace

namespace {

// Distinct texts numbered in the order first met.
struct Interned
{
    QHash<QString, int> index;
    QStringList texts;
    // The rows' texts are mostly shared copies: one stored text is looked up
    // by its address, without hashing its characters again. Valid while the
    // rows read stay alive and unchanged, as they do while facts are made.
    QHash<const QChar *, int> byAddress;

    // `lasting`: the text outlives every later call (not a temporary).
    int of(const QString &text, bool lasting = true)
    {
        const QChar *address = text.constData();
        const auto known = lasting ? byAddress.constFind(address) : byAddress.cend();
        if (known != byAddress.cend())
            return known.value();
        const auto found = index.constFind(text);
        int id;
        if (found != index.cend()) {
            id = found.value();
        } else {
            id = int(texts.size());
            index.insert(text, id);
            texts.append(text);
        }
        if (lasting)
            byAddress.insert(address, id);
        return id;
    }
};

} // namespace

// What the filters and facets compare, read once per row list: a row's
// category, key, format and tags as numbers of distinct texts, so that a
// filter decides once per distinct text and then only looks numbers up.
struct SamplesScreenState::RowFacts
{
    // The per-row numbers are kept at the width the count of distinct texts
    // needs: a byte each for a few hundred categories, keys or formats.
    NarrowNumbers category; // exact text, empty included
    Interned categories;
    NarrowNumbers keyPlusOne; // 0 without a key or with an empty one
    Interned keys;
    std::vector<std::optional<QString>> keyRoot;
    std::vector<std::optional<HubKeyMode>> keyMode;
    NarrowNumbers format; // a missing format counts as empty
    Interned formats;
    // Rows share their tag lists (the store keeps one copy of each), so the
    // distinct lists are numbered: row i's tags are tags[first .. end) of
    // its tagRange, as stored, untrimmed.
    NarrowNumbers tagList; // per row
    std::vector<int> listStart; // per distinct list, and one past the last
    std::vector<int> tags;
    // The stored tags of a row: [first, second); `lists` reads tagList.
    std::pair<int, int> tagRange(NarrowNumbers::Reader lists, size_t row) const
    {
        const size_t list = size_t(lists[row]);
        return {listStart[list], listStart[list + 1]};
    }
    Interned rawTags;
    std::vector<int> trimmed; // per stored tag: its trimmed text, -1 when blank
    Interned trimmedTags;
    // Every title case-folded, one after another in one text, made on the
    // first search: row i's is at [titleStart[i], titleStart[i + 1]). One
    // byte a character while every folded title is Latin-1, as names of
    // sounds mostly are; else all of them in UTF-16.
    QByteArray foldedLatin1;
    QString foldedTitles;
    bool latin1Titles = true;
    std::vector<quint32> titleStart;
    void foldTitles(const HubPickedRows &rows)
    {
        qsizetype length = 0;
        for (const SampleRow &row : rows)
            length += row.title.size();
        foldedLatin1.reserve(length);
        titleStart.reserve(size_t(rows.size()) + 1);
        titleStart.push_back(0);
        for (const SampleRow &row : rows) {
            const QString folded = row.title.toCaseFolded();
            if (latin1Titles
                && std::any_of(folded.cbegin(), folded.cend(), [](QChar c) { return c.unicode() > 0xff; })) {
                latin1Titles = false;
                foldedTitles.reserve(length);
                foldedTitles = QString::fromLatin1(foldedLatin1);
                foldedLatin1 = {};
            }
            if (latin1Titles)
                foldedLatin1.append(folded.toLatin1());
            else
                foldedTitles.append(folded);
            titleStart.push_back(quint32(latin1Titles ? foldedLatin1.size() : foldedTitles.size()));
        }
        foldedLatin1.squeeze();
        foldedTitles.squeeze();
    }
    // Whether row's folded title holds `needle`, folded; `latin1Needle` is
    // the needle in Latin-1, none when it has a character beyond it.
    bool titleContains(size_t row, QStringView needle, const std::optional<QByteArray> &latin1Needle) const
    {
        const qsizetype from = titleStart[row];
        const qsizetype length = qsizetype(titleStart[row + 1]) - from;
        if (!latin1Titles)
            return QStringView(foldedTitles).sliced(from, length).contains(needle);
        if (!latin1Needle)
            return false;
        const std::string_view title(foldedLatin1.constData() + from, size_t(length));
        return title.find(std::string_view(latin1Needle->constData(), size_t(latin1Needle->size())))
            != std::string_view::npos;
    }

    explicit RowFacts(const HubPickedRows &rows)
    {
        // Read at full width first, then kept narrow.
        const size_t n = size_t(rows.size());
        std::vector<int> category, keyPlusOne, format, tagList;
        category.reserve(n);
        keyPlusOne.reserve(n);
        format.reserve(n);
        tagList.reserve(n);
        listStart.push_back(0);
        // Lists found by their storage first, then by their texts; valid
        // while the rows read stay alive and unchanged.
        QHash<const QString *, int> listByAddress;
        QHash<QStringList, int> listByTexts;
        const QString none;
        for (const SampleRow &row : rows) {
            category.push_back(categories.of(row.category));
            keyPlusOne.push_back(row.key && !row.key->isEmpty() ? keys.of(*row.key) + 1 : 0);
            format.push_back(formats.of(row.format ? *row.format : none));
            const QString *address = row.tags.isEmpty() ? nullptr : row.tags.constData();
            auto known = listByAddress.constFind(address);
            if (known == listByAddress.cend()) {
                int id;
                const auto same = listByTexts.constFind(row.tags);
                if (same != listByTexts.cend()) {
                    id = same.value();
                } else {
                    id = int(listStart.size()) - 1;
                    for (const QString &tag : row.tags)
                        tags.push_back(rawTags.of(tag));
                    listStart.push_back(int(tags.size()));
                    listByTexts.insert(row.tags, id);
                }
                known = listByAddress.insert(address, id);
            }
            tagList.push_back(known.value());
        }
        this->category = NarrowNumbers(category, int(categories.texts.size()));
        this->keyPlusOne = NarrowNumbers(keyPlusOne, int(keys.texts.size()));
        this->format = NarrowNumbers(format, int(formats.texts.size()));
        this->tagList = NarrowNumbers(tagList, int(listStart.size()));
        for (const QString &text : std::as_const(keys.texts)) {
            keyRoot.push_back(HubKeyName::root(text));
            keyMode.push_back(HubKeyName::mode(text));
        }
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        for (const QString &raw : std::as_const(rawTags.texts)) {
            qsizetype start = 0;
            qsizetype end = raw.size();
            while (start < end && blank(raw.at(start)))
                ++start;
            while (end > start && blank(raw.at(end - 1)))
                --end;
            trimmed.push_back(start == end ? -1 : trimmedTags.of(raw.mid(start, end - start), false));
        }
        for (Interned *made : {&categories, &keys, &formats, &rawTags, &trimmedTags})
            made->byAddress = {};
    }
};

namespace {

// Every row in ascending order under the name, tempo, key and length sorts,
// each position in as few bytes as the row count needs.
struct SortOrders
{
    NarrowNumbers name;
    NarrowNumbers bpm;
    NarrowNumbers key;
    NarrowNumbers length;
};

// The orders compare numbers made once per row: the name sort the user's
// collation keys, the others their value and then the row's place among all
// titles (text order; equal titles keep row order), so no text is compared
// while sorting by them.
std::shared_ptr<SortOrders> makeSortOrders(const HubPickedRows &all, const std::atomic<bool> &stop)
{
    if (stop)
        return nullptr;
    auto made = std::make_shared<SortOrders>();
    const size_t n = size_t(all.size());
    // Each row's address, for the length of this job only: sorting reads
    // rows many times over.
    std::vector<const SampleRow *> rowAt(n);
    for (size_t i = 0; i < n; ++i)
        rowAt[i] = &all.at(qsizetype(i));
    std::vector<int> identity(n);
    for (size_t i = 0; i < n; ++i)
        identity[i] = int(i);

    std::vector<int> byTitle = identity;
    std::stable_sort(byTitle.begin(), byTitle.end(),
                     [&rowAt](int a, int b) { return rowAt[size_t(a)]->title < rowAt[size_t(b)]->title; });
    std::vector<int> titleRank(n);
    for (size_t r = 0; r < n; ++r)
        titleRank[size_t(byTitle[r])] = int(r);
    if (stop)
        return nullptr;

    // Rows with a value first, by value, then by title; rows without one
    // last, by title.
    struct Keyed
    {
        quint8 absent;
        qint64 value;
        int title;
        int row;
    };
    const auto orderBy = [&](auto valueOf) {
        std::vector<Keyed> keyed(n);
        for (size_t i = 0; i < n; ++i) {
            const std::optional<qint64> value = valueOf(*rowAt[i]);
            keyed[i] = {quint8(value ? 0 : 1), value.value_or(0), titleRank[i], int(i)};
        }
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            if (a.absent != b.absent)
                return a.absent < b.absent;
            if (a.value != b.value)
                return a.value < b.value;
            return a.title < b.title;
        });
        std::vector<int> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = keyed[i].row;
        return order;
    };
    const int last = int(n) - 1;
    made->bpm = NarrowNumbers(orderBy([](const SampleRow &row) { return row.bpm; }), last);
    made->length = NarrowNumbers(orderBy([](const SampleRow &row) -> std::optional<qint64> {
                                     if (!lengthKnown(row))
                                         return std::nullopt;
                                     return row.seconds;
                                 }),
                                 last);
    // Keys as the rank of their text among the distinct keys.
    QHash<QString, qint64> keyRank;
    for (const SampleRow &row : all)
        if (row.key)
            keyRank.insert(*row.key, 0);
    QStringList distinctKeys = keyRank.keys();
    std::sort(distinctKeys.begin(), distinctKeys.end());
    for (qsizetype k = 0; k < distinctKeys.size(); ++k)
        keyRank[distinctKeys.at(k)] = k;
    made->key = NarrowNumbers(orderBy([&keyRank](const SampleRow &row) -> std::optional<qint64> {
                                  if (!row.key)
                                      return std::nullopt;
                                  return keyRank.value(*row.key);
                              }),
                              last);
    if (stop)
        return nullptr;

    QCollator collator = nameCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (const SampleRow &row : all) {
        // A pack set changed meanwhile: the next job waits for this one.
        if (keys.size() % 4096 == 0 && stop)
            return nullptr;
        keys.push_back(collator.sortKey(row.title));
    }
    std::vector<int> byName = std::move(identity);
    std::stable_sort(byName.begin(), byName.end(),
                     [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    made->name = NarrowNumbers(byName, last);
    return made;
}

// The thread the sort orders are made on, one for every screen. Their
// working memory, a collation key and a few numbers per row, is let go when
// they are done; the allocator keeps what a thread let go of in that
// thread's own arena for its next use, so on the shared pool each of its
// threads would keep as much as the largest job it ever ran. One thread of
// their own keeps that once.
QThreadPool &sortOrdersThread()
{
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

} // namespace

// Packs on view and their rows, before source and filters.
struct SamplesScreenState::Packs
{
    QList<SamplesPackEntry> indexed;
    std::optional<int> selected;
    QList<SamplePackIndex> shown;
    HubPickedRows facetRows; // every row of the shown packs
    bool readsContents = false;
    std::optional<RowFacts> facts;
    std::optional<QStringList> categories;
    std::optional<HubBrowseCounts> browseCounts;
    std::optional<QStringList> derivedKeys;
    std::optional<QStringList> formats;
    std::optional<std::optional<HubClosedRange>> tempoSpan;

    // The popular order of every row, made once: each pack turn's rows in
    // their shuffled order. Any subset takes its order from these, as the
    // order itself would give it.
    struct Popular
    {
        bool usable = true;
        // Each pack turn's rows, in their shuffled order, as narrow as the
        // row count allows.
        std::vector<NarrowNumbers> ranked;
    };
    std::optional<Popular> popular;

    // Every row in ascending order, one per sort other than popular: any
    // subset, taken in row order, sorts stably to the rows of this order
    // it contains.
    std::optional<NarrowNumbers> orders[6];
    // Those orders, made on a worker thread as soon as the packs are known,
    // so that the first pass under a sort only walks one of them.
    QFuture<std::shared_ptr<SortOrders>> ordersJob;
    std::shared_ptr<std::atomic<bool>> stopOrders = std::make_shared<std::atomic<bool>>(false);

    ~Packs() { stopOrders->store(true); }
};

// Rows by source: positions into the facet rows.
struct SamplesScreenState::Rows
{
    QList<int> kept;
    std::optional<HubPickedRows> list;
};

struct SamplesScreenState::Filtered
{
    std::optional<QList<int>> beforeCategory;
    std::optional<QList<int>> beforeTag;
    std::optional<HubPickedRows> beforeCategoryRows;
    std::optional<HubPickedRows> beforeTagRows;
    std::optional<HubPickedRows> rows;
};

SamplesScreenState::SamplesScreenState(HubViewModel *viewModel, SamplePreviewPlayer *player, QObject *parent)
    : QObject(parent)
    , m_viewModel(viewModel)
    , m_player(player)
    , m_collapse(new HubHeaderCollapse(this))
    , m_tableWidth(std::numeric_limits<double>::infinity())
{
    if (viewModel) {
        connect(viewModel, &HubViewModel::productsChanged, this, &SamplesScreenState::dropPacks);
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
    connect(&contents, &HubPackContents::materialisedChanged, this, [this] {
        if (m_source == SamplesSource::onThisMac)
            dropRows();
    });
    auto &favourites = HubFavourites::shared();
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

void SamplesScreenState::setWordAnchor(const QRectF &value)
{
    HUB_FIELD_SETTER(wordAnchor, m_wordAnchor, wordAnchorChanged, (void)0)
}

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
    const bool allView = !m_viewModel || !m_viewModel->selectedSamplePackID().has_value() || !selectedPack();
    const HubSampleColumns before(allView, old);
    const HubSampleColumns after(allView, width);
    if (std::isinf(m_tableWidth) || before != after) {
        if (m_tableWidth != width) {
            m_tableWidth = width;
            emit tableWidthChanged();
        }
    }
}

// ---- packs ----

namespace {
QFuture<void> shufflesUnderWay(const SamplesScreenState::PopularLists *lists);
} // namespace

SamplesScreenState::Packs &SamplesScreenState::packs()
{
    if (m_packs)
        return *m_packs;
    auto built = std::make_unique<Packs>();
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
        lists.push_back(catalogueRows(pack, &readsContents));
        built->readsContents = built->readsContents || readsContents;
    }
    built->facetRows = HubPickedRows(std::move(lists));
    m_packs = std::move(built);
    if (m_sort == SamplesSort::popular)
        startPopular();
    Packs &p = *m_packs;
    if (p.facetRows.size() > 1) {
        p.ordersJob = QtConcurrent::run(
            &sortOrdersThread(),
            [rows = p.facetRows, stop = p.stopOrders, shuffles = shufflesUnderWay(m_popularLists.get())]() mutable {
                // After the popular shuffles under way: the page waits for
                // those, not for these.
                shuffles.waitForFinished();
                return makeSortOrders(rows, *stop);
            });
    }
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

QList<SampleRow> SamplesScreenState::catalogueRows(const SamplePackIndex &pack) const
{
    bool readsContents = false;
    return catalogueRows(pack, &readsContents);
}

QList<SampleRow> SamplesScreenState::catalogueRows(const SamplePackIndex &pack, bool *readsContents) const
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

QList<SampleRow> SamplesScreenState::archiveRows(const SamplePackIndex &pack) const
{
    auto &contents = HubPackContents::shared();
    const QList<HubPackEntry> entries = contents.entries(pack.id);
    const std::optional<QString> root = contents.root(pack.id);
    QList<SampleRow> out;
    out.reserve(entries.size());
    qint64 position = 0;
    for (const HubPackEntry &entry : entries) {
        const QString &path = entry.path;
        const QString fileName = path.section(QLatin1Char('/'), -1);
        const HubSampleNameFacts facts = HubSampleNameFacts::read(fileName);
        const std::optional<double> seconds = contents.seconds(pack.id, path);
        SampleRow row;
        row.id = pack.id + QStringLiteral("::") + path;
        row.index = ++position;
        row.title = fileName;
        row.bpm = facts.bpm;
        row.key = facts.key;
        row.seconds = seconds ? roundHalfAway(*seconds) : 0;
        row.category = entry.topFolder(root).value_or(QString());
        QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!path.endsWith(QLatin1Char('/')) && !parts.isEmpty())
            parts.removeLast();
        row.tags = parts;
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        row.format = dot >= 0 ? fileName.mid(dot + 1).toUpper() : QString();
        if (seconds)
            row.durationMs = roundHalfAway(*seconds * 1000);
        row.packID = pack.id;
        row.origin = SampleRow::Origin::packFile(path);
        row.bytes = entry.bytes;
        row.isLoop = facts.isLoop;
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

namespace {
bool chosenCategory(const QSet<QString> &chosen, const QString &category)
{
    for (const QString &name : chosen)
        if (name.compare(category, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

SamplesScreenState::RowFacts &SamplesScreenState::facts()
{
    Packs &p = packs();
    if (!p.facts)
        p.facts.emplace(p.facetRows);
    return *p.facts;
}

SamplesScreenState::Filtered &SamplesScreenState::filtered()
{
    if (!m_filtered)
        m_filtered = std::make_unique<Filtered>();
    Filtered &f = *m_filtered;
    if (f.beforeCategory)
        return f;
    Packs &p = packs();
    const QList<int> &kept = rowSet().kept;
    const HubPickedRows &all = p.facetRows;
    RowFacts &facts = this->facts();
    // Search: the category and tag texts are few, so each is looked in once;
    // only titles are looked in row by row.
    const bool searching = !m_query.isEmpty();
    std::vector<unsigned char> categoryFound;
    std::vector<unsigned char> tagFound;
    QString needle;
    std::optional<QByteArray> latin1Needle;
    if (searching) {
        needle = m_query.toCaseFolded();
        if (std::all_of(needle.cbegin(), needle.cend(), [](QChar c) { return c.unicode() <= 0xff; }))
            latin1Needle = needle.toLatin1();
        if (facts.titleStart.empty())
            facts.foldTitles(all);
        for (const QString &text : std::as_const(facts.categories.texts))
            categoryFound.push_back(text.toCaseFolded().contains(needle));
        for (const QString &text : std::as_const(facts.rawTags.texts))
            tagFound.push_back(text.toCaseFolded().contains(needle));
    }
    std::vector<unsigned char> formatKept;
    if (m_formatFilter)
        for (const QString &text : std::as_const(facts.formats.texts))
            formatKept.push_back(text.compare(*m_formatFilter, Qt::CaseInsensitive) == 0);
    const bool keyFilter = !m_keyRoots.isEmpty() || m_keyMode.has_value();
    std::vector<unsigned char> keyKept;
    if (keyFilter)
        for (size_t k = 0; k < facts.keyRoot.size(); ++k) {
            const std::optional<QString> &root = facts.keyRoot[k];
            keyKept.push_back(root && (m_keyRoots.isEmpty() || m_keyRoots.contains(*root))
                              && (!m_keyMode || facts.keyMode[k] == m_keyMode));
        }
    const bool favouritesTab = m_tabState == HubSamplesTab::favorites && !p.selected;
    if (!searching && !m_browseKindState && !favouritesTab && !m_formatFilter && !m_typeFilter && !m_bpmFilter
        && !keyFilter) {
        f.beforeCategory = kept; // nothing left out: the kept list itself, shared
        return f;
    }
    const auto &favourites = HubFavourites::shared().index();
    QList<int> out;
    out.reserve(kept.size());
    // The per-row numbers read through local readers: each read one load.
    const NarrowNumbers::Reader categoryOf = facts.category.reader();
    const NarrowNumbers::Reader keyPlusOneOf = facts.keyPlusOne.reader();
    const NarrowNumbers::Reader formatOf = facts.format.reader();
    const NarrowNumbers::Reader tagListOf = facts.tagList.reader();
    const HubPickedRows::Source::Reader rowOf = all.wholeReader();
    for (int i : kept) {
        const size_t at = size_t(i);
        if (searching && !categoryFound[size_t(categoryOf[at])]) {
            bool found = false;
            const auto [first, end] = facts.tagRange(tagListOf, at);
            for (int t = first; t < end && !found; ++t)
                found = tagFound[size_t(facts.tags[size_t(t)])];
            if (!found && !facts.titleContains(at, needle, latin1Needle))
                continue;
        }
        const SampleRow &row = rowOf[at];
        if (m_browseKindState && row.browseCategory != m_browseKindState)
            continue;
        if (favouritesTab && !favourites.contains(row.id))
            continue;
        if (m_formatFilter && !formatKept[size_t(formatOf[at])])
            continue;
        if (m_typeFilter) {
            if (row.form == SampleForm::oneShot && *m_typeFilter != QLatin1String("ONE SHOT"))
                continue;
            if (row.form == SampleForm::loop && *m_typeFilter != QLatin1String("LOOP"))
                continue;
        }
        if (m_bpmFilter && !(row.bpm && m_bpmFilter->contains(*row.bpm)))
            continue;
        if (keyFilter && (keyPlusOneOf[at] == 0 || !keyKept[size_t(keyPlusOneOf[at] - 1)]))
            continue;
        out.append(i);
    }
    f.beforeCategory = std::move(out);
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
            f.beforeTag = *f.beforeCategory;
        } else {
            const RowFacts &facts = this->facts();
            std::vector<unsigned char> chosen;
            for (const QString &text : facts.categories.texts)
                chosen.push_back(chosenCategory(m_categorySelection, text));
            QList<int> out;
            const NarrowNumbers::Reader categoryOf = facts.category.reader();
            for (int i : std::as_const(*f.beforeCategory))
                if (chosen[size_t(categoryOf[size_t(i)])])
                    out.append(i);
            f.beforeTag = std::move(out);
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
    filteredBeforeTag();
    QList<int> indexes = *f.beforeTag;
    if (m_tagFilter) {
        const RowFacts &facts = this->facts();
        std::vector<unsigned char> match;
        for (const QString &tag : facts.rawTags.texts)
            match.push_back(tag.compare(*m_tagFilter, Qt::CaseInsensitive) == 0);
        QList<int> out;
        const NarrowNumbers::Reader tagListOf = facts.tagList.reader();
        for (int i : std::as_const(indexes)) {
            const auto [first, end] = facts.tagRange(tagListOf, size_t(i));
            for (int t = first; t < end; ++t)
                if (match[size_t(facts.tags[size_t(t)])]) {
                    out.append(i);
                    break;
                }
        }
        indexes = std::move(out);
    }
    f.rows = sortedIndexes(indexes);
    return *f.rows;
}

// One row list's own popular shuffle, kept while the list is: a store
// change of one pack leaves every other pack's list, and its shuffle, as it
// was. Keyed by the list's storage, which the kept copy holds on to.
struct SamplesScreenState::PopularLists
{
    struct List
    {
        QList<SampleRow> rows; // shares the store's list; keeps its storage
        bool onePack = false; // every row has the first row's pack id
        quint64 seed = 0;
        NarrowNumbers order; // positions in `rows`, shuffled
    };
    QHash<const SampleRow *, std::shared_ptr<List>> lists;
    // Lists being shuffled on the pool, started as soon as the packs are
    // known; none of `lists` is read before the work is settled.
    std::vector<std::shared_ptr<List>> due;
    QFuture<void> job;

    void settle()
    {
        if (job.isValid())
            job.waitForFinished();
        job = {};
        due.clear();
    }
    ~PopularLists() { settle(); }
};

namespace {

// The popular comparison within one pack turn: loops first, then the seeded
// row key, then the id.
template <typename RowAt>
void shufflePack(std::vector<int> &group, const std::vector<quint64> &keys, const RowAt &rowAt)
{
    std::stable_sort(group.begin(), group.end(), [&](int a, int b) {
        const bool aLoop = rowAt(a).form == SampleForm::loop;
        const bool bLoop = rowAt(b).form == SampleForm::loop;
        if (aLoop != bLoop)
            return aLoop;
        if (keys[size_t(a)] != keys[size_t(b)])
            return keys[size_t(a)] < keys[size_t(b)];
        return rowAt(a).id < rowAt(b).id;
    });
}

using PopularList = SamplesScreenState::PopularLists::List;

std::vector<NarrowNumbers> narrowed(const std::vector<std::vector<int>> &groups, int largest)
{
    std::vector<NarrowNumbers> out;
    out.reserve(groups.size());
    for (const std::vector<int> &group : groups)
        out.emplace_back(group, largest);
    return out;
}

// The turns deal one row each, round after round, into `out`; `read(g, i)`
// is the i-th row of turn g.
template <typename Read>
void dealTurns(const std::vector<size_t> &sizes, const Read &read, QList<int> &out)
{
    size_t dealt = 0;
    for (size_t size : sizes)
        dealt += size;
    out.resize(qsizetype(dealt));
    int *next = out.data();
    std::vector<size_t> cursor(sizes.size(), 0);
    bool any = true;
    while (any) {
        any = false;
        for (size_t g = 0; g < sizes.size(); ++g)
            if (cursor[g] < sizes[g]) {
                *next++ = read(g, cursor[g]++);
                any = true;
            }
    }
}

void dealTurns(const std::vector<std::vector<int>> &groups, QList<int> &out)
{
    std::vector<size_t> sizes;
    sizes.reserve(groups.size());
    for (const std::vector<int> &group : groups)
        sizes.push_back(group.size());
    dealTurns(sizes, [&groups](size_t g, size_t i) { return groups[g][i]; }, out);
}

// Turns made with one largest value share their width: each is read
// straight from its numbers as kept, the width decided once.
template <typename Number>
void dealTurnsOf(const std::vector<NarrowNumbers> &groups, QList<int> &out)
{
    std::vector<const uchar *> data;
    std::vector<size_t> sizes;
    data.reserve(groups.size());
    sizes.reserve(groups.size());
    for (const NarrowNumbers &group : groups) {
        data.push_back(group.bytes());
        sizes.push_back(group.size());
    }
    dealTurns(sizes, [&data](size_t g, size_t i) { return int(qFromLittleEndian<Number>(data[g] + sizeof(Number) * i)); },
              out);
}

void dealTurns(const std::vector<NarrowNumbers> &groups, QList<int> &out)
{
    const int width = groups.empty() ? 1 : groups.front().width();
    if (std::all_of(groups.cbegin(), groups.cend(), [width](const NarrowNumbers &g) { return g.width() == width; })) {
        switch (width) {
        case 1: dealTurnsOf<quint8>(groups, out); return;
        case 2: dealTurnsOf<quint16>(groups, out); return;
        default: dealTurnsOf<quint32>(groups, out); return;
        }
    }
    std::vector<NarrowNumbers::Reader> readers;
    std::vector<size_t> sizes;
    readers.reserve(groups.size());
    sizes.reserve(groups.size());
    for (const NarrowNumbers &group : groups) {
        readers.push_back(group.reader());
        sizes.push_back(group.size());
    }
    dealTurns(sizes, [&readers](size_t g, size_t i) { return readers[g][i]; }, out);
}

quint64 popularSeed(const QList<SamplePackIndex> &packs)
{
    return HubPopularOrder::fnv1a(HubPopularOrder::seedSource(packs));
}

// Whether every row has the first row's pack id, and the list's shuffle
// under `seed`: the same order as the shuffle of a turn (loops first, row
// key, id, then place), with each row's key read once into one compact entry
// so that sorting rarely reaches a row.
void shuffleList(PopularList &made, quint64 seed)
{
    const QList<SampleRow> &list = made.rows;
    const QString &first = list.constFirst().packID;
    made.onePack = std::all_of(list.cbegin(), list.cend(), [&first](const SampleRow &row) {
        return row.packID.isSharedWith(first) || row.packID == first;
    });
    struct Entry
    {
        quint64 key;
        int at;
        bool loop;
    };
    std::vector<Entry> entries(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const SampleRow &row = list.at(i);
        entries[size_t(i)] = {HubPopularOrder::rowKey(row.id, seed), int(i), row.form == SampleForm::loop};
    }
    std::sort(entries.begin(), entries.end(), [&list](const Entry &a, const Entry &b) {
        if (a.loop != b.loop)
            return a.loop;
        if (a.key != b.key)
            return a.key < b.key;
        const int ids = QString::compare(list.at(a.at).id, list.at(b.at).id, Qt::CaseSensitive);
        return ids != 0 ? ids < 0 : a.at < b.at;
    });
    std::vector<int> order(entries.size());
    for (size_t r = 0; r < entries.size(); ++r)
        order[r] = entries[r].at;
    made.order = NarrowNumbers(order, int(order.size()) - 1);
    made.seed = seed;
}

// The kept shuffle of each non-empty list of `rows` under `seed`, in list
// order; a list without one gets a new entry, also added to `due` (to be
// shuffled). `kept` then holds these lists only.
std::vector<std::shared_ptr<PopularList>> keptFor(const HubPickedRows &rows, quint64 seed,
                                                   QHash<const SampleRow *, std::shared_ptr<PopularList>> &kept,
                                                   std::vector<std::shared_ptr<PopularList>> &due)
{
    std::vector<std::shared_ptr<PopularList>> out;
    QHash<const SampleRow *, std::shared_ptr<PopularList>> now;
    for (const QList<SampleRow> &list : rows.sourceLists()) {
        if (list.isEmpty())
            continue;
        std::shared_ptr<PopularList> made = kept.value(list.constData());
        if (!made || !made->rows.isSharedWith(list) || made->rows.size() != list.size() || made->seed != seed) {
            made = std::make_shared<PopularList>();
            made->rows = list;
            made->seed = seed;
            due.push_back(made);
        }
        now.insert(list.constData(), made);
        out.push_back(std::move(made));
    }
    kept = std::move(now);
    return out;
}

// The popular order's pieces for every row of `rows` over `packs`: rows are
// grouped by pack id (any case), each group shuffled by the seeded row key
// with loops first, and the groups take turns in the order's pack sequence.
// When each pack turn's rows are one list of their own (the store keeps one
// list per pack), a list's shuffle is taken from `kept` when it was made
// before; `kept` then holds the lists of this call only.
void buildPopular(const HubPickedRows &rows, const QList<SamplePackIndex> &packs, bool &usable,
                  std::vector<NarrowNumbers> &ranked, SamplesScreenState::PopularLists &lists)
{
    using List = SamplesScreenState::PopularLists::List;
    const quint64 seed = popularSeed(packs);
    QHash<QString, int> turn;
    for (const QString &id : HubPopularOrder::packSequence(packs))
        if (!turn.contains(id))
            turn.insert(id, int(turn.size()));
    std::vector<std::vector<int>> members(size_t(turn.size()));
    // A pack's rows share its id's text: lowered once per distinct text.
    QHash<QString, int> turnOfRaw;
    const auto turnOf = [&](const QString &packID) -> std::optional<int> {
        auto known = turnOfRaw.constFind(packID);
        if (known == turnOfRaw.cend()) {
            const auto found = turn.constFind(packID.toLower());
            if (found == turn.cend())
                return std::nullopt;
            known = turnOfRaw.insert(packID, found.value());
        }
        return known.value();
    };

    // Each list whole in one turn of its own: its kept shuffle serves, and
    // the lists not shuffled before are shuffled side by side.
    {
        lists.settle();
        QHash<const SampleRow *, std::shared_ptr<List>> &kept = lists.lists;
        std::vector<std::shared_ptr<List>> made = keptFor(rows, seed, kept, lists.due);
        if (lists.due.size() > 1)
            QtConcurrent::blockingMap(lists.due, [seed](const std::shared_ptr<List> &list) { shuffleList(*list, seed); });
        else
            for (const std::shared_ptr<List> &list : lists.due)
                shuffleList(*list, seed);
        lists.due.clear();
        std::vector<unsigned char> taken(members.size(), 0);
        bool perList = true;
        int offset = 0;
        for (const std::shared_ptr<List> &list : made) {
            const std::optional<int> t = list->onePack ? turnOf(list->rows.constFirst().packID) : std::nullopt;
            if (!t || taken[size_t(*t)]) {
                perList = false;
                break;
            }
            taken[size_t(*t)] = 1;
            std::vector<int> &group = members[size_t(*t)];
            group.reserve(list->order.size());
            list->order.forEach([&](int at) { group.push_back(offset + at); });
            offset += int(list->rows.size());
        }
        if (perList) {
            ranked = narrowed(members, int(rows.size()) - 1);
            return;
        }
        for (std::vector<int> &group : members)
            group.clear();
        kept.clear();
    }

    for (int i = 0; i < rows.size(); ++i) {
        const std::optional<int> t = turnOf(rows.at(i).packID);
        if (!t) {
            usable = false; // a row of no pack on view: the order's strays
            return;
        }
        members[size_t(*t)].push_back(i);
    }
    std::vector<quint64> keys(size_t(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        keys[size_t(i)] = HubPopularOrder::rowKey(rows.at(i).id, seed);
    for (std::vector<int> &group : members)
        shufflePack(group, keys, [&rows](int i) -> const SampleRow & { return rows.at(i); });
    ranked = narrowed(members, int(rows.size()) - 1);
}

} // namespace

namespace {
// The popular shuffles begun on the pool, if any.
QFuture<void> shufflesUnderWay(const SamplesScreenState::PopularLists *lists)
{
    return lists ? lists->job : QFuture<void>();
}
} // namespace

// The popular shuffles of the packs' lists not shuffled before, begun on
// the pool while the page reads its other lists.
void SamplesScreenState::startPopular()
{
    const Packs &p = *m_packs;
    if (p.facetRows.size() < 2)
        return;
    if (!m_popularLists)
        m_popularLists = std::make_unique<PopularLists>();
    PopularLists &lists = *m_popularLists;
    lists.settle();
    const quint64 seed = popularSeed(p.shown);
    keptFor(p.facetRows, seed, lists.lists, lists.due);
    if (!lists.due.empty())
        lists.job = QtConcurrent::map(lists.due, [seed](const std::shared_ptr<PopularList> &list) { shuffleList(*list, seed); });
}

const NarrowNumbers &SamplesScreenState::fullOrder(SamplesSort sort)
{
    Packs &p = packs();
    std::optional<NarrowNumbers> &slot = p.orders[int(sort)];
    if (slot)
        return *slot;
    if (sort == SamplesSort::popular || sort == SamplesSort::index) {
        std::vector<int> order(size_t(p.facetRows.size()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        slot = NarrowNumbers(order, int(order.size()) - 1);
        return *slot;
    }
    // Waits for the worker when it is still at it (or makes the orders here
    // when there was none).
    std::shared_ptr<SortOrders> made = p.ordersJob.isValid() ? p.ordersJob.result() : nullptr;
    if (!made) {
        const std::atomic<bool> never{false};
        made = makeSortOrders(p.facetRows, never);
    }
    p.ordersJob = {};
    p.orders[int(SamplesSort::name)] = std::move(made->name);
    p.orders[int(SamplesSort::bpm)] = std::move(made->bpm);
    p.orders[int(SamplesSort::key)] = std::move(made->key);
    p.orders[int(SamplesSort::length)] = std::move(made->length);
    return *slot;
}

void SamplesScreenState::waitForSortOrders()
{
    Packs &p = packs();
    if (p.ordersJob.isValid())
        p.ordersJob.waitForFinished();
}

HubPickedRows SamplesScreenState::sortedIndexes(const QList<int> &indexes)
{
    Packs &p = packs();
    const HubPickedRows &all = p.facetRows;
    const bool every = indexes.size() == all.size();
    std::vector<unsigned char> member;
    if (!every) {
        member.assign(size_t(all.size()), 0);
        for (int i : indexes)
            member[size_t(i)] = 1;
    }
    auto kept = [&](int i) { return every || member[size_t(i)]; };
    QList<int> out;
    out.reserve(indexes.size());
    if (m_sort == SamplesSort::popular) {
        if (!p.popular) {
            Packs::Popular made;
            if (!m_popularLists)
                m_popularLists = std::make_unique<PopularLists>();
            buildPopular(all, p.shown, made.usable, made.ranked, *m_popularLists);
            p.popular = std::move(made);
        }
        const Packs::Popular &popular = *p.popular;
        if (!popular.usable || indexes.size() < 2) {
            const QList<int> at = HubPopularOrder::positions(
                indexes.size(), [&](qsizetype i) -> const SampleRow & { return all.at(indexes.at(i)); }, p.shown);
            for (int i : at)
                out.append(indexes.at(i));
            return HubPickedRows(all, out);
        }
        // Each turn's rows of the subset keep their shuffled order; the turns
        // then deal one row each, round after round.
        if (every) {
            dealTurns(popular.ranked, out);
            return HubPickedRows(all, out);
        }
        std::vector<std::vector<int>> picked(popular.ranked.size());
        for (size_t g = 0; g < picked.size(); ++g) {
            picked[g].reserve(popular.ranked[g].size());
            popular.ranked[g].forEach([&](int i) {
                if (kept(i))
                    picked[g].push_back(i);
            });
        }
        dealTurns(picked, out);
        return HubPickedRows(all, out);
    }
    if (m_sort == SamplesSort::index) {
        out = indexes;
    } else {
        fullOrder(m_sort).forEach([&](int i) {
            if (kept(i))
                out.append(i);
        });
    }
    if (!m_sortAscending)
        std::reverse(out.begin(), out.end());
    if (m_sortAscending && every && m_sort == SamplesSort::index)
        return all;
    return HubPickedRows(all, out);
}

QList<SampleRow> SamplesScreenState::sorted(const QList<SampleRow> &input)
{
    if (m_sort == SamplesSort::popular)
        return HubPopularOrder::order(input, shownPacks());
    QList<int> order(input.size());
    for (int i = 0; i < input.size(); ++i)
        order[i] = i;
    auto byTitle = [&input](int a, int b) { return input.at(a).title < input.at(b).title; };
    switch (m_sort) {
    case SamplesSort::popular:
    case SamplesSort::index: break;
    case SamplesSort::name: {
        QCollator collator = nameCollator();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(input.size());
        for (const SampleRow &row : input)
            keys.push_back(collator.sortKey(row.title));
        std::stable_sort(order.begin(), order.end(),
                         [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        break;
    }
    case SamplesSort::bpm:
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const auto &x = input.at(a).bpm;
            const auto &y = input.at(b).bpm;
            if (x.has_value() != y.has_value())
                return x.has_value();
            if (x && *x != *y)
                return *x < *y;
            return byTitle(a, b);
        });
        break;
    case SamplesSort::key:
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const auto &x = input.at(a).key;
            const auto &y = input.at(b).key;
            if (x.has_value() != y.has_value())
                return x.has_value();
            if (x && *x != *y)
                return *x < *y;
            return byTitle(a, b);
        });
        break;
    case SamplesSort::length:
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const SampleRow &x = input.at(a);
            const SampleRow &y = input.at(b);
            if (lengthKnown(x) != lengthKnown(y))
                return lengthKnown(x);
            if (lengthKnown(x) && x.seconds != y.seconds)
                return x.seconds < y.seconds;
            return byTitle(a, b);
        });
        break;
    }
    if (!m_sortAscending)
        std::reverse(order.begin(), order.end());
    QList<SampleRow> out;
    out.reserve(input.size());
    for (int i : std::as_const(order))
        out.append(input.at(i));
    return out;
}

bool SamplesScreenState::hasFilter() const
{
    return !m_categorySelection.isEmpty() || !m_query.isEmpty() || m_typeFilter || m_formatFilter || m_bpmFilter
        || !m_keyRoots.isEmpty() || m_keyMode || m_tagFilter || m_source != SamplesSource::all;
}

void SamplesScreenState::clearFilters()
{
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
        p.categories = shelfCategories(facts().categories.texts, {},
                                       [](const QString &text) -> const QString & { return text; });
    }
    return *p.categories;
}

QList<HubCategoryRow> SamplesScreenState::categoryChoices()
{
    const QList<int> &before = *filtered().beforeCategory;
    const RowFacts &facts = this->facts();
    std::vector<int> counts(size_t(facts.categories.texts.size()), 0);
    const NarrowNumbers::Reader categoryOf = facts.category.reader();
    for (int i : before)
        ++counts[size_t(categoryOf[size_t(i)])];
    QList<HubCategoryRow> out;
    for (const QString &name : categories()) {
        const auto id = facts.categories.index.constFind(name);
        out.append({name, id == facts.categories.index.cend() ? 0 : counts[size_t(id.value())]});
    }
    return out;
}

QList<HubRankedTag> SamplesScreenState::rankedTags()
{
    filteredBeforeTag();
    const QList<int> &rows = *filtered().beforeTag;
    const RowFacts &facts = this->facts();
    const qsizetype distinct = facts.trimmedTags.texts.size();
    std::vector<unsigned char> skipped(size_t(distinct), 0);
    if (!m_categorySelection.isEmpty())
        for (qsizetype t = 0; t < distinct; ++t)
            skipped[size_t(t)] = chosenCategory(m_categorySelection, facts.trimmedTags.texts.at(t));
    std::vector<int> counts(size_t(distinct), 0);
    std::vector<int> order; // distinct tags in the order first met
    const NarrowNumbers::Reader tagListOf = facts.tagList.reader();
    for (int i : rows) {
        const auto [first, end] = facts.tagRange(tagListOf, size_t(i));
        for (int t = first; t < end; ++t) {
            const int tag = facts.trimmed[size_t(facts.tags[size_t(t)])];
            if (tag < 0 || skipped[size_t(tag)])
                continue;
            if (counts[size_t(tag)]++ == 0)
                order.push_back(tag);
        }
    }
    QList<HubRankedTag> ranked;
    ranked.reserve(qsizetype(order.size()));
    for (int tag : order)
        ranked.append({facts.trimmedTags.texts.at(tag), counts[size_t(tag)]});
    std::stable_sort(ranked.begin(), ranked.end(), [](const HubRankedTag &a, const HubRankedTag &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.tag < b.tag;
    });
    if (m_tagFilter) {
        bool inTop = false;
        for (int i = 0; i < std::min<qsizetype>(14, ranked.size()); ++i)
            if (ranked.at(i).tag == *m_tagFilter)
                inTop = true;
        if (!inTop) {
            const auto id = facts.trimmedTags.index.constFind(*m_tagFilter);
            const bool counted = id != facts.trimmedTags.index.cend() && !skipped[size_t(id.value())];
            QList<HubRankedTag> moved{{*m_tagFilter, counted ? counts[size_t(id.value())] : 0}};
            for (const HubRankedTag &pair : std::as_const(ranked))
                if (pair.tag != *m_tagFilter)
                    moved.append(pair);
            ranked = std::move(moved);
        }
    }
    if (ranked.size() > 14)
        ranked.resize(14);
    return ranked;
}

QStringList SamplesScreenState::derivedKeys()
{
    Packs &p = packs();
    if (p.derivedKeys)
        return *p.derivedKeys;
    QStringList out;
    QSet<QString> seen;
    // Each distinct key text once (empty keys have none).
    for (const std::optional<QString> &root : facts().keyRoot) {
        if (root && !seen.contains(*root)) {
            seen.insert(*root);
            out.append(*root);
        }
    }
    std::sort(out.begin(), out.end());
    p.derivedKeys = out;
    return out;
}

QStringList SamplesScreenState::availableFormats()
{
    Packs &p = packs();
    if (p.formats)
        return *p.formats;
    QSet<QString> seen;
    // Each distinct format text once; a missing format reads as empty.
    for (const QString &format : std::as_const(facts().formats.texts)) {
        const QString word = format.toUpper();
        if (!word.isEmpty())
            seen.insert(word);
    }
    QStringList out(seen.cbegin(), seen.cend());
    std::sort(out.begin(), out.end());
    p.formats = out;
    return out;
}

namespace {
std::optional<HubClosedRange> tempoSpan(const HubPickedRows &rows)
{
    std::optional<HubClosedRange> span;
    for (const SampleRow &row : rows) {
        if (!row.bpm)
            continue;
        if (!span)
            span = HubClosedRange{*row.bpm, *row.bpm};
        span->lower = std::min(span->lower, *row.bpm);
        span->upper = std::max(span->upper, *row.bpm);
    }
    return span;
}

QString rangeWord(const HubClosedRange &range)
{
    if (range.lower == range.upper)
        return QString::number(range.lower);
    return QStringLiteral("%1 - %2").arg(range.lower).arg(range.upper);
}
} // namespace

HubClosedRange SamplesScreenState::bpmBounds()
{
    Packs &p = packs();
    if (!p.tempoSpan)
        p.tempoSpan = tempoSpan(p.facetRows);
    const std::optional<HubClosedRange> span = *p.tempoSpan;
    if (!span || span->lower >= span->upper)
        return {60, 200};
    return *span;
}

QString SamplesScreenState::bpmRangeWord()
{
    if (m_bpmFilter)
        return rangeWord(*m_bpmFilter);
    Packs &p = packs();
    if (!p.tempoSpan)
        p.tempoSpan = tempoSpan(p.facetRows);
    const std::optional<HubClosedRange> span = *p.tempoSpan;
    if (!span)
        return QStringLiteral("ANY");
    return rangeWord(*span);
}

const HubBrowseCounts &SamplesScreenState::browseCounts()
{
    Packs &p = packs();
    if (!p.browseCounts) {
        std::vector<QList<SampleRow>> every;
        if (p.selected) {
            for (const SamplesPackEntry &entry : std::as_const(p.indexed))
                every.push_back(catalogueRows(entry.index));
        } else {
            every = p.facetRows.sourceLists();
        }
        // Counted list by list: the same sums as over the joined rows.
        HubBrowseCounts sum;
        for (const QList<SampleRow> &list : every) {
            const HubBrowseCounts part(list);
            for (auto it = part.byCategory.cbegin(); it != part.byCategory.cend(); ++it)
                sum.byCategory[it.key()] += it.value();
            sum.unassigned += part.unassigned;
            sum.total += part.total;
        }
        p.browseCounts = sum;
    }
    return *p.browseCounts;
}

void SamplesScreenState::openFilterPanel(HubFilterPanelKind kind, const QRectF &anchor)
{
    setMenu(std::nullopt);
    if (m_filterPanel && m_filterPanel->kind == kind) {
        setFilterPanel(std::nullopt);
        return;
    }
    QRectF place = anchor;
    if (place == QRectF())
        place = QRectF(0, 40, 0, 0);
    setFilterPanel(HubFilterPanelRequest{kind, place});
}

void SamplesScreenState::toggleKeyRoot(const QString &root)
{
    QSet<QString> roots = m_keyRoots;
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
    const QString mark = m_categorySelection.contains(row.name) ? QStringLiteral("\u2713 ") : QString();
    return mark + row.name.toUpper() + QStringLiteral("  \u00B7  ") + QString::number(row.count);
}

// ---- keyboard ----

std::optional<int> SamplesScreenState::rowOfCurrent()
{
    if (!m_player || !m_player->current())
        return std::nullopt;
    const QString &id = m_player->current()->id;
    const HubPickedRows list = rows();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == id)
            return i;
    return std::nullopt;
}

void SamplesScreenState::toggleCurrent()
{
    if (!m_player)
        return;
    if (rowOfCurrent()) {
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->resume();
        return;
    }
    for (const SampleRow &row : rows())
        if (row.kind() == SampleRow::Kind::audio) {
            m_player->play(row, 0);
            return;
        }
}

void SamplesScreenState::step(int delta)
{
    if (!m_player)
        return;
    const HubPickedRows list = rows();
    if (list.isEmpty())
        return;
    if (const std::optional<int> at = rowOfCurrent()) {
        for (qsizetype j = *at + delta; j >= 0 && j < list.size(); j += delta)
            if (list.at(j).kind() == SampleRow::Kind::audio) {
                m_player->play(list.at(j), 0);
                return;
            }
        return;
    }
    for (const SampleRow &row : list)
        if (row.kind() == SampleRow::Kind::audio) {
            m_player->play(row, 0);
            return;
        }
}

SamplesScreenState::KeyAnswer SamplesScreenState::handle(int key)
{
    switch (key) {
    case Qt::Key_Space:
        if (m_searchFocused)
            return KeyAnswer::ignored;
        toggleCurrent();
        return KeyAnswer::handled;
    case Qt::Key_Down:
        if (m_searchFocused)
            return KeyAnswer::ignored;
        step(1);
        return KeyAnswer::handled;
    case Qt::Key_Up:
        if (m_searchFocused)
            return KeyAnswer::ignored;
        step(-1);
        return KeyAnswer::handled;
    case Qt::Key_Escape:
        if (m_filterPanel) {
            setFilterPanel(std::nullopt);
            return KeyAnswer::handled;
        }
        if (m_menu) {
            setMenu(std::nullopt);
            return KeyAnswer::handled;
        }
        if (hasFilter()) {
            clearFilters();
            return KeyAnswer::handled;
        }
        return KeyAnswer::ignored;
    default: return KeyAnswer::ignored;
    }
}

// ---- page words and remembered sort ----

std::optional<QString> SamplesScreenState::sortViewKey()
{
    if (packs().selected)
        return std::nullopt;
    switch (m_tabState) {
    case HubSamplesTab::browse:
    case HubSamplesTab::packs: return std::nullopt;
    case HubSamplesTab::favorites: return QStringLiteral("favorites");
    case HubSamplesTab::sounds:
        if (!m_browseKindState)
            return QStringLiteral("sounds");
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
    if (entry.item && !entry.item->product.storeChips.isEmpty() && !entry.item->product.storeChips.first().isEmpty())
        return entry.item->product.storeChips.first().toUpper();
    return QString::number(entry.index.rows.size()) + QStringLiteral(" PREVIEWS");
}
