#pragma once

#include <QDateTime>
#include <QList>

#include "core/SamplePackIndex.h"

// The packs of the "NEW THIS WEEK" shelf.
class HubBrowseShelf final
{
public:
    HubBrowseShelf() = delete;

    // The packs released on or after the same wall-clock moment seven
    // calendar days before `now` in local time, in their given order; empty
    // when fewer than three qualify, so a near-empty shelf never shows.
    // Packs without a release date are skipped.
    static QList<SamplePackIndex> newThisWeek(const QList<SamplePackIndex> &packs, const QDateTime &now);

    static constexpr int minimumShown = 3;
};
