#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

#include "core/JsonDecode.h"

// The two shared parsers of the backend date rule (ISO 8601 internet
// date-time with and without fractional seconds). Records read backend dates
// through JsonDecode::backendDate, which tries them in this order.
namespace DateFormatters {

inline std::optional<QDateTime> iso8601WithFractionalSeconds(const QString &text)
{
    return JsonDecode::parseISO8601WithFractionalSeconds(text);
}

inline std::optional<QDateTime> iso8601(const QString &text)
{
    return JsonDecode::parseISO8601(text);
}

} // namespace DateFormatters

// The wrapper of every backend answer: {"ok": Bool, "data": T?, "reason": text?}.
// Whether an envelope counts as a success is for its readers to decide.
template <typename T>
struct APIEnvelope
{
    bool ok = false;
    std::optional<T> data;
    std::optional<QString> reason;

    // `decodeData` turns the "data" value into a T and throws DecodingError
    // when it cannot; a present "data" that fails fails the whole envelope,
    // whatever "ok" says. Other keys are ignored.
    template <typename Decode>
    static APIEnvelope fromJson(const QJsonValue &value, Decode decodeData)
    {
        const QJsonObject object = JsonDecode::requireObject(value);
        APIEnvelope envelope;
        envelope.ok = JsonDecode::requiredBool(object, QStringLiteral("ok"));
        if (!JsonDecode::isAbsent(object, QStringLiteral("data"))) {
            envelope.data = JsonDecode::nested(QStringLiteral("data"),
                                               [&] { return T(decodeData(object.value(QStringLiteral("data")))); });
        }
        envelope.reason = JsonDecode::optionalString(object, QStringLiteral("reason"));
        return envelope;
    }

    // Decodes the payload with T::fromJson(const QJsonValue &).
    static APIEnvelope fromJson(const QJsonValue &value)
    {
        return fromJson(value, [](const QJsonValue &data) { return T::fromJson(data); });
    }

    template <typename Decode>
    static APIEnvelope fromBytes(const QByteArray &bytes, Decode decodeData)
    {
        return fromJson(JsonDecode::parse(bytes), decodeData);
    }

    static APIEnvelope fromBytes(const QByteArray &bytes) { return fromJson(JsonDecode::parse(bytes)); }
};
