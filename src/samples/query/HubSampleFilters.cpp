#include "samples/query/HubSampleFilters.h"

#include <algorithm>
#include <vector>

#include <QByteArray>

QList<int> HubSampleFilters::pass(const QList<int> &kept, const HubPickedRows &all, HubRowFacts &facts,
                                  const QSet<QString> &favourites) const
{
    // Search: the category and tag texts are few, so each is looked in once;
    // only titles are looked in row by row.
    const bool searching = !query.isEmpty();
    std::vector<unsigned char> categoryFound;
    std::vector<unsigned char> tagFound;
    QString needle;
    std::optional<QByteArray> latin1Needle;
    if (searching) {
        needle = query.toCaseFolded();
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
    if (format)
        for (const QString &text : std::as_const(facts.formats.texts))
            formatKept.push_back(text.compare(*format, Qt::CaseInsensitive) == 0);
    const bool keyFilter = !keyRoots.isEmpty() || keyMode.has_value();
    std::vector<unsigned char> keyKept;
    if (keyFilter)
        for (size_t k = 0; k < facts.keyRoot.size(); ++k) {
            const std::optional<QString> &root = facts.keyRoot[k];
            keyKept.push_back(root && (keyRoots.isEmpty() || keyRoots.contains(*root))
                              && (!keyMode || facts.keyMode[k] == keyMode));
        }
    const bool favouritesTab = favouritesOnly;
    if (!searching && !browseKind && !favouritesTab && !format && !type && !bpm
        && !keyFilter) {
        return kept; // nothing left out: the kept list itself, shared
    }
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
        if (browseKind && row.browseCategory != browseKind)
            continue;
        if (favouritesTab && !favourites.contains(row.id))
            continue;
        if (format && !formatKept[size_t(formatOf[at])])
            continue;
        if (type) {
            if (row.form == SampleForm::oneShot && *type != QLatin1String("ONE SHOT"))
                continue;
            if (row.form == SampleForm::loop && *type != QLatin1String("LOOP"))
                continue;
        }
        if (bpm && !(row.bpm && bpm->contains(*row.bpm)))
            continue;
        if (keyFilter && (keyPlusOneOf[at] == 0 || !keyKept[size_t(keyPlusOneOf[at] - 1)]))
            continue;
        out.append(i);
    }
    return out;
}

bool HubSampleFilters::chosenCategory(const QSet<QString> &chosen, const QString &category)
{
    for (const QString &name : chosen)
        if (name.compare(category, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<int> HubSampleFilters::inCategories(const QList<int> &rows, const HubRowFacts &facts, const QSet<QString> &chosen)
{
    std::vector<unsigned char> picked;
    for (const QString &text : facts.categories.texts)
        picked.push_back(chosenCategory(chosen, text));
    QList<int> out;
    const NarrowNumbers::Reader categoryOf = facts.category.reader();
    for (int i : rows)
        if (picked[size_t(categoryOf[size_t(i)])])
            out.append(i);
    return out;
}

QList<int> HubSampleFilters::withTag(const QList<int> &rows, const HubRowFacts &facts, const QString &tag)
{
    std::vector<unsigned char> match;
    for (const QString &text : facts.rawTags.texts)
        match.push_back(text.compare(tag, Qt::CaseInsensitive) == 0);
    QList<int> out;
    const NarrowNumbers::Reader tagListOf = facts.tagList.reader();
    for (int i : rows) {
        const auto [first, end] = facts.tagRange(tagListOf, size_t(i));
        for (int t = first; t < end; ++t)
            if (match[size_t(facts.tags[size_t(t)])]) {
                out.append(i);
                break;
            }
    }
    return out;
}
