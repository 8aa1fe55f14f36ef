#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "core/ProductCategory.h"

// One product the signed-in account owns. Decoded strictly: a wrong type
// under any key, or a date the backend date rule rejects, fails the record.
struct OwnedProduct
{
    QString productId;
    ProductCategory productType = ProductCategory::plugin;
    QString status;
    std::optional<QDateTime> createdAt;

    static OwnedProduct fromJson(const QJsonValue &value);

    bool operator==(const OwnedProduct &) const = default;
};

size_t qHash(const OwnedProduct &owned, size_t seed = 0) noexcept;

// The payload of the owned-products answer: {"owned_products": [...]}.
// One failing record fails the whole answer.
struct OwnedProductsResponse
{
    QList<OwnedProduct> ownedProducts;

    static OwnedProductsResponse fromJson(const QJsonValue &value);
};
