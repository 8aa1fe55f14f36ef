#include "samples/query/HubPopularTurns.h"

#include <algorithm>
#include <optional>

#include <QtConcurrent>
#include <QtEndian>

#include "samples/fetch/HubSamplesPopular.h"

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

using PopularList = HubPopularLists::List;

std::vector<NarrowNumbers> narrowedTurns(const std::vector<std::vector<int>> &groups, int largest)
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
void buildPopularTurns(const HubPickedRows &rows, const QList<SamplePackIndex> &packs, bool &usable,
                       std::vector<NarrowNumbers> &ranked, HubPopularLists &lists)
{
    using List = HubPopularLists::List;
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
            ranked = narrowedTurns(members, int(rows.size()) - 1);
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
    ranked = narrowedTurns(members, int(rows.size()) - 1);
}

} // namespace

void HubPopularLists::start(const HubPickedRows &rows, const QList<SamplePackIndex> &packs)
{
    settle();
    const quint64 seed = popularSeed(packs);
    keptFor(rows, seed, lists, due);
    if (!due.empty())
        job = QtConcurrent::map(due, [seed](const std::shared_ptr<PopularList> &list) { shuffleList(*list, seed); });
}

HubPopularTurns HubPopularTurns::make(const HubPickedRows &rows, const QList<SamplePackIndex> &packs,
                                      HubPopularLists &lists)
{
    HubPopularTurns made;
    buildPopularTurns(rows, packs, made.usable, made.ranked, lists);
    return made;
}

QList<int> HubPopularTurns::order(const HubPickedRows &all, const QList<int> &indexes,
                                  const QList<SamplePackIndex> &packs) const
{
    QList<int> out;
    out.reserve(indexes.size());
    if (!usable || indexes.size() < 2) {
        const QList<int> at = HubPopularOrder::positions(
            indexes.size(), [&](qsizetype i) -> const SampleRow & { return all.at(indexes.at(i)); }, packs);
        for (int i : at)
            out.append(indexes.at(i));
        return out;
    }
    // Each turn's rows of the subset keep their shuffled order; the turns
    // then deal one row each, round after round.
    if (indexes.size() == all.size()) {
        dealTurns(ranked, out);
        return out;
    }
    std::vector<unsigned char> member(size_t(all.size()), 0);
    for (int i : indexes)
        member[size_t(i)] = 1;
    std::vector<std::vector<int>> picked(ranked.size());
    for (size_t g = 0; g < picked.size(); ++g) {
        picked[g].reserve(ranked[g].size());
        ranked[g].forEach([&](int i) {
            if (member[size_t(i)])
                picked[g].push_back(i);
        });
    }
    dealTurns(picked, out);
    return out;
}
