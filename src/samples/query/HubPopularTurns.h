#pragma once

#include <memory>
#include <vector>

#include <QFuture>
#include <QHash>
#include <QList>

#include "core/NarrowNumbers.h"
#include "core/SamplePackIndex.h"
#include "core/SampleRow.h"
#include "samples/query/HubPickedRows.h"

// One row list's own popular shuffle, kept while the list is: a store
// change of one pack leaves every other pack's list, and its shuffle, as it
// was. Keyed by the list's storage, which the kept copy holds on to.
struct HubPopularLists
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
    ~HubPopularLists() { settle(); }

    // Begins on the pool the shuffles of the lists of `rows` not shuffled
    // before, while the page reads its other lists.
    void start(const HubPickedRows &rows, const QList<SamplePackIndex> &packs);
    // The shuffles begun on the pool, if any.
    QFuture<void> underWay() const { return job; }
};

// The popular order of every row of one row list, made once: each pack
// turn's rows in their shuffled order. Any subset takes its order from
// these, as the order itself would give it.
struct HubPopularTurns
{
    bool usable = true;
    // Each pack turn's rows, in their shuffled order, as narrow as the row
    // count allows.
    std::vector<NarrowNumbers> ranked;

    // Rows are grouped by pack id (any case), each group shuffled by the
    // seeded row key with loops first, and the groups take turns in the
    // order's pack sequence. `lists` keeps each pack list's shuffle for the
    // next call.
    static HubPopularTurns make(const HubPickedRows &rows, const QList<SamplePackIndex> &packs,
                                HubPopularLists &lists);

    // The rows of `all` at `indexes` (in row order) in popular order.
    QList<int> order(const HubPickedRows &all, const QList<int> &indexes, const QList<SamplePackIndex> &packs) const;
};
