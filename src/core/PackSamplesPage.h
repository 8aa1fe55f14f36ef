#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "core/SampleRow.h"

// One page of a pack's paged sample list. Every field but "samples" falls
// back to its default; rows that do not decode are dropped and logged.
struct PackSamplesPage
{
    QString product;
    qint64 page = 1;
    qint64 pageSize = 0;
    qint64 total = 0;
    std::optional<qint64> next;
    QList<SampleRow::Wire> samples;

    // Throws DecodingError only when "samples" is missing or not a list.
    static PackSamplesPage fromJson(const QJsonValue &value);
};
