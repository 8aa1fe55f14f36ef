#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QList>

#include "core/NarrowNumbers.h"
#include "core/SampleRow.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/query/HubPickedRows.h"

class QObject;
struct SortValueOrders;

// Every row of one row list in ascending order, one order per sort: any
// subset, taken in row order, sorts stably to the rows of an order it
// contains. The name, tempo, key and length orders are made on a worker
// thread as soon as the rows are known, so that the first pass under a sort
// only walks one of them. Main thread only, apart from that worker.
class HubSortOrders final
{
public:
    HubSortOrders();
    ~HubSortOrders();
    HubSortOrders(const HubSortOrders &) = delete;
    HubSortOrders &operator=(const HubSortOrders &) = delete;

    // Begins the orders of `rows` once `after` has settled: the page waits
    // for that work (the popular shuffles), not for these.
    void start(const HubPickedRows &rows, QFuture<void> after);
    // Every row in ascending order under `sort`; waits for the worker when
    // it is still at it (or makes the orders here when there was none).
    const NarrowNumbers &full(SamplesSort sort);
    // Waits until the worker's orders are there.
    void wait();
    // Whether `full(sort)` answers without waiting.
    bool isReady(SamplesSort sort) const;
    // Calls `ready` on `context`'s thread once the worker's order for `sort`
    // is there (once per order; nothing when there is no worker).
    void whenReady(SamplesSort sort, QObject *context, std::function<void()> ready);

    // How many rows a first page sorts ahead of the full order: more than
    // the tallest window shows.
    static constexpr qsizetype firstPageRows = 200;
    // `indexes` (positions of `all`'s rows, in row order) with the first
    // `count` in the order `full(sort)` gives them, found without that
    // order; the rest follow in row order. Not for popular or index.
    static QList<int> firstPage(const HubPickedRows &all, const QList<int> &indexes, SamplesSort sort, bool ascending,
                                qsizetype count = firstPageRows);

    // `rows` sorted under `sort` (not popular): rows with a value first, by
    // value, then by title; rows without one last, by title.
    static QList<SampleRow> sorted(const QList<SampleRow> &rows, SamplesSort sort, bool ascending);

private:
    HubPickedRows m_rows;
    std::optional<NarrowNumbers> m_orders[6];
    QFuture<std::shared_ptr<SortValueOrders>> m_valuesJob;
    QFuture<std::shared_ptr<NarrowNumbers>> m_nameJob;
    bool m_asked[2] = {false, false};
    std::shared_ptr<std::atomic<bool>> m_stop;
};
