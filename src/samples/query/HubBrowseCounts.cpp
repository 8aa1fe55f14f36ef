#include "samples/query/HubBrowseCounts.h"

#include <algorithm>

HubBrowseCounts::HubBrowseCounts(const QList<SampleRow> &rows)
{
    for (const SampleRow &row : rows) {
        if (row.browseCategory)
            ++byCategory[*row.browseCategory];
        else
            ++unassigned;
    }
    total = int(rows.size());
}

QList<HubBrowseCounts::Card> HubBrowseCounts::cards() const
{
    QList<Card> out;
    for (HubBrowseCategory category : allHubBrowseCategories()) {
        const int count = byCategory.value(category, 0);
        if (count >= 1)
            out.append({category, count});
    }
    std::stable_sort(out.begin(), out.end(), [](const Card &a, const Card &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return rawValue(a.category).toUpper() < rawValue(b.category).toUpper();
    });
    return out;
}

size_t qHash(const HubBrowseCounts::Card &card, size_t seed) noexcept
{
    return qHashMulti(seed, rawValue(card.category), card.count);
}
