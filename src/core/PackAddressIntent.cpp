/*
 * Maps pack address intents to their query words and back. It also builds the address to request
 * by resolving an endpoint against a base and replacing every "intent" query item with one for the
 * given intent.
 */
#include "core/PackAddressIntent.h"

#include <QUrlQuery>

QString PackAddressIntents::toString(PackAddressIntent intent)
{
    switch (intent) {
    case PackAddressIntent::download:
        return QStringLiteral("download");
    case PackAddressIntent::preview:
        return QStringLiteral("preview");
    }
    return QString();
}

std::optional<PackAddressIntent> PackAddressIntents::fromString(const QString &text)
{
    if (text == QLatin1String("download"))
        return PackAddressIntent::download;
    if (text == QLatin1String("preview"))
        return PackAddressIntent::preview;
    return std::nullopt;
}

std::optional<QUrl> PackAddressIntents::applied(PackAddressIntent intent, const QString &endpoint, const QUrl &base)
{
    const QUrl reference(endpoint, QUrl::StrictMode);
    // A malformed or blank endpoint gives no address.
    if (!reference.isValid() || endpoint.trimmed().isEmpty())
        return std::nullopt;
    // An absolute endpoint is kept as it is; a relative one is resolved against base, and the
    // result must come out absolute.
    QUrl address = reference.isRelative() ? base.resolved(reference) : reference;
    if (!address.isValid() || address.isRelative())
        return std::nullopt;

    // Items are kept in their encoded form so nothing in them is re-read
    // ("+" stays "+", "%2B" stays "%2B").
    QStringList kept;
    const QString query = address.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        for (const QString &item : query.split(QLatin1Char('&'))) {
            const QString name = item.section(QLatin1Char('='), 0, 0);
            // Names are compared decoded, so "int%65nt" is dropped too: "a=1&intent=x&b=2" keeps
            // "a=1&b=2" and then gains "intent=download".
            if (QUrl::fromPercentEncoding(name.toUtf8()) == QLatin1String("intent"))
                continue;
            kept.append(item);
        }
    }
    kept.append(QStringLiteral("intent=") + toString(intent));
    // Strict mode refuses a query the kept items make invalid; the check below then gives no
    // address.
    address.setQuery(kept.join(QLatin1Char('&')), QUrl::StrictMode);
    if (!address.isValid())
        return std::nullopt;
    return address;
}
