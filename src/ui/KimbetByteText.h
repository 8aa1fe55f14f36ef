#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

// The text of a size column cell.
class KimbetByteText final
{
public:
    KimbetByteText() = delete;

    // "-" for none or a count below 1; otherwise the count in decimal
    // megabytes or gigabytes (1 MB = 1,000,000 bytes), one decimal for MB and
    // two for GB at most, trailing zeros dropped: "1.5 MB", "123.5 MB",
    // "1.23 GB". A count that would read "0 MB" is given in whole kilobytes,
    // at least 1: "8 KB".
    static QString cell(std::optional<qint64> bytes);
    // The same size where a text names it ("DOWNLOAD  ·  51 KB"): none for a
    // count below 1.
    static std::optional<QString> size(qint64 bytes);
};
