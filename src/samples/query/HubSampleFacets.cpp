#include "samples/query/HubSampleFacets.h"

#include <algorithm>
#include <vector>

#include <QHash>
#include <QSet>
#include <QHashFunctions>

#include "samples/query/HubPickedRows.h"
#include "samples/query/HubRowFacts.h"
#include "samples/query/HubSampleFilters.h"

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

QStringList HubPackShelfCategories::ofNames(const QStringList &names)
{
    return shelfCategories(names, {}, [](const QString &text) -> const QString & { return text; });
}

size_t qHash(const HubBpmBand &band, size_t seed) noexcept
{
    return qHashMulti(seed, band.label, band.range.lower, band.range.upper);
}

QList<HubCategoryRow> HubSampleFacets::categoryChoices(const QStringList &names, const QList<int> &rows,
                                                      const HubRowFacts &facts)
{
    std::vector<int> counts(size_t(facts.categories.texts.size()), 0);
    const NarrowNumbers::Reader categoryOf = facts.category.reader();
    for (int i : rows)
        ++counts[size_t(categoryOf[size_t(i)])];
    QList<HubCategoryRow> out;
    for (const QString &name : names) {
        const auto id = facts.categories.index.constFind(name);
        out.append({name, id == facts.categories.index.cend() ? 0 : counts[size_t(id.value())]});
    }
    return out;
}

QList<HubRankedTag> HubSampleFacets::rankedTags(const QList<int> &rows, const HubRowFacts &facts,
                                               const QSet<QString> &chosenCategories,
                                               const std::optional<QString> &tagFilter)
{
    const qsizetype distinct = facts.trimmedTags.texts.size();
    std::vector<unsigned char> skipped(size_t(distinct), 0);
    if (!chosenCategories.isEmpty())
        for (qsizetype t = 0; t < distinct; ++t)
            skipped[size_t(t)] = HubSampleFilters::HubSampleFilters::chosenCategory(chosenCategories, facts.trimmedTags.texts.at(t));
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
    if (tagFilter) {
        bool inTop = false;
        for (int i = 0; i < std::min<qsizetype>(14, ranked.size()); ++i)
            if (ranked.at(i).tag == *tagFilter)
                inTop = true;
        if (!inTop) {
            const auto id = facts.trimmedTags.index.constFind(*tagFilter);
            const bool counted = id != facts.trimmedTags.index.cend() && !skipped[size_t(id.value())];
            QList<HubRankedTag> moved{{*tagFilter, counted ? counts[size_t(id.value())] : 0}};
            for (const HubRankedTag &pair : std::as_const(ranked))
                if (pair.tag != *tagFilter)
                    moved.append(pair);
            ranked = std::move(moved);
        }
    }
    if (ranked.size() > 14)
        ranked.resize(14);
    return ranked;
}

QStringList HubSampleFacets::keyRoots(const HubRowFacts &facts)
{
    QStringList out;
    QSet<QString> seen;
    // Each distinct key text once (empty keys have none).
    for (const std::optional<QString> &root : facts.keyRoot) {
        if (root && !seen.contains(*root)) {
            seen.insert(*root);
            out.append(*root);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList HubSampleFacets::formats(const HubRowFacts &facts)
{
    QSet<QString> seen;
    // Each distinct format text once; a missing format reads as empty.
    for (const QString &format : std::as_const(facts.formats.texts)) {
        const QString word = format.toUpper();
        if (!word.isEmpty())
            seen.insert(word);
    }
    QStringList out(seen.cbegin(), seen.cend());
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<HubClosedRange> HubSampleFacets::tempoSpan(const HubPickedRows &rows)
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

QString HubSampleFacets::rangeWord(const HubClosedRange &range)
{
    if (range.lower == range.upper)
        return QString::number(range.lower);
    return QStringLiteral("%1 - %2").arg(range.lower).arg(range.upper);
}

HubBrowseCounts HubSampleFacets::browseCounts(const std::vector<QList<SampleRow>> &lists)
{
    // Counted list by list: the same sums as over the joined rows.
    HubBrowseCounts sum;
    for (const QList<SampleRow> &list : lists) {
        const HubBrowseCounts part(list);
        for (auto it = part.byCategory.cbegin(); it != part.byCategory.cend(); ++it)
            sum.byCategory[it.key()] += it.value();
        sum.unassigned += part.unassigned;
        sum.total += part.total;
    }
    return sum;
}
