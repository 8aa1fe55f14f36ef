#pragma once

#include <optional>
#include <vector>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/SampleRow.h"
#include "samples/query/HubBrowseCounts.h"
#include "samples/query/HubClosedRange.h"

// A category choice with its count among the filtered rows.
struct HubCategoryRow
{
    QString name;
    int count = 0;
    friend bool operator==(const HubCategoryRow &, const HubCategoryRow &) = default;
};

struct HubRankedTag
{
    QString tag;
    int count = 0;
    friend bool operator==(const HubRankedTag &, const HubRankedTag &) = default;
};

// One tempo band of the rail.
struct HubBpmBand
{
    QString label;
    HubClosedRange range;

    static const QList<HubBpmBand> &all();
    static QList<HubBpmBand> bands(const HubClosedRange &covering);

    friend bool operator==(const HubBpmBand &, const HubBpmBand &) = default;
};

// The label, then both bounds of the range.
size_t qHash(const HubBpmBand &band, size_t seed = 0) noexcept;

class HubPickedRows;
struct HubRowFacts;

class HubPackShelfCategories final
{
public:
    HubPackShelfCategories() = delete;
    // The declared names once each, then every row's category not yet there
    // in any letter case; the first form met wins.
    static QStringList of(const QList<SampleRow> &rows, const QStringList &declared);
    static QStringList of(const HubPickedRows &rows, const QStringList &declared);
    // The same over category names, each read as one row's.
    static QStringList ofNames(const QStringList &names);
};

// The choices the filters offer, counted over row positions read through
// their row facts.
class HubSampleFacets final
{
public:
    HubSampleFacets() = delete;

    // Each of `names` with its count among `rows`.
    static QList<HubCategoryRow> categoryChoices(const QStringList &names, const QList<int> &rows,
                                                 const HubRowFacts &facts);
    // The fourteen tags most used among `rows` (trimmed, blank ones and the
    // chosen categories' names left out), most used first; the chosen tag
    // always among them, first when it would not be.
    static QList<HubRankedTag> rankedTags(const QList<int> &rows, const HubRowFacts &facts,
                                          const QSet<QString> &chosenCategories,
                                          const std::optional<QString> &tagFilter);
    // Every key root once, sorted.
    static QStringList keyRoots(const HubRowFacts &facts);
    // Every format once, upper case, sorted; none empty.
    static QStringList formats(const HubRowFacts &facts);
    // The lowest and highest tempo of the rows, none without any.
    static std::optional<HubClosedRange> tempoSpan(const HubPickedRows &rows);
    // "120" or "90 - 140".
    static QString rangeWord(const HubClosedRange &range);
    // The browse counts of every row of the lists.
    static HubBrowseCounts browseCounts(const std::vector<QList<SampleRow>> &lists);
};
