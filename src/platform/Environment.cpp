/*
 * Reads environment variables by name and the application's command-line arguments.
 */
#include "platform/Environment.h"

#include <QCoreApplication>

namespace platform {

QString Environment::value(const QString &name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

bool Environment::contains(const QString &name)
{
    return qEnvironmentVariableIsSet(name.toLocal8Bit().constData());
}

QStringList Environment::arguments()
{
    // With no application object yet, the result is an empty list.
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

} // namespace platform
