/*
 * Holds the shared JSON reading rules for backend records and the DecodingError they throw.
 * Lenient readers fold every problem into an empty optional. Strict readers go through
 * requiredValue or presentValue and throw a DecodingError whose kind and key say what failed.
 * DecodingError::nested rewrites a failure's key and text into a dotted path as it passes up
 * through enclosing containers. The date parsers share one anchored pattern, and the fraction flag
 * decides which of the two forms a call accepts.
 */
#include "core/JsonDecode.h"

#include <cmath>
#include <limits>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

// The UTF-8 copy is made once here so what() can return a pointer that stays valid for the error's
// lifetime.
DecodingError::DecodingError(Kind kind, const QString &key, const QString &description)
    : m_kind(kind)
    , m_key(key)
    , m_description(description)
    , m_utf8(description.toUtf8())
{
}

// A key starting with "[" is joined directly and any other key takes a dot. For example, prefix
// "owned_products" with key "[2].product_id" gives "owned_products[2].product_id". Applied again
// with prefix "catalog", that becomes "catalog.owned_products[2].product_id". When the key is
// empty, the path is the prefix alone.
DecodingError DecodingError::nested(const QString &prefix) const
{
    if (prefix.isEmpty())
        return *this;
    QString path = prefix;
    if (!m_key.isEmpty())
        path += m_key.startsWith(u'[') ? m_key : QStringLiteral(".") + m_key;
    // Every quoted copy of the old key in the text is replaced. An error with no key has nothing
    // to replace, so it gets "path: " put in front instead.
    QString description = m_description;
    // The description names the key; name the whole path instead.
    if (!m_key.isEmpty())
        description.replace(QStringLiteral("\"%1\"").arg(m_key), QStringLiteral("\"%1\"").arg(path));
    else
        description = QStringLiteral("%1: %2").arg(path, m_description);
    return DecodingError(m_kind, path, description);
}

DecodingError DecodingError::typeMismatch(const QString &key, const QString &expected, const QJsonValue &found)
{
    // An empty key, such as a top-level requireObject failure, gives "Expected an object under the
    // value but found an array".
    const QString where = key.isEmpty() ? QStringLiteral("the value") : QStringLiteral("key \"%1\"").arg(key);
    return DecodingError(Kind::typeMismatch, key,
                         QStringLiteral("Expected %1 under %2 but found %3").arg(expected, where, JsonDecode::typeName(found)));
}

DecodingError DecodingError::keyNotFound(const QString &key)
{
    return DecodingError(Kind::keyNotFound, key, QStringLiteral("No value for required key \"%1\"").arg(key));
}

DecodingError DecodingError::valueNotFound(const QString &key, const QString &expected)
{
    return DecodingError(Kind::valueNotFound, key,
                         QStringLiteral("Expected %1 under key \"%2\" but found null").arg(expected, key));
}

DecodingError DecodingError::dataCorrupted(const QString &key, const QString &description)
{
    return DecodingError(Kind::dataCorrupted, key, description);
}

namespace JsonDecode {

namespace {

// These phrases go into error texts; kString, kBool, kArray and kObject match the words typeName
// uses.
const QString kString = QStringLiteral("a string");
const QString kInteger = QStringLiteral("a whole number");
const QString kBool = QStringLiteral("a boolean");
const QString kArray = QStringLiteral("an array");
const QString kObject = QStringLiteral("an object");
const QString kStringList = QStringLiteral("an array of strings");

// A present key's value, or throws for a missing or null one.
QJsonValue requiredValue(const QJsonObject &object, const QString &key, const QString &expected)
{
    // Missing is checked before null so the two cases give different kinds: keyNotFound versus
    // valueNotFound.
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isUndefined())
        throw DecodingError::keyNotFound(key);
    if (it->isNull())
        throw DecodingError::valueNotFound(key, expected);
    return *it;
}

// A present key's value; nothing for missing or null.
std::optional<QJsonValue> presentValue(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

// A number that is not whole or does not fit, such as 1.5, is reported as dataCorrupted and
// printed with up to 17 significant digits. Any other type is a typeMismatch.
qint64 integerOrThrow(const QJsonValue &value, const QString &key)
{
    if (const auto n = integralValue(value))
        return *n;
    if (value.isDouble())
        throw DecodingError::dataCorrupted(
            key, QStringLiteral("Number %1 under key \"%2\" is not a whole number that fits in 64 bits")
                     .arg(value.toDouble(), 0, 'g', 17)
                     .arg(key));
    throw DecodingError::typeMismatch(key, kInteger, value);
}

// A bad element is reported under an indexed key: in "tags": ["a", 3], the element at index 1
// fails as key "tags[1]". An empty array gives an empty list.
QStringList stringListOrThrow(const QJsonValue &value, const QString &key)
{
    if (!value.isArray())
        throw DecodingError::typeMismatch(key, kStringList, value);
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isString())
            throw DecodingError::typeMismatch(QStringLiteral("%1[%2]").arg(key).arg(i), kString, array.at(i));
        list.append(array.at(i).toString());
    }
    return list;
}

} // namespace

// Empty or malformed bytes fail here, and the message carries Qt's error text and byte offset.
QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError::dataCorrupted(
            QString(), QStringLiteral("The data is not valid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    // Only objects and arrays are returned, so every caller starts from one of these two
    // containers.
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    // Qt reads only objects and arrays at the top level.
    throw DecodingError::dataCorrupted(QString(), QStringLiteral("The data is not valid JSON"));
}

QJsonObject requireObject(const QJsonValue &value, const QString &context)
{
    if (!value.isObject())
        throw DecodingError::typeMismatch(context, kObject, value);
    return value.toObject();
}

QJsonArray requireArray(const QJsonValue &value, const QString &context)
{
    if (!value.isArray())
        throw DecodingError::typeMismatch(context, kArray, value);
    return value.toArray();
}

// Because null counts as absent, {"k": null} and {} answer the same.
bool isAbsent(const QJsonObject &object, const QString &key)
{
    return !presentValue(object, key).has_value();
}

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // Undefined falls through to "nothing", which is the value object lookups give for a missing
    // key.
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// A JSON number that is not whole or not in range yields nothing, as does any value of another
// type.
std::optional<qint64> integralValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps whole numbers that fit 64 bits exactly; toInteger refuses
    // fractions and out-of-range values by returning the default.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    // toInteger hands back the sentinel both on refusal and when the number really is the minimum
    // 64-bit value. The double is checked for that one value so it is not lost. For example, 2.5
    // gives the sentinel here, fails the equality and reads as absent.
    const qint64 n = value.toInteger(sentinel);
    if (n != sentinel)
        return n;
    const double d = value.toDouble();
    if (std::isfinite(d) && d == -9223372036854775808.0)
        return sentinel;
    return std::nullopt;
}

// One non-string element refuses the whole array, and an empty array gives an empty list.
std::optional<QStringList> stringListValue(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

// value() on a missing key gives an undefined value, which is not a string, so missing, null and
// wrong type all read as absent. An empty string is kept.
std::optional<QString> lenientString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> lenientString(const QJsonObject &object, Keys keys)
{
    for (const QString &key : keys) {
        if (auto text = lenientString(object, key))
            return text;
    }
    return std::nullopt;
}

// Unlike lenientString, a blank string does not stop the search. With keys {"displayName",
// "display_name"} and values "  " and "x", the result is "x".
std::optional<QString> lenientTrimmedText(const QJsonObject &object, Keys keys)
{
    for (const QString &key : keys) {
        if (const auto text = lenientString(object, key)) {
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return std::nullopt;
}

// The lenient readers below follow the same pattern: value() then a type test, so any mismatch
// reads as absent and nothing throws.
std::optional<qint64> lenientInteger(const QJsonObject &object, const QString &key)
{
    return integralValue(object.value(key));
}

std::optional<bool> lenientBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<bool> lenientBool(const QJsonObject &object, Keys keys)
{
    for (const QString &key : keys) {
        if (const auto flag = lenientBool(object, key))
            return flag;
    }
    return std::nullopt;
}

std::optional<QStringList> lenientStringList(const QJsonObject &object, const QString &key)
{
    return stringListValue(object.value(key));
}

std::optional<QJsonObject> lenientObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<QJsonArray> lenientArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

// requireScheme is passed through, so a caller can accept a relative address here.
std::optional<QUrl> lenientURL(const QJsonObject &object, const QString &key, bool requireScheme)
{
    const auto text = lenientString(object, key);
    if (!text)
        return std::nullopt;
    return parseURL(*text, requireScheme);
}

// requiredValue runs first so that missing and null get their own kinds before the type test.
QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requiredValue(object, key, kString);
    if (!value.isString())
        throw DecodingError::typeMismatch(key, kString, value);
    return value.toString();
}

qint64 requiredInteger(const QJsonObject &object, const QString &key)
{
    return integerOrThrow(requiredValue(object, key, kInteger), key);
}

bool requiredBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requiredValue(object, key, kBool);
    if (!value.isBool())
        throw DecodingError::typeMismatch(key, kBool, value);
    return value.toBool();
}

QJsonArray requiredArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requiredValue(object, key, kArray);
    if (!value.isArray())
        throw DecodingError::typeMismatch(key, kArray, value);
    return value.toArray();
}

QJsonObject requiredObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requiredValue(object, key, kObject);
    if (!value.isObject())
        throw DecodingError::typeMismatch(key, kObject, value);
    return value.toObject();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const auto value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw DecodingError::typeMismatch(key, kString, *value);
    return value->toString();
}

// With keys {"a", "b"} and {"a": null, "b": 5}, "a" is skipped as absent and "b" decides, so the
// call throws a typeMismatch under "b".
std::optional<QString> optionalString(const QJsonObject &object, Keys keys)
{
    for (const QString &key : keys) {
        if (!isAbsent(object, key))
            return optionalString(object, key);
    }
    return std::nullopt;
}

// A present value that is not whole is not skipped: integerOrThrow makes it fail the record.
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const auto value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    return integerOrThrow(*value, key);
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    const auto value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        throw DecodingError::typeMismatch(key, kBool, *value);
    return value->toBool();
}

std::optional<bool> optionalBool(const QJsonObject &object, Keys keys)
{
    for (const QString &key : keys) {
        if (!isAbsent(object, key))
            return optionalBool(object, key);
    }
    return std::nullopt;
}

std::optional<QStringList> optionalStringList(const QJsonObject &object, const QString &key)
{
    const auto value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    return stringListOrThrow(*value, key);
}

// The empty text is refused before QUrl sees it, so it gives nothing even when requireScheme is
// false. With the default flag, a scheme-less text such as "host/path" also gives nothing.
std::optional<QUrl> parseURL(const QString &text, bool requireScheme)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (requireScheme && url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

namespace {

// Internet date-time: full date, "T", time with colons, optional fraction,
// and a zone of "Z" or a signed hours:minutes offset. Anchored with \z:
// "$" would also accept a text that ends in a line break.
const QRegularExpression &internetDateTimePattern()
{
    // Eight capture groups: 1 to 6 are date and time fields, 7 is the optional fraction digits and
    // 8 is the zone. The pattern is built once and shared by every call.
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?(Z|[+-][0-9]{2}:[0-9]{2})\\z"));
    return pattern;
}

std::optional<QDateTime> parseInternetDateTime(const QString &text, bool withFraction)
{
    const QRegularExpressionMatch match = internetDateTimePattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString fraction = match.captured(7);
    // Each call accepts exactly one form. With withFraction true, a text without a fraction is
    // refused; with false, a text with one is refused. parseBackendDate relies on this by trying
    // both calls in turn.
    if (withFraction == fraction.isEmpty())
        return std::nullopt;

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Only milliseconds are kept, truncated, not rounded: ".5" pads to "500", giving 500 ms, and
    // ".123456" becomes 123.
    const int msec = withFraction ? fraction.left(3).leftJustified(3, u'0').toInt() : 0;
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msec);
    // The pattern only fixes the digit counts, so impossible values such as 2023-02-30 or hour 24
    // are caught here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    // "+02:00" gives hours from characters 1–2 and minutes from 4–5, which is 7200 seconds. A "-"
    // sign makes the offset negative.
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    // The fields are the zone's local time. Subtracting the offset turns them into UTC, so
    // 10:20:30+02:00 becomes 08:20:30Z.
    QDateTime result(date, time, Qt::UTC);
    result = result.addSecs(-offsetSeconds);
    // Checked again because the offset can move a date at the edge of QDateTime's range out of it.
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace

std::optional<QDateTime> parseISO8601WithFractionalSeconds(const QString &text)
{
    return parseInternetDateTime(text, true);
}

std::optional<QDateTime> parseISO8601(const QString &text)
{
    return parseInternetDateTime(text, false);
}

// The fractional form is tried first. Each call refuses the other form, so at most one of them can
// match a given text.
std::optional<QDateTime> parseBackendDate(const QString &text)
{
    if (auto date = parseISO8601WithFractionalSeconds(text))
        return date;
    return parseISO8601(text);
}

QDateTime backendDate(const QJsonValue &value, const QString &key)
{
    if (!value.isString())
        throw DecodingError::typeMismatch(key, QStringLiteral("a date string"), value);
    const QString text = value.toString();
    if (auto date = parseBackendDate(text))
        return *date;
    // The whole offending text goes into the message, after "Invalid date: ".
    throw DecodingError::dataCorrupted(key, QStringLiteral("Invalid date: ") + text);
}

std::optional<QDateTime> optionalBackendDate(const QJsonObject &object, const QString &key)
{
    const auto value = presentValue(object, key);
    if (!value)
        return std::nullopt;
    return backendDate(*value, key);
}

// Same anchoring as the date-time pattern, so "2024-03-01T00:00:00Z" and "2024-03-01\n" are both
// refused; an impossible day such as 2024-02-30 fails the validity check.
std::optional<QDateTime> parseDay(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

// decodeRows uses this to label a failed element. A non-object, or an "id" that is not a string,
// leaves the label absent.
std::optional<QString> elementID(const QJsonValue &element)
{
    if (!element.isObject())
        return std::nullopt;
    return lenientString(element.toObject(), QStringLiteral("id"));
}

} // namespace JsonDecode
