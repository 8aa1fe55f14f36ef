/*
 * Reads configuration strings and backend addresses by checking each key in turn in the
 * information list, the user defaults and the environment, and otherwise using a built-in
 * fallback. lookup() records which source answered. string() returns that source's value, and
 * resolutionSource() names the source. resolve() builds all five addresses through
 * addressOrFallback(), and production() keeps one resolved set. optionalURL() adds trimming and a
 * web-scheme check on top of string().
 */
#include "core/AppConfiguration.h"

#include "platform/Environment.h"
#include "platform/InfoList.h"
#include "platform/UserDefaults.h"

namespace {

enum class Source { InfoList, UserDefaults, Environment, Fallback };

struct Lookup
{
    Source source = Source::Fallback;
    QString value;
};

// The first source with a non-empty value wins. An information-list entry counts only when it is a
// string, so a number there falls through to the user defaults. If every source is empty, the
// default Lookup is returned: source Fallback with an empty value.
Lookup lookup(const QString &key)
{
    const QJsonValue listed = platform::InfoList::value(key);
    if (listed.isString() && !listed.toString().isEmpty())
        return {Source::InfoList, listed.toString()};
    const QString stored = platform::UserDefaults::string(key);
    if (!stored.isEmpty())
        return {Source::UserDefaults, stored};
    const QString environment = platform::Environment::value(key);
    if (!environment.isEmpty())
        return {Source::Environment, environment};
    return {};
}

// An address as a strict parser reads it; an empty or malformed text is none.
std::optional<QUrl> parseAddress(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// A configured value that QUrl rejects in strict mode does not fail resolution; the fallback
// address is used instead. The fallback itself is parsed leniently and not checked.
QUrl addressOrFallback(const QString &key, const QString &fallback)
{
    if (auto url = parseAddress(AppConfiguration::string(key, fallback)))
        return *url;
    return QUrl(fallback);
}

// Tabs and Unicode space separators, including the no-break space, count as blanks. Newlines and
// carriage returns do not, so they are not trimmed.
bool isBlankOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString AppConfiguration::fallbackAPIOrigin() { return QStringLiteral("https://hub.kimbetdsp.com"); }
QString AppConfiguration::fallbackWebOrigin() { return QStringLiteral("https://kimbetdsp.com"); }

QString AppConfiguration::makerWebAddress()
{
    // The fallback here is only the host of the web origin, with no scheme or path.
    return string(QStringLiteral("KIMBET_WEB_ADDRESS"), QUrl(fallbackWebOrigin()).host());
}

QString AppConfiguration::supportEmail()
{
    return string(QStringLiteral("KIMBET_SUPPORT_EMAIL"), QStringLiteral("support@kimbetdsp.com"));
}

AppConfiguration AppConfiguration::resolve()
{
    const QString api = fallbackAPIOrigin();
    const QString web = fallbackWebOrigin();
    AppConfiguration c;
    // Each fallback is an origin plus a fixed path. For example, productsManifestURL falls back to
    // the API origin followed by "/api/productsManifest".
    c.apiBaseURL = addressOrFallback(QStringLiteral("API_BASE_URL"), api);
    c.productsManifestURL = addressOrFallback(QStringLiteral("PRODUCTS_MANIFEST_URL"), api + QStringLiteral("/api/productsManifest"));
    c.subscribeURL = addressOrFallback(QStringLiteral("KIMBET_SUBSCRIBE_URL"), web + QStringLiteral("/account"));
    c.googleStartURL = addressOrFallback(QStringLiteral("GOOGLE_START_URL"), api + QStringLiteral("/api/googleStart"));
    c.blogFeedURL = addressOrFallback(QStringLiteral("BLOG_FEED_URL"), web + QStringLiteral("/api/hub-feed.json"));
    return c;
}

const AppConfiguration &AppConfiguration::production()
{
    // Function-local statics are initialised once, thread-safely.
    static const AppConfiguration value = resolve();
    return value;
}

// Sources are read anew on every call. A key that is empty or absent everywhere yields `fallback`,
// even when `fallback` is itself empty.
QString AppConfiguration::string(const QString &key, const QString &fallback)
{
    const Lookup found = lookup(key);
    return found.source == Source::Fallback ? fallback : found.value;
}

std::optional<QUrl> AppConfiguration::optionalURL(const QString &key, const QString &fallback)
{
    QString text = string(key, fallback);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankOrTab(text.at(start)))
        ++start;
    while (end > start && isBlankOrTab(text.at(end - 1)))
        --end;
    text = text.mid(start, end - start);
    if (text.isEmpty())
        return std::nullopt;
    auto url = parseAddress(text);
    if (!url)
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    return url;
}

QString AppConfiguration::resolutionSource(const QString &key)
{
    // Every source has its own case. The return after the switch covers Fallback.
    switch (lookup(key).source) {
    case Source::InfoList:
        return QStringLiteral("Info.plist");
    case Source::UserDefaults:
        return QStringLiteral("UserDefaults");
    case Source::Environment:
        return QStringLiteral("env");
    case Source::Fallback:
        break;
    }
    return QStringLiteral("fallback");
}

// Only the information list is read here. A non-string value, or one that is empty after trimming
// whitespace, gives none.
std::optional<QString> HubBootStamp::string(const QString &key)
{
    const QJsonValue value = platform::InfoList::value(key);
    if (!value.isString())
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}
