#pragma once

#include <optional>

#include <QString>
#include <QVariantMap>

namespace platform {

// Reads XML property lists (the "Info.plist" of an application or plug-in
// bundle). Values become QVariant: string → QString, integer → qint64,
// real → double, true/false → bool, date → QDateTime, data → QByteArray,
// array → QVariantList, dict → QVariantMap. A binary list, a malformed one
// one whose root is not a dictionary, one nested deeper than any real
// bundle's (32 arrays and dictionaries) or a file that is not plain reads
// as unreadable.
class PropertyList final
{
public:
    PropertyList() = delete;

    static std::optional<QVariantMap> readDictionary(const QString &path);
    static std::optional<QVariantMap> parseDictionary(const QByteArray &bytes);
};

} // namespace platform
