#include "core/ProductItem.h"

#include <QHash>

#include "core/SemanticVersion.h"
#include "core/HubUpdateAdvice.h"

UpdateStatus ProductItem::updateStatus() const
{
    if (!isInstalled || !installedVersion)
        return UpdateStatus::notInstalled;
    if (installedVersion->trimmed().isEmpty())
        return UpdateStatus::notInstalled;
    if (SemanticVersion(*installedVersion) < SemanticVersion(product.latestVersion))
        return UpdateStatus::updateAvailable;
    // The advice counts only for the very installed version it names, so it
    // stops marking a product as soon as that product is updated.
    const auto &advice = HubUpdateAdvice::shared()->belowFloor();
    const auto entry = advice.constFind(product.id.toLower());
    if (entry != advice.constEnd() && *entry == *installedVersion)
        return UpdateStatus::updateAvailable;
    return UpdateStatus::upToDate;
}

size_t qHash(const ProductItem &item, size_t seed) noexcept
{
    return qHashMulti(seed, item.product, item.installedVersion.value_or(QString()), item.isInstalled);
}
