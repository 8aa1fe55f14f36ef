/*
 * Decides whether reduced motion is on: the environment variable, when present, decides alone;
 * otherwise the stored user default is read, a Boolean used as it is and anything else parsed as
 * text.
 */
#include "platform/ReducedMotion.h"

#include <QVariant>

#include "platform/Environment.h"
#include "platform/UserDefaults.h"

namespace platform {

namespace {

bool readsAsOn(const QString &text)
{
    // Trimmed and lowercased first, so " On " and "TRUE" both count; any other word, empty
    // included, is off.
    const QString word = text.trimmed().toLower();
    return word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("yes")
           || word == QLatin1String("on");
}

} // namespace

QString ReducedMotion::environmentVariable()
{
    return QStringLiteral("HUB_REDUCE_MOTION");
}

QString ReducedMotion::defaultsKey()
{
    return QStringLiteral("com.kimbet.hub.reduceMotion");
}

bool ReducedMotion::isOn()
{
    if (Environment::contains(environmentVariable()))
        return readsAsOn(Environment::value(environmentVariable()));
    const QVariant stored = UserDefaults::value(defaultsKey());
    if (!stored.isValid())
        return false;
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    return readsAsOn(stored.toString());
}

} // namespace platform
