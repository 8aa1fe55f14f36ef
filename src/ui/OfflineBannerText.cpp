#include "ui/OfflineBannerText.h"

std::optional<QString> offlineBannerText(const std::optional<QString> &errorMessage, bool isNetworkOnline,
                                         bool isUsingDemoData)
{
    if (!errorMessage)
        return std::nullopt;
    if (isNetworkOnline)
        return errorMessage;
    return QStringLiteral("OFFLINE \u00B7 SHOWING ") + (isUsingDemoData ? QStringLiteral("DEMO") : QStringLiteral("CACHED"))
           + QStringLiteral(" DATA");
}
