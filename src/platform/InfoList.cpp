/*
 * Serves the application's information list, parsed once from a JSON resource, unless tests set an
 * override, which replaces it until cleared. A mutex guards the override, and all() returns a copy
 * that callers read outside the lock.
 */
#include "platform/InfoList.h"

#include <optional>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

namespace platform {

namespace {

QMutex lock;
std::optional<QJsonObject> overrideValues;

const QJsonObject &compiled()
{
    static const QJsonObject values = [] {
        QFile file(QStringLiteral(":/Info.json"));
        // A missing resource gives an empty list, and so does unparsable JSON.
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return values;
}

} // namespace

QJsonObject InfoList::all()
{
    QMutexLocker locker(&lock);
    return overrideValues ? *overrideValues : compiled();
}

QJsonValue InfoList::value(const QString &key)
{
    return all().value(key);
}

QString InfoList::bundlePath()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

void InfoList::setOverride(const QJsonObject &values)
{
    QMutexLocker locker(&lock);
    overrideValues = values;
}

void InfoList::clearOverride()
{
    QMutexLocker locker(&lock);
    overrideValues.reset();
}

} // namespace platform
