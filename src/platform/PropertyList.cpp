#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QXmlStreamReader>

#include "platform/PlainFile.h"

namespace platform {

namespace {

// Property lists are small; anything larger is not one we want to read.
constexpr qint64 maximumBytes = 4 * 1024 * 1024;
// Each nested array or dictionary is one more call on the stack, and the
// XML reader sets no depth of its own: a list nested deeper than any real
// bundle's is refused before it can use the stack up.
constexpr int maximumDepth = 32;

std::optional<QVariant> readValue(QXmlStreamReader &xml, int depth);

std::optional<QVariantMap> readDict(QXmlStreamReader &xml, int depth)
{
    if (depth > maximumDepth)
        return std::nullopt;
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return std::nullopt;
        const QString key = xml.readElementText();
        if (xml.hasError() || !xml.readNextStartElement())
            return std::nullopt;
        auto value = readValue(xml, depth);
        if (!value)
            return std::nullopt;
        map.insert(key, *value);
    }
    if (xml.hasError())
        return std::nullopt;
    return map;
}

// Reads the element the reader stands on, up to and including its end.
// `depth`: how many arrays and dictionaries hold it.
std::optional<QVariant> readValue(QXmlStreamReader &xml, int depth)
{
    const QStringView name = xml.name();
    if (name == QLatin1String("dict")) {
        auto map = readDict(xml, depth + 1);
        return map ? std::optional<QVariant>(*map) : std::nullopt;
    }
    if (name == QLatin1String("array")) {
        if (depth + 1 > maximumDepth)
            return std::nullopt;
        QVariantList list;
        while (xml.readNextStartElement()) {
            auto value = readValue(xml, depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        if (xml.hasError())
            return std::nullopt;
        return QVariant(list);
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        xml.skipCurrentElement();
        return QVariant(value);
    }
    const QString kind = name.toString();
    const QString text = xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    if (kind == QLatin1String("string"))
        return QVariant(text);
    if (kind == QLatin1String("integer")) {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
    }
    if (kind == QLatin1String("real")) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
    }
    if (kind == QLatin1String("date")) {
        const QDateTime value = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return value.isValid() ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
    }
    if (kind == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    return std::nullopt;
}

} // namespace

std::optional<QVariantMap> PropertyList::parseDictionary(const QByteArray &bytes)
{
    if (bytes.startsWith("bplist"))
        return std::nullopt;
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict"))
        return std::nullopt;
    auto map = readDict(xml, 1);
    if (!map)
        return std::nullopt;
    // Nothing but the closing plist element may follow.
    if (xml.readNextStartElement() || xml.hasError())
        return std::nullopt;
    return map;
}

std::optional<QVariantMap> PropertyList::readDictionary(const QString &path)
{
    const std::optional<QByteArray> bytes = PlainFile::read(path, maximumBytes);
    if (!bytes)
        return std::nullopt;
    return parseDictionary(*bytes);
}

} // namespace platform
