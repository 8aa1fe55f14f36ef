#pragma once

#include <optional>

#include <QString>
#include <QUrl>

// The backend addresses, looked up key by key in the information list, the
// user defaults, the environment, then a built-in fallback.
struct AppConfiguration
{
    QUrl apiBaseURL;
    QUrl productsManifestURL;
    QUrl subscribeURL;
    QUrl googleStartURL;
    QUrl blogFeedURL;

    // Built once per process on first use; never changes afterwards.
    static const AppConfiguration &production();
    // Builds the addresses from the sources as they are now.
    static AppConfiguration resolve();

    // The lookup itself; sources are read anew on every call.
    static QString string(const QString &key, const QString &fallback);
    // A web address (http or https) or nothing. The fallback is used only when
    // no source holds a value at all.
    static std::optional<QUrl> optionalURL(const QString &key, const QString &fallback);
    // "Info.plist", "UserDefaults", "env" or "fallback".
    static QString resolutionSource(const QString &key);

    // The built-in origins of the maker's services.
    static QString fallbackAPIOrigin();
    static QString fallbackWebOrigin();
    // The maker's web address as the interface names it ("AVAILABLE ON …"):
    // "KIMBET_WEB_ADDRESS", else the web origin's host.
    static QString makerWebAddress();
    // The support e-mail address every screen shows: "KIMBET_SUPPORT_EMAIL",
    // else the built-in one.
    static QString supportEmail();
};

// Trimmed string values of the information list (version and build).
class HubBootStamp final
{
public:
    HubBootStamp() = delete;
    static std::optional<QString> string(const QString &key);
};
