#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One content file of a preset bank as the bank manifest lists it.
struct BankManifestEntry
{
    QString bankId;
    QString file;
    QString urlString;
    // Below 1: not published and not checked.
    qint64 sizeBytes = 0;
    // Hexadecimal; absent or empty: not published and not checked.
    std::optional<QString> sha256;

    static BankManifestEntry fromJson(const QJsonValue &value);

    bool operator==(const BankManifestEntry &) const = default;
};

size_t qHash(const BankManifestEntry &entry, size_t seed = 0) noexcept;

// The bank manifest answer, a bare object (no envelope). Decoded strictly: a
// missing or mistyped required key anywhere fails the whole answer.
struct BankManifestResponse
{
    bool valid = false;
    std::optional<QString> reason;
    std::optional<QList<BankManifestEntry>> banks;

    static BankManifestResponse fromJson(const QJsonValue &value);
};
