#include "samples/fetch/HubSamplesPopular.h"

#include <algorithm>
#include <vector>

#include <QHash>
#include <QTimeZone>
#include <QVariantMap>

#include "platform/UserDefaults.h"

QString rawValue(SamplesSort sort)
{
    switch (sort) {
    case SamplesSort::popular:
        return QStringLiteral("popular");
    case SamplesSort::index:
        return QStringLiteral("index");
    case SamplesSort::name:
        return QStringLiteral("name");
    case SamplesSort::bpm:
        return QStringLiteral("bpm");
    case SamplesSort::key:
        return QStringLiteral("key");
    case SamplesSort::length:
        return QStringLiteral("length");
    }
    return QStringLiteral("popular");
}

const QList<SamplesSort> &allSamplesSorts()
{
    static const QList<SamplesSort> all{SamplesSort::popular, SamplesSort::index, SamplesSort::name,
                                        SamplesSort::bpm,     SamplesSort::key,   SamplesSort::length};
    return all;
}

std::optional<SamplesSort> samplesSortFromRawValue(const QString &text)
{
    for (SamplesSort sort : allSamplesSorts())
        if (rawValue(sort) == text)
            return sort;
    return std::nullopt;
}

quint64 HubPopularOrder::fnv1a(const QString &text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    // ASCII text is its own UTF-8: hashed without making the bytes.
    const QChar *units = text.constData();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && units[i].unicode() < 0x80)
        ++i;
    if (i == size) {
        for (qsizetype k = 0; k < size; ++k) {
            hash ^= quint64(units[k].unicode());
            hash *= 0x100000001b3ULL;
        }
        return hash;
    }
    for (const char byte : text.toUtf8()) {
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

namespace {

// Release day in UTC; the formatter of the original is fixed to GMT and the
// POSIX locale, which QDateTime::toString with an explicit zone matches.
QString releaseDay(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return QStringLiteral("-");
    return date->toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QString HubPopularOrder::seedSource(const QList<SamplePackIndex> &packs)
{
    QStringList parts;
    parts.reserve(packs.size());
    for (const SamplePackIndex &pack : packs)
        parts << pack.id.toLower() + QLatin1Char(':') + releaseDay(pack.releasedAt);
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char('|'));
}

QStringList HubPopularOrder::packSequence(const QList<SamplePackIndex> &packs)
{
    QList<SamplePackIndex> sorted = packs;
    std::stable_sort(sorted.begin(), sorted.end(), [](const SamplePackIndex &a, const SamplePackIndex &b) {
        const bool aDated = a.releasedAt && a.releasedAt->isValid();
        const bool bDated = b.releasedAt && b.releasedAt->isValid();
        if (aDated != bDated)
            return aDated; // a dated pack is newer than the distant past
        if (aDated && *a.releasedAt != *b.releasedAt)
            return *a.releasedAt > *b.releasedAt;
        return a.id.toLower() < b.id.toLower();
    });
    QStringList sequence;
    qsizetype low = 0;
    qsizetype high = sorted.size() - 1;
    while (low <= high) {
        sequence << sorted[low].id.toLower();
        if (high != low)
            sequence << sorted[high].id.toLower();
        ++low;
        --high;
    }
    return sequence;
}

quint64 HubPopularOrder::rowKey(const QString &rowID, quint64 seed)
{
    quint64 k = (fnv1a(rowID) ^ seed) + 0x9E3779B97F4A7C15ULL;
    k ^= k >> 30;
    k *= 0xBF58476D1CE4E5B9ULL;
    k ^= k >> 27;
    k *= 0x94D049BB133111EBULL;
    k ^= k >> 31;
    return k;
}

QList<SampleRow> HubPopularOrder::order(const QList<SampleRow> &rows, const QList<SamplePackIndex> &packs)
{
    if (rows.size() < 2)
        return rows;
    const QList<int> at = positions(rows.size(), [&rows](qsizetype i) -> const SampleRow & { return rows.at(i); }, packs);
    QList<SampleRow> out;
    out.reserve(at.size());
    for (int i : at)
        out.append(rows.at(i));
    return out;
}

QList<int> HubPopularOrder::positions(qsizetype count, const RowAt &rowAt, const QList<SamplePackIndex> &packs)
{
    QList<int> out;
    out.reserve(count);
    if (count < 2) {
        for (int i = 0; i < int(count); ++i)
            out.append(i);
        return out;
    }
    const quint64 seed = fnv1a(seedSource(packs));

    // Rows grouped by lower-cased pack id; the rows of one pack share their
    // id's text, so it is lowered once per distinct text.
    QHash<QString, int> groupOfID;
    QHash<QString, int> groupOfRaw;
    QStringList groupIDs;
    std::vector<std::vector<int>> groups;
    std::vector<quint64> keys(static_cast<size_t>(count));
    std::vector<unsigned char> loop(static_cast<size_t>(count));
    for (int i = 0; i < int(count); ++i) {
        const SampleRow &row = rowAt(i);
        auto raw = groupOfRaw.constFind(row.packID);
        if (raw == groupOfRaw.cend()) {
            const QString lower = row.packID.toLower();
            auto found = groupOfID.constFind(lower);
            if (found == groupOfID.cend()) {
                found = groupOfID.insert(lower, int(groups.size()));
                groupIDs << lower;
                groups.emplace_back();
            }
            raw = groupOfRaw.insert(row.packID, found.value());
        }
        groups[size_t(raw.value())].push_back(i);
        keys[size_t(i)] = rowKey(row.id, seed);
        loop[size_t(i)] = row.form == SampleForm::loop;
    }
    for (std::vector<int> &group : groups)
        std::stable_sort(group.begin(), group.end(), [&](int a, int b) {
            if (loop[size_t(a)] != loop[size_t(b)])
                return loop[size_t(a)] > loop[size_t(b)];
            if (keys[size_t(a)] != keys[size_t(b)])
                return keys[size_t(a)] < keys[size_t(b)];
            return rowAt(a).id < rowAt(b).id;
        });

    std::vector<int> turns;
    std::vector<unsigned char> placed(groups.size(), 0);
    for (const QString &id : packSequence(packs)) {
        const auto found = groupOfID.constFind(id);
        if (found != groupOfID.cend() && !placed[size_t(found.value())]) {
            placed[size_t(found.value())] = 1;
            turns.push_back(found.value());
        }
    }
    std::vector<int> strays;
    for (int g = 0; g < int(groups.size()); ++g)
        if (!placed[size_t(g)])
            strays.push_back(g);
    std::sort(strays.begin(), strays.end(), [&groupIDs](int a, int b) { return groupIDs.at(a) < groupIDs.at(b); });
    turns.insert(turns.end(), strays.begin(), strays.end());

    std::vector<size_t> cursor(groups.size(), 0);
    bool any = true;
    while (any) {
        any = false;
        for (int g : turns) {
            const std::vector<int> &group = groups[size_t(g)];
            if (cursor[size_t(g)] < group.size()) {
                out.append(group[cursor[size_t(g)]++]);
                any = true;
            }
        }
    }
    return out;
}

QHash<QString, QString> HubSamplesSortMemory::table()
{
    const QVariant value = platform::UserDefaults::value(defaultsKey);
    if (!value.isValid() || value.typeId() != QMetaType::QVariantMap)
        return {};
    QHash<QString, QString> out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

std::optional<std::pair<SamplesSort, bool>> HubSamplesSortMemory::stored(const QString &viewKey)
{
    const QHash<QString, QString> map = table();
    const auto it = map.constFind(viewKey);
    if (it == map.cend())
        return std::nullopt;
    const QString &value = it.value();
    const qsizetype bar = value.indexOf(QLatin1Char('|'));
    const QString word = bar < 0 ? value : value.left(bar);
    const auto sort = samplesSortFromRawValue(word);
    if (!sort)
        return std::nullopt;
    if (bar < 0)
        return std::make_pair(*sort, true);
    return std::make_pair(*sort, value.mid(bar + 1) != QLatin1String("desc"));
}

void HubSamplesSortMemory::remember(SamplesSort sort, bool ascending, const QString &viewKey)
{
    const QHash<QString, QString> map = table();
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value());
    out.insert(viewKey, rawValue(sort) + (ascending ? QStringLiteral("|asc") : QStringLiteral("|desc")));
    platform::UserDefaults::setValue(defaultsKey, out);
}
