#include "platform/UserDefaults.h"

#include <QSettings>

#include "platform/Paths.h"

namespace platform {

namespace {

// Resolved per call from the current configuration folder, so a test that
// moves HOME also moves the defaults.
QString settingsFile()
{
    return Paths::config() + QStringLiteral("/Kimbet/Kimbet Hub.conf");
}

} // namespace

QVariant UserDefaults::value(const QString &key, const QVariant &fallback)
{
    return QSettings(settingsFile(), QSettings::IniFormat).value(key, fallback);
}

QString UserDefaults::string(const QString &key)
{
    const QVariant stored = QSettings(settingsFile(), QSettings::IniFormat).value(key);
    switch (stored.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return stored.toString();
    default:
        return {};
    }
}

bool UserDefaults::contains(const QString &key)
{
    return QSettings(settingsFile(), QSettings::IniFormat).contains(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    QSettings s(settingsFile(), QSettings::IniFormat);
    s.setValue(key, value);
    s.sync();
}

void UserDefaults::remove(const QString &key)
{
    QSettings s(settingsFile(), QSettings::IniFormat);
    s.remove(key);
    s.sync();
}

void UserDefaults::sync()
{
    QSettings(settingsFile(), QSettings::IniFormat).sync();
}

} // namespace platform
