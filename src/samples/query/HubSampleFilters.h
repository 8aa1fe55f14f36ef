#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "core/SampleRow.h"
#include "samples/query/HubClosedRange.h"
#include "samples/query/HubKeyName.h"
#include "samples/query/HubPickedRows.h"
#include "samples/query/HubRowFacts.h"

// The search and every filter but the category and tag choices, as one pass
// over the rows: row positions in, the rows that pass out, in order.
struct HubSampleFilters
{
    QString query;
    std::optional<HubBrowseCategory> browseKind;
    // Only the favourites' rows (the FAVORITES tab without a pack).
    bool favouritesOnly = false;
    std::optional<QString> format;
    std::optional<QString> type;
    std::optional<HubClosedRange> bpm;
    QSet<QString> keyRoots;
    std::optional<HubKeyMode> keyMode;

    // The rows of `all` at `kept` that pass. The category and tag texts are
    // few, so the search looks in each once; only titles are looked in row
    // by row. `facts` are `all`'s (their titles are folded on the first
    // search); `favourites` the favourite rows' ids.
    QList<int> pass(const QList<int> &kept, const HubPickedRows &all, HubRowFacts &facts,
                    const QSet<QString> &favourites) const;

    // Whether `category` is one of `chosen`, in any letter case.
    static bool chosenCategory(const QSet<QString> &chosen, const QString &category);
    // The rows at `rows` whose category is one of `chosen`.
    static QList<int> inCategories(const QList<int> &rows, const HubRowFacts &facts, const QSet<QString> &chosen);
    // The rows at `rows` with `tag` among their stored tags, in any letter case.
    static QList<int> withTag(const QList<int> &rows, const HubRowFacts &facts, const QString &tag);
};
