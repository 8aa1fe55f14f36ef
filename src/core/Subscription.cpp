#include "core/Subscription.h"

#include <QHash>

#include "core/JsonDecode.h"

Subscription Subscription::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject object = requireObject(value);
    Subscription subscription;
    subscription.allAccess = optionalBool(object, QStringLiteral("all_access")).value_or(false);
    subscription.status = optionalString(object, QStringLiteral("status")).value_or(QStringLiteral("none"));
    subscription.plan = optionalString(object, QStringLiteral("plan"));
    subscription.currentPeriodEnd = optionalBackendDate(object, QStringLiteral("current_period_end"));
    subscription.renewing = optionalBool(object, QStringLiteral("renewing")).value_or(false);
    return subscription;
}

size_t qHash(const Subscription &subscription, size_t seed) noexcept
{
    return qHashMulti(seed, subscription.allAccess, subscription.status, subscription.plan.value_or(QString()),
                      subscription.renewing);
}
