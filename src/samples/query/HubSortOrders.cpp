#include "samples/query/HubSortOrders.h"

#include <algorithm>
#include <vector>

#include <QCollator>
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

// Every row in ascending order under the name, tempo, key and length sorts,
// each position in as few bytes as the row count needs.
struct SortOrderSet
{
    NarrowNumbers name;
    NarrowNumbers bpm;
    NarrowNumbers key;
    NarrowNumbers length;
};

namespace {

// The orders compare numbers made once per row: the name sort the user's
// collation keys, the others their value and then the row's place among all
// titles (text order; equal titles keep row order), so no text is compared
// while sorting by them.
std::shared_ptr<SortOrderSet> makeSortOrderSet(const HubPickedRows &all, const std::atomic<bool> &stop)
{
    if (stop)
        return nullptr;
    auto made = std::make_shared<SortOrderSet>();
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
    if (stop)
        return nullptr;

    QCollator collator = sortNameCollator();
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
    m_job = QtConcurrent::run(&sortOrdersThread(), [rows, stop = m_stop, after]() mutable {
        after.waitForFinished();
        return makeSortOrderSet(rows, *stop);
    });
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
    std::shared_ptr<SortOrderSet> made = m_job.isValid() ? m_job.result() : nullptr;
    if (!made) {
        const std::atomic<bool> never{false};
        made = makeSortOrderSet(m_rows, never);
    }
    m_job = {};
    m_orders[int(SamplesSort::name)] = std::move(made->name);
    m_orders[int(SamplesSort::bpm)] = std::move(made->bpm);
    m_orders[int(SamplesSort::key)] = std::move(made->key);
    m_orders[int(SamplesSort::length)] = std::move(made->length);
    return *slot;
}

void HubSortOrders::wait()
{
    if (m_job.isValid())
        m_job.waitForFinished();
}

QList<SampleRow> HubSortOrders::sorted(const QList<SampleRow> &input, SamplesSort sort, bool ascending)
{
    QList<int> order(input.size());
    for (int i = 0; i < input.size(); ++i)
        order[i] = i;
    auto byTitle = [&input](int a, int b) { return input.at(a).title < input.at(b).title; };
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
