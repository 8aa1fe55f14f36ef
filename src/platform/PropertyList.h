#pragma once

#include <optional>

#include <QString>
#include <QVariantMap>

namespace platform {

// Reads XML property lists (the "Info.plist" of an application or plug-in
// bundle). Values become QVariant: string → QString, integer → qint64,
// real → double, true/false → bool, date → QDateTime, data → QByteArray,
// array → QVariantList, dict → QVariantMap. A binary list, a malformed one
// or one whose root is not a dictionary reads as unreadable.
class PropertyList final
{
public:
    PropertyList() = delete;

    static std::optional<QVariantMap> readDictionary(const QString &path);
    static std::optional<QVariantMap> parseDictionary(const QByteArray &bytes);
};

} // namespace platform
