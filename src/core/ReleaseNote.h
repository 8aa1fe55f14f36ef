#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

// One entry of a product's release notes. The date stays text as published.
struct ReleaseNote
{
    QString id;
    QString version;
    QString date;
    QStringList notes;

    // "version" is required; a missing "id" gets a fresh identifier, so two
    // decodings of the same note differ in id. A wrong type under any key
    // throws DecodingError.
    static ReleaseNote fromJson(const QJsonValue &value);

    // A new identifier in its canonical upper-case text form.
    static QString newID();

    bool operator==(const ReleaseNote &) const = default;
};

size_t qHash(const ReleaseNote &note, size_t seed = 0) noexcept;
