#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

// The account's plan. Every key is optional, but a value of the wrong type
// under any of them fails the whole record.
struct Subscription
{
    bool allAccess = false;
    QString status = QStringLiteral("none");
    std::optional<QString> plan;
    std::optional<QDateTime> currentPeriodEnd;
    bool renewing = false;

    static Subscription fromJson(const QJsonValue &value);

    bool operator==(const Subscription &) const = default;
};

size_t qHash(const Subscription &subscription, size_t seed = 0) noexcept;
