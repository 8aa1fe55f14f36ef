/*
 * Decodes owned-product records and the owned-products answer from backend JSON through the
 * JsonDecode helpers. It also hashes a record from the same fields that the defaulted equality
 * compares.
 */
#include "core/OwnedProduct.h"

#include <QHash>

#include <limits>

#include "core/JsonDecode.h"

OwnedProduct OwnedProduct::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject object = requireObject(value);
    OwnedProduct owned;
    owned.productId = requiredString(object, QStringLiteral("product_id"));
    owned.productType = productCategoryFromRawValueFallback(optionalString(object, QStringLiteral("product_type")));
    // A missing status becomes an empty string, so absent and empty compare and hash the same.
    owned.status = optionalString(object, QStringLiteral("status")).value_or(QString());
    owned.createdAt = optionalBackendDate(object, QStringLiteral("created_at"));
    return owned;
}

size_t qHash(const OwnedProduct &owned, size_t seed) noexcept
{
    // An absent date hashes as the smallest qint64, and a present one as its milliseconds since
    // the epoch.
    return qHashMulti(seed, owned.productId, int(owned.productType), owned.status,
                      owned.createdAt ? owned.createdAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
}

OwnedProductsResponse OwnedProductsResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecode::requireObject(value);
    const QString key = QStringLiteral("owned_products");
    const auto owned = JsonDecode::decodeAll<OwnedProduct>(JsonDecode::requiredArray(object, key), key,
                                                           &OwnedProduct::fromJson);
    // The decoded records are copied into a QList in their order.
    return {QList<OwnedProduct>(owned.begin(), owned.end())};
}
