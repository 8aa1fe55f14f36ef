#pragma once

#include <QString>

#include <optional>

#include "core/Product.h"

// The update state of a product row.
enum class UpdateStatus {
    notInstalled,
    upToDate,
    updateAvailable,
};

// One catalogue row on screen: the product with what the installation scan
// found on this computer.
struct ProductItem
{
    Product product;
    std::optional<QString> installedVersion;
    bool isInstalled = false;

    const QString &id() const { return product.id; }

    // Computed on every read. It also reads HubUpdateAdvice::shared(), so a
    // view showing it must redraw on HubUpdateAdvice::belowFloorChanged.
    UpdateStatus updateStatus() const;

    bool operator==(const ProductItem &) const = default;
};

size_t qHash(const ProductItem &item, size_t seed = 0) noexcept;
