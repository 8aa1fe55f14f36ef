#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// When the account first and last downloaded a pack (or one sample of it,
// when sampleID is set) and how often. Lenient but for "product".
struct PackDownloadRecord
{
    QString product;
    std::optional<QString> sampleID;
    std::optional<QDateTime> firstDownloadedAt;
    std::optional<QDateTime> lastDownloadedAt;
    qint64 downloadCount = 0;

    // Throws DecodingError when "product" is missing or not text.
    static PackDownloadRecord fromJson(const QJsonValue &value);

    bool operator==(const PackDownloadRecord &) const = default;
};

size_t qHash(const PackDownloadRecord &record, size_t seed = 0) noexcept;

// The pack download history answer {"downloads": [...]}. A record that does
// not decode is dropped and counted in one log line; only a missing
// "downloads" list fails the answer.
struct PackDownloadsResponse
{
    QList<PackDownloadRecord> downloads;

    static PackDownloadsResponse fromJson(const QJsonValue &value);
};
