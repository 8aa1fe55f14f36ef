#include "samples/query/HubPickedRows.h"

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
