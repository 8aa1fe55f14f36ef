#pragma once

#include <QtGlobal>

// A closed range of whole numbers, both ends included.
struct HubClosedRange
{
    qint64 lower = 0;
    qint64 upper = 0;

    bool contains(qint64 value) const { return value >= lower && value <= upper; }
    bool overlaps(const HubClosedRange &other) const { return lower <= other.upper && upper >= other.lower; }

    friend bool operator==(const HubClosedRange &, const HubClosedRange &) = default;
};
