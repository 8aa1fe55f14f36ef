#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <initializer_list>
#include <optional>
#include <vector>

// The failure of decoding a record from JSON. Every record decoder throws
// this type and nothing else, so callers can tell "the answer did not read"
// apart from any other failure.
class DecodingError : public std::exception
{
public:
    enum class Kind {
        typeMismatch,  // a value of the wrong JSON type
        keyNotFound,   // a required key is missing
        valueNotFound, // a required key holds null
        dataCorrupted, // the value has the right type but cannot be used
    };

    DecodingError(Kind kind, const QString &key, const QString &description);

    Kind kind() const { return m_kind; }
    // The key (or key path, "owned_products[2].product_id") that failed.
    const QString &key() const { return m_key; }
    // One line naming the failing key and the problem; what the logs show.
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The same failure seen from an enclosing container: `prefix` is put
    // before the key ("products[3]" + "name" -> "products[3].name").
    DecodingError nested(const QString &prefix) const;

    static DecodingError typeMismatch(const QString &key, const QString &expected, const QJsonValue &found);
    static DecodingError keyNotFound(const QString &key);
    static DecodingError valueNotFound(const QString &key, const QString &expected);
    static DecodingError dataCorrupted(const QString &key, const QString &description);

private:
    Kind m_kind;
    QString m_key;
    QString m_description;
    QByteArray m_utf8;
};

// The shared reading rules of every record decoded from the backend.
//
// Lenient readers (`lenient*`) never throw: a missing key, a null or a value
// of the wrong type all read as absent. Strict readers (`required*`,
// `optional*`) throw DecodingError for a value of the wrong type; a required
// key also fails when it is missing or null. Everywhere a JSON null counts as
// absent. Integers must be whole numbers that fit in 64 bits; booleans must be
// JSON booleans (a 0 or 1 is not one); texts must be JSON strings.
//
// The overloads taking several keys try them in the given order of
// preference (camelCase and snake_case spellings of one field).
namespace JsonDecode {

using Keys = std::initializer_list<QString>;

// --- documents -------------------------------------------------------------

// Parses answer bytes; text that is not JSON (malformed, non-UTF-8, empty)
// throws dataCorrupted.
QJsonValue parse(const QByteArray &bytes);
// The value as an object, else typeMismatch under `context`.
QJsonObject requireObject(const QJsonValue &value, const QString &context = QString());
// The value as an array, else typeMismatch under `context`.
QJsonArray requireArray(const QJsonValue &value, const QString &context = QString());

// --- values ----------------------------------------------------------------

// Missing or null.
bool isAbsent(const QJsonObject &object, const QString &key);
// A short name of a value's JSON type for error texts ("a string", "null").
QString typeName(const QJsonValue &value);
// A JSON number holding a whole number that fits a signed 64-bit integer.
std::optional<qint64> integralValue(const QJsonValue &value);
// A JSON array whose every element is a string.
std::optional<QStringList> stringListValue(const QJsonValue &value);

// --- lenient ---------------------------------------------------------------

std::optional<QString> lenientString(const QJsonObject &object, const QString &key);
// The first key holding a string.
std::optional<QString> lenientString(const QJsonObject &object, Keys keys);
// The first key holding a string that is not blank after trimming white space
// and line breaks; the trimmed text.
std::optional<QString> lenientTrimmedText(const QJsonObject &object, Keys keys);
std::optional<qint64> lenientInteger(const QJsonObject &object, const QString &key);
std::optional<bool> lenientBool(const QJsonObject &object, const QString &key);
// The first key holding a boolean.
std::optional<bool> lenientBool(const QJsonObject &object, Keys keys);
std::optional<QStringList> lenientStringList(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> lenientObject(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> lenientArray(const QJsonObject &object, const QString &key);

// --- strict ----------------------------------------------------------------

QString requiredString(const QJsonObject &object, const QString &key);
qint64 requiredInteger(const QJsonObject &object, const QString &key);
bool requiredBool(const QJsonObject &object, const QString &key);
QJsonArray requiredArray(const QJsonObject &object, const QString &key);
QJsonObject requiredObject(const QJsonObject &object, const QString &key);

std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
// The first key that is present (not missing, not null) decides; a wrong
// type there fails, later keys are not read.
std::optional<QString> optionalString(const QJsonObject &object, Keys keys);
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &object, Keys keys);
std::optional<QStringList> optionalStringList(const QJsonObject &object, const QString &key);

// --- addresses -------------------------------------------------------------

// Parses an address the way the backend's texts are read: the whole text
// must form a valid URL; with `requireScheme` it must also be absolute.
std::optional<QUrl> parseURL(const QString &text, bool requireScheme = true);

// --- backend dates ---------------------------------------------------------

// ISO 8601 internet date-time ("2024-03-01T10:20:30.123Z",
// "2024-03-01T10:20:30+02:00"): tried first with fractional seconds, then
// without. Anything else (a date alone included) gives nothing.
std::optional<QDateTime> parseISO8601WithFractionalSeconds(const QString &text);
std::optional<QDateTime> parseISO8601(const QString &text);
std::optional<QDateTime> parseBackendDate(const QString &text);
// The backend date rule on a JSON value: a string that parses, else
// DecodingError ("Invalid date: " + text for a string that does not).
QDateTime backendDate(const QJsonValue &value, const QString &key);
// Optional strict date: missing or null gives nothing, anything else goes
// through the backend date rule.
std::optional<QDateTime> optionalBackendDate(const QJsonObject &object, const QString &key);

// A day "yyyy-MM-dd" read as midnight UTC; the whole text must match.
std::optional<QDateTime> parseDay(const QString &text);

// --- lists of rows ---------------------------------------------------------

// One element of a lenient list that did not decode.
struct RowFailure
{
    std::optional<QString> id; // the element's "id" text, when it had one
    QString failure;           // the decoding error's description
};

template <typename T>
struct Rows
{
    std::vector<T> kept;
    std::vector<RowFailure> failed;
};

// The element's "id" when it is an object holding a string there.
std::optional<QString> elementID(const QJsonValue &element);

// Decodes each element with `decode` (a callable QJsonValue -> T that throws
// DecodingError); an element that fails is recorded and skipped, never
// failing the list. Callers log the failures in their own words.
template <typename T, typename Decode>
Rows<T> decodeRows(const QJsonArray &array, Decode decode)
{
    Rows<T> rows;
    rows.kept.reserve(std::size_t(array.size()));
    for (const QJsonValue &element : array) {
        try {
            rows.kept.push_back(decode(element));
        } catch (const DecodingError &error) {
            rows.failed.push_back({elementID(element), error.description()});
        }
    }
    return rows;
}

// Decodes every element strictly: the first failing element fails the whole
// list, its error naming the element ("owned_products[2].product_id").
template <typename T, typename Decode>
std::vector<T> decodeAll(const QJsonArray &array, const QString &key, Decode decode)
{
    std::vector<T> values;
    values.reserve(std::size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            values.push_back(decode(array.at(i)));
        } catch (const DecodingError &error) {
            throw error.nested(QStringLiteral("%1[%2]").arg(key).arg(i));
        }
    }
    return values;
}

// Runs `decode` on a nested value and reports its failure under `key`.
template <typename Decode>
auto nested(const QString &key, Decode decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const DecodingError &error) {
        throw error.nested(key);
    }
}

} // namespace JsonDecode
