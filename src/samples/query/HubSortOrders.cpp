#include "samples/query/HubSortOrders.h"

#include <QFutureWatcher>

#include <algorithm>
#include <functional>
#include <vector>

#include <QCollator>
#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// The user's language rules, ignoring case. The C locale's collator compares
// code points with case, so it stands in for no language at all: English
// rules then give the case-insensitive order.
QCollator sortNameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool sortLengthKnown(const SampleRow &row)
{
    return row.seconds >= 1;
}

} // namespace

// Every row in ascending order under the tempo, key and length sorts, each
// position in as few bytes as the row count needs.
struct SortValueOrders
{
    NarrowNumbers bpm;
    NarrowNumbers key;
    NarrowNumbers length;
};

namespace {

// The value orders compare numbers made once per row: their value and then
// the row's place among all titles (text order; equal titles keep row
// order), so no text is compared while sorting by them. No collation key is
// made for them: they are ready long before the name order.
std::shared_ptr<SortValueOrders> makeSortValueOrders(const HubPickedRows &all, const std::atomic<bool> &stop)
{
    if (stop)
        return nullptr;
    auto made = std::make_shared<SortValueOrders>();
    const size_t n = size_t(all.size());
    // Each row's address, for the length of this job only: sorting reads
    // rows many times over.
    std::vector<const SampleRow *> rowAt(n);
    for (size_t i = 0; i < n; ++i)
        rowAt[i] = &all.at(qsizetype(i));
    std::vector<int> byTitle(n);
    for (size_t i = 0; i < n; ++i)
        byTitle[i] = int(i);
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
                                     if (!sortLengthKnown(row))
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
    return made;
}

// The name order compares the user's collation keys, one per distinct
// title: rows often share a title, and a key is the costly part.
std::shared_ptr<NarrowNumbers> makeSortNameOrder(const HubPickedRows &all, const std::atomic<bool> &stop)
{
    if (stop)
        return nullptr;
    const size_t n = size_t(all.size());
    QCollator collator = sortNameCollator();
    std::vector<QCollatorSortKey> keys;
    std::vector<int> keyOf(n);
    QHash<QString, int> known;
    size_t i = 0;
    for (const SampleRow &row : all) {
        // A pack set changed meanwhile: the next job waits for this one.
        if (i % 4096 == 0 && stop)
            return nullptr;
        auto found = known.constFind(row.title);
        if (found == known.cend()) {
            found = known.insert(row.title, int(keys.size()));
            keys.push_back(collator.sortKey(row.title));
        }
        keyOf[i++] = found.value();
    }
    known = {};
    // Equal titles share a key: sorting the distinct keys once, each row
    // then reads its key's place.
    std::vector<int> byKey(keys.size());
    for (size_t k = 0; k < byKey.size(); ++k)
        byKey[k] = int(k);
    std::sort(byKey.begin(), byKey.end(), [&keys](int a, int b) {
        const int order = keys[size_t(a)].compare(keys[size_t(b)]);
        return order != 0 ? order < 0 : a < b;
    });
    // Keys that compare equal (titles differing in case only) share a rank,
    // so that their rows keep row order among themselves.
    std::vector<int> rank(keys.size());
    int r = 0;
    for (size_t k = 0; k < byKey.size(); ++k) {
        if (k > 0 && keys[size_t(byKey[k - 1])].compare(keys[size_t(byKey[k])]) != 0)
            ++r;
        rank[size_t(byKey[k])] = r;
    }
    keys = {};
    // A counting sort by rank keeps row order within a rank.
    std::vector<int> start(size_t(r) + 2, 0);
    for (size_t row = 0; row < n; ++row)
        ++start[size_t(rank[size_t(keyOf[row])]) + 1];
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<int> order(n);
    for (size_t row = 0; row < n; ++row)
        order[size_t(start[size_t(rank[size_t(keyOf[row])])]++)] = int(row);
    return std::make_shared<NarrowNumbers>(order, int(n) - 1);
}

// The thread the sort orders are made on, one for every screen. Their
// working memory, a collation key and a few numbers per row, is let go when
// they are done; the allocator keeps what a thread let go of in that
// thread's own arena for its next use, so on the shared pool each of its
// threads would keep as much as the largest job it ever ran. One thread of
// their own keeps that once.
//
// The thread stays a while for the next list; it ends, with the order it may
// still be making, when the application object goes, not as late as this
// pool itself goes with the process's static objects.
QThreadPool &sortOrdersThread()
{
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

} // namespace

HubSortOrders::HubSortOrders()
    : m_stop(std::make_shared<std::atomic<bool>>(false))
{
}

HubSortOrders::~HubSortOrders()
{
    m_stop->store(true);
}

void HubSortOrders::start(const HubPickedRows &rows, QFuture<void> after)
{
    m_rows = rows;
    if (rows.size() < 2)
        return;
    // The value orders first, then the name order: one thread runs them in
    // turn, so a tempo, key or length sort never waits for collation keys.
    m_valuesJob = QtConcurrent::run(&sortOrdersThread(), [rows, stop = m_stop, after]() mutable {
        after.waitForFinished();
        return makeSortValueOrders(rows, *stop);
    });
    m_nameJob = QtConcurrent::run(&sortOrdersThread(), [rows, stop = m_stop] { return makeSortNameOrder(rows, *stop); });
}

bool HubSortOrders::isReady(SamplesSort sort) const
{
    if (m_orders[int(sort)] || sort == SamplesSort::popular || sort == SamplesSort::index)
        return true;
    const bool byName = sort == SamplesSort::name;
    return byName ? !m_nameJob.isValid() || m_nameJob.isFinished()
                  : !m_valuesJob.isValid() || m_valuesJob.isFinished();
}

const NarrowNumbers &HubSortOrders::full(SamplesSort sort)
{
    std::optional<NarrowNumbers> &slot = m_orders[int(sort)];
    if (slot)
        return *slot;
    if (sort == SamplesSort::popular || sort == SamplesSort::index) {
        std::vector<int> order(size_t(m_rows.size()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        slot = NarrowNumbers(order, int(order.size()) - 1);
        return *slot;
    }
    // Waits for the worker when it is still at it (or makes the orders here
    // when there was none).
    const std::atomic<bool> never{false};
    if (sort == SamplesSort::name) {
        std::shared_ptr<NarrowNumbers> made = m_nameJob.isValid() ? m_nameJob.result() : nullptr;
        if (!made)
            made = makeSortNameOrder(m_rows, never);
        m_nameJob = {};
        slot = std::move(*made);
        return *slot;
    }
    std::shared_ptr<SortValueOrders> made = m_valuesJob.isValid() ? m_valuesJob.result() : nullptr;
    if (!made)
        made = makeSortValueOrders(m_rows, never);
    m_valuesJob = {};
    m_orders[int(SamplesSort::bpm)] = std::move(made->bpm);
    m_orders[int(SamplesSort::key)] = std::move(made->key);
    m_orders[int(SamplesSort::length)] = std::move(made->length);
    return *slot;
}

void HubSortOrders::wait()
{
    if (m_valuesJob.isValid())
        m_valuesJob.waitForFinished();
    if (m_nameJob.isValid())
        m_nameJob.waitForFinished();
}

void HubSortOrders::whenReady(SamplesSort sort, QObject *context, std::function<void()> ready)
{
    const bool byName = sort == SamplesSort::name;
    bool &asked = m_asked[byName ? 1 : 0];
    if (asked)
        return;
    // A watcher owned by the context, not QFuture::then(context): a context
    // gone before the worker ends (the screen closed mid-sort) takes its
    // watcher with it, where then() would call into the object that went.
    const auto watch = [context, &ready]<typename Result>(const QFuture<Result> &job) {
        auto *watcher = new QFutureWatcher<Result>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, ready = std::move(ready)] {
            watcher->deleteLater();
            ready();
        });
        watcher->setFuture(job);
    };
    if (byName && m_nameJob.isValid()) {
        asked = true;
        watch(m_nameJob);
    } else if (!byName && m_valuesJob.isValid()) {
        asked = true;
        watch(m_valuesJob);
    }
}

QList<int> HubSortOrders::firstPage(const HubPickedRows &all, const QList<int> &indexes, SamplesSort sort,
                                    bool ascending, qsizetype count)
{
    Q_ASSERT(sort != SamplesSort::popular && sort != SamplesSort::index);
    const HubPickedRows::Source::Reader rowOf = all.wholeReader();
    QCollator collator = sortNameCollator();
    // The full orders' rule, row against row: the name sort by collation and
    // then row order; the others with a value first, by value, then by
    // title in text order, then row order.
    const auto valueOf = [sort](const SampleRow &row) -> std::optional<qint64> {
        switch (sort) {
        case SamplesSort::bpm: return row.bpm;
        case SamplesSort::length: return sortLengthKnown(row) ? std::optional<qint64>(row.seconds) : std::nullopt;
        default: return std::nullopt;
        }
    };
    const auto before = [&](int a, int b) {
        const SampleRow &x = rowOf[size_t(a)];
        const SampleRow &y = rowOf[size_t(b)];
        if (sort == SamplesSort::name) {
            const int order = collator.compare(x.title, y.title);
            return order != 0 ? order < 0 : a < b;
        }
        if (sort == SamplesSort::key) {
            if (x.key.has_value() != y.key.has_value())
                return x.key.has_value();
            if (x.key && *x.key != *y.key)
                return *x.key < *y.key;
        } else {
            const std::optional<qint64> u = valueOf(x);
            const std::optional<qint64> v = valueOf(y);
            if (u.has_value() != v.has_value())
                return u.has_value();
            if (u && *u != *v)
                return *u < *v;
        }
        const int titles = QString::compare(x.title, y.title, Qt::CaseSensitive);
        return titles != 0 ? titles < 0 : a < b;
    };
    QList<int> work = indexes;
    const qsizetype shown = std::min(count, work.size());
    if (ascending)
        std::partial_sort(work.begin(), work.begin() + shown, work.end(), before);
    else
        std::partial_sort(work.begin(), work.begin() + shown, work.end(), [&before](int a, int b) { return before(b, a); });
    // The rest in row order, as they were: a plain list while the full
    // order is made.
    QList<int> out;
    out.reserve(indexes.size());
    out.append(work.constBegin(), work.constBegin() + shown);
    std::vector<unsigned char> taken(size_t(all.size()), 0);
    for (qsizetype i = 0; i < shown; ++i)
        taken[size_t(work.at(i))] = 1;
    for (int i : indexes)
        if (!taken[size_t(i)])
            out.append(i);
    return out;
}

QList<SampleRow> HubSortOrders::sorted(const QList<SampleRow> &input, SamplesSort sort, bool ascending)
{
    QList<int> order(input.size());
    for (int i = 0; i < input.size(); ++i)
        order[i] = i;
    auto byTitle = [&input](int a, int b) { return input.at(a).title < input.at(b).title; };
    // Rows that have the field first, in its order; ties and rows without it by title.
    auto knownFirstThenTitle = [&input, &byTitle](auto field) {
        return [&input, &byTitle, field](int a, int b) {
            const auto &x = input.at(a).*field;
            const auto &y = input.at(b).*field;
            if (x.has_value() != y.has_value())
                return x.has_value();
            if (x && *x != *y)
                return *x < *y;
            return byTitle(a, b);
        };
    };
    switch (sort) {
    case SamplesSort::popular:
    case SamplesSort::index: break;
    case SamplesSort::name: {
        QCollator collator = sortNameCollator();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(input.size());
        for (const SampleRow &row : input)
            keys.push_back(collator.sortKey(row.title));
        std::stable_sort(order.begin(), order.end(),
                         [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        break;
    }
    case SamplesSort::bpm:
        std::stable_sort(order.begin(), order.end(), knownFirstThenTitle(&SampleRow::bpm));
        break;
    case SamplesSort::key:
        std::stable_sort(order.begin(), order.end(), knownFirstThenTitle(&SampleRow::key));
        break;
    case SamplesSort::length:
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const SampleRow &x = input.at(a);
            const SampleRow &y = input.at(b);
            if (sortLengthKnown(x) != sortLengthKnown(y))
                return sortLengthKnown(x);
            if (sortLengthKnown(x) && x.seconds != y.seconds)
                return x.seconds < y.seconds;
            return byTitle(a, b);
        });
        break;
    }
    if (!ascending)
        std::reverse(order.begin(), order.end());
    QList<SampleRow> out;
    out.reserve(input.size());
    for (int i : std::as_const(order))
        out.append(input.at(i));
    return out;
}
