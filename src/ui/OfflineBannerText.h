#pragma once

#include <optional>

#include <QString>

// The line the offline banner shows, or none when no banner is due. Read by
// the state object from its `errorMessage`, `isNetworkOnline` and
// `isUsingDemoData`.
std::optional<QString> offlineBannerText(const std::optional<QString> &errorMessage, bool isNetworkOnline,
                                         bool isUsingDemoData);
