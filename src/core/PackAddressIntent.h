#pragma once

#include <optional>

#include <QString>
#include <QUrl>

// Why a pack's signed address is asked for; callers key remembered
// addresses by pack and intent.
enum class PackAddressIntent { download, preview };

namespace PackAddressIntents {

QString toString(PackAddressIntent intent);
std::optional<PackAddressIntent> fromString(const QString &text);

// The address to ask: `endpoint` relative to `base` (an absolute endpoint
// keeps its host), its query items in order without any named exactly
// "intent", then "intent" = the intent's word. Nothing when no address can
// be made.
std::optional<QUrl> applied(PackAddressIntent intent, const QString &endpoint, const QUrl &base);

} // namespace PackAddressIntents

inline size_t qHash(PackAddressIntent intent, size_t seed = 0) noexcept
{
    return ::qHash(PackAddressIntents::toString(intent), seed);
}
