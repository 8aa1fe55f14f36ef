/*
 * Checks a backend-given address before it is opened: valid, with a host, no user part, and either
 * https or http to a loopback host.
 */
#include "core/LegalAddress.h"

#include <QHostAddress>

bool isSafeLegalAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    // A host name other than localhost is not an IP literal and so is never loopback.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}
