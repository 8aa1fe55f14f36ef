#pragma once

#include <QString>
#include <QVariant>

namespace platform {

// The user defaults: one QSettings store (organisation "Kimbet", application
// "Kimbet Hub"), under the configuration folder of the current HOME.
class UserDefaults final
{
public:
    UserDefaults() = delete;

    static QVariant value(const QString &key, const QVariant &fallback = {});
    // The stored value as text (a number reads as its decimal text); empty
    // when the key is absent or holds something that is not a scalar.
    static QString string(const QString &key);
    static bool contains(const QString &key);
    static void setValue(const QString &key, const QVariant &value);
    static void remove(const QString &key);
    static void sync();
};

} // namespace platform
