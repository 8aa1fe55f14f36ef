#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRandomGenerator>

#include <iterator>
#include <limits>

namespace hubtest {

// Values of every JSON type that decoders must survive: nulls, wrong types,
// numbers at and beyond the 64-bit edges, fractions, odd texts.
inline QList<QJsonValue> junkValues()
{
    return {
        QJsonValue(QJsonValue::Null),
        QJsonValue(true),
        QJsonValue(false),
        QJsonValue(0),
        QJsonValue(-1),
        QJsonValue(58.5),
        QJsonValue(1e300),
        QJsonValue(-1e300),
        QJsonValue(9.3e18),
        QJsonValue(qint64(std::numeric_limits<qint64>::max())),
        QJsonValue(qint64(std::numeric_limits<qint64>::min())),
        QJsonValue(QString()),
        QJsonValue(QStringLiteral("   \n\t ")),
        QJsonValue(QStringLiteral("not a url ::: %%")),
        QJsonValue(QString(QChar(0xD800))), // a lone surrogate
        QJsonValue(QString::fromUtf8("\xF0\x9F\x8E\xB9 2024-13-45T99:99:99Z")),
        QJsonValue(QString(100'000, u'x')),
        QJsonValue(QJsonArray()),
        QJsonValue(QJsonArray{1, QStringLiteral("a"), QJsonValue::Null, QJsonObject()}),
        QJsonValue(QJsonObject()),
        QJsonValue(QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("mac"), QStringLiteral("x")}}),
    };
}

// Answer bytes that are not the JSON a decoder expects.
inline QList<QByteArray> junkDocuments()
{
    return {
        QByteArray(),
        QByteArray("null"),
        QByteArray("42"),
        QByteArray("\"text\""),
        QByteArray("[]"),
        QByteArray("{}"),
        QByteArray("{\"a\":"),
        QByteArray("\xff\xfe\x00\x01", 4),
        QByteArray("{\"id\": \"\xc3\x28\"}"), // invalid UTF-8 inside a string
        QByteArray("{\"n\": 1e99999}"),
        QByteArray("<html>502 Bad Gateway</html>"),
        QByteArray(10'000, '['),
    };
}

// Every way of replacing one key of `valid` with a junk value or dropping it.
inline QList<QJsonObject> mutations(const QJsonObject &valid)
{
    QList<QJsonObject> out;
    const QList<QJsonValue> junk = junkValues();
    for (auto it = valid.begin(); it != valid.end(); ++it) {
        QJsonObject dropped = valid;
        dropped.remove(it.key());
        out.append(dropped);
        for (const QJsonValue &value : junk) {
            QJsonObject changed = valid;
            changed.insert(it.key(), value);
            out.append(changed);
        }
    }
    return out;
}

// A random JSON value of bounded depth, reproducible from `seed`.
inline QJsonValue randomValue(QRandomGenerator &random, int depth = 3)
{
    const QList<QJsonValue> junk = junkValues();
    const int pick = int(random.bounded(depth > 0 ? 4 : 2));
    if (pick == 0 || pick == 1)
        return junk.at(int(random.bounded(qsizetype(junk.size()))));
    if (pick == 2) {
        QJsonArray array;
        for (int i = int(random.bounded(4)); i > 0; --i)
            array.append(randomValue(random, depth - 1));
        return array;
    }
    static const char *const keys[] = {"id", "name", "title", "file", "previewURL", "samples", "packs",
                                       "products", "ok", "data", "version", "latest_version", "product"};
    QJsonObject object;
    for (int i = int(random.bounded(6)); i > 0; --i)
        object.insert(QLatin1String(keys[random.bounded(int(std::size(keys)))]), randomValue(random, depth - 1));
    return object;
}

} // namespace hubtest
