#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace platform {

// The application's information list: version, build and identifier, written
// by the build into resources/Info.json and compiled into the binary.
class InfoList final
{
public:
    InfoList() = delete;

    static QJsonValue value(const QString &key);
    static QJsonObject all();
    // The folder or file the application runs from ("the bundle path").
    static QString bundlePath();

    // Tests replace the compiled list with their own values.
    static void setOverride(const QJsonObject &values);
    static void clearOverride();
};

} // namespace platform
