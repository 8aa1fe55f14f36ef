#include "samples/fetch/HubSamplesPopular.h"

#include <algorithm>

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
    const quint64 seed = fnv1a(seedSource(packs));

    QHash<QString, QList<SampleRow>> groups;
    for (const SampleRow &row : rows)
        groups[row.packID.toLower()].append(row);
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        struct Keyed
        {
            quint64 key;
            SampleRow row;
        };
        QList<Keyed> loops;
        QList<Keyed> others;
        for (const SampleRow &row : std::as_const(it.value()))
            (row.form == SampleForm::loop ? loops : others).append({rowKey(row.id, seed), row});
        const auto byKey = [](const Keyed &a, const Keyed &b) {
            if (a.key != b.key)
                return a.key < b.key;
            return a.row.id < b.row.id;
        };
        std::stable_sort(loops.begin(), loops.end(), byKey);
        std::stable_sort(others.begin(), others.end(), byKey);
        QList<SampleRow> shuffled;
        shuffled.reserve(it.value().size());
        for (const Keyed &k : std::as_const(loops))
            shuffled << k.row;
        for (const Keyed &k : std::as_const(others))
            shuffled << k.row;
        it.value() = shuffled;
    }

    QStringList packOrder;
    for (const QString &id : packSequence(packs))
        if (groups.contains(id) && !packOrder.contains(id))
            packOrder << id;
    QStringList strays;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        if (!packOrder.contains(it.key()))
            strays << it.key();
    std::sort(strays.begin(), strays.end());
    packOrder << strays;

    QList<SampleRow> out;
    out.reserve(rows.size());
    QHash<QString, qsizetype> cursor;
    QStringList active = packOrder;
    while (!active.isEmpty()) {
        QStringList kept;
        for (const QString &id : std::as_const(active)) {
            const QList<SampleRow> &group = groups[id];
            qsizetype &at = cursor[id];
            out << group[at];
            ++at;
            if (at < group.size())
                kept << id;
        }
        active = kept;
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
