#pragma once

#include <QString>

#include <optional>

// Byte progress of one transfer with the three texts the views show.
// Sizes in binary units: one MB is 1,048,576 bytes, one KB 1,024 bytes;
// numbers always use a point, whatever the user's locale.
struct DownloadProgress
{
    qint64 downloadedBytes = 0;
    std::optional<qint64> totalBytes;
    double speedBytesPerSecond = 0;
    // Finite and not negative when present; absent while unknown.
    std::optional<double> estimatedSecondsRemaining;

    // "5.0 MB downloaded" without a known total, else "1.5 MB / 10.0 MB".
    QString sizeText() const;
    // "900 KB/s" below 900 KB/s, "0.9 MB/s" from there on; empty below 1 B/s.
    QString speedText() const;
    // "01:00 remaining"; "Estimating..." while unknown. Minutes are not capped.
    QString remainingText() const;
    // The share done, held to 0...1; absent while the total is unknown or
    // less than one byte.
    std::optional<double> fraction() const;

    bool operator==(const DownloadProgress &) const = default;
};

size_t qHash(const DownloadProgress &progress, size_t seed = 0) noexcept;
