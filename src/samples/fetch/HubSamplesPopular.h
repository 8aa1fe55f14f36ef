#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/SamplePackIndex.h"
#include "core/SampleRow.h"

// The sample list's sort keys. Text values are the stored words.
enum class SamplesSort {
    popular,
    index,
    name,
    bpm,
    key,
    length,
};

QString rawValue(SamplesSort sort);
const QList<SamplesSort> &allSamplesSorts();
// Exact, case-sensitive match of one of the six words.
std::optional<SamplesSort> samplesSortFromRawValue(const QString &text);

// The "popular" order: a seeded shuffle that deals the packs' rows out in
// turns. The same rows and packs give the same order on every call and
// launch; any change to the pack list reseeds every pack's shuffle.
class HubPopularOrder final
{
public:
    HubPopularOrder() = delete;

    static QList<SampleRow> order(const QList<SampleRow> &rows, const QList<SamplePackIndex> &packs);
    // The same order as positions into `count` rows read through `rowAt`,
    // so that rows held elsewhere are ordered without being copied.
    using RowAt = std::function<const SampleRow &(qsizetype)>;
    static QList<int> positions(qsizetype count, const RowAt &rowAt, const QList<SamplePackIndex> &packs);
    // FNV-1a 64 over the UTF-8 bytes (standard offset basis and prime).
    static quint64 fnv1a(const QString &text);
    // "id:yyyy-MM-dd" (or "id:-") per pack, sorted and joined with "|".
    static QString seedSource(const QList<SamplePackIndex> &packs);
    // Lower-cased pack ids, newest first, dealt alternately from both ends.
    static QStringList packSequence(const QList<SamplePackIndex> &packs);
    // The row's place in its pack's shuffle (SplitMix64 of hash XOR seed).
    static quint64 rowKey(const QString &rowID, quint64 seed);
};

// The sort chosen per list view, kept in the user defaults under
// "HubSamplesSortV1" as a map of view key to "word|asc" or "word|desc".
// Reads the defaults afresh on every call.
class HubSamplesSortMemory final
{
public:
    HubSamplesSortMemory() = delete;

    static inline const QString defaultsKey = QStringLiteral("HubSamplesSortV1");

    static std::optional<std::pair<SamplesSort, bool>> stored(const QString &viewKey);
    static void remember(SamplesSort sort, bool ascending, const QString &viewKey);

private:
    static QHash<QString, QString> table();
};
