#pragma once

#include <QHash>
#include <QList>

#include "core/SampleRow.h"

// Sample counts per browse category over a list of rows.
struct HubBrowseCounts
{
    struct Card
    {
        HubBrowseCategory category = HubBrowseCategory::drums;
        int count = 0;

        friend bool operator==(const Card &, const Card &) = default;
    };

    QHash<HubBrowseCategory, int> byCategory;
    int unassigned = 0;
    int total = 0;

    HubBrowseCounts() = default;
    explicit HubBrowseCounts(const QList<SampleRow> &rows);

    // Cards of the categories that have rows: larger counts first, then by
    // the category's word upper-cased.
    QList<Card> cards() const;

    friend bool operator==(const HubBrowseCounts &, const HubBrowseCounts &) = default;
};

// A card is known by its category; the hash takes its word and its count.
size_t qHash(const HubBrowseCounts::Card &card, size_t seed = 0) noexcept;
