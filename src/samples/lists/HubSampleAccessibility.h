#pragma once

#include <QString>
#include <QStringList>

// What a screen reader finds in the sample table: the list as a table whose
// children are the head (its column titles) and one row per sample, each
// row named by its sample and holding the cells a sighted user reads (name,
// pack, length, key, BPM and where the file stands: the fetch ring's
// words while it turns).
class HubSampleAccessibility final
{
public:
    HubSampleAccessibility() = delete;

    // Registers the interfaces of the list and the head once per process.
    static void install();
    // The cell titles of a row, in order.
    static const QStringList &cellTitles();
};
