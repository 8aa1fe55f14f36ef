#include "core/ReleaseNote.h"

#include <QHash>
#include <QUuid>

#include "core/JsonDecode.h"

QString ReleaseNote::newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

ReleaseNote ReleaseNote::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecode::requireObject(value);
    ReleaseNote note;
    note.id = JsonDecode::optionalString(object, QStringLiteral("id")).value_or(QString());
    if (JsonDecode::isAbsent(object, QStringLiteral("id")))
        note.id = newID();
    note.version = JsonDecode::requiredString(object, QStringLiteral("version"));
    note.date = JsonDecode::optionalString(object, QStringLiteral("date")).value_or(QString());
    note.notes = JsonDecode::optionalStringList(object, QStringLiteral("notes")).value_or(QStringList());
    return note;
}

size_t qHash(const ReleaseNote &note, size_t seed) noexcept
{
    return qHashMulti(seed, note.id, note.version, note.date, note.notes);
}
