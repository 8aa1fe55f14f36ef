#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The process environment and arguments.
class Environment final
{
public:
    Environment() = delete;

    static QString value(const QString &name);
    static bool contains(const QString &name);
    static QStringList arguments();
};

} // namespace platform
