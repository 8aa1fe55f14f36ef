/*
 * Turns the bank manifest JSON into a BankManifestResponse and its entries, field by field,
 * through the JsonDecode helpers. It also hashes entries so they can serve as keys in Qt hash
 * containers.
 */
#include "core/BankManifestResponse.h"

#include <QHash>

#include "core/JsonDecode.h"

BankManifestEntry BankManifestEntry::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject object = requireObject(value);
    BankManifestEntry entry;
    entry.bankId = requiredString(object, QStringLiteral("bank_id"));
    entry.file = requiredString(object, QStringLiteral("file"));
    entry.urlString = requiredString(object, QStringLiteral("url"));
    entry.sizeBytes = requiredInteger(object, QStringLiteral("size_bytes"));
    entry.sha256 = optionalString(object, QStringLiteral("sha256"));
    return entry;
}

size_t qHash(const BankManifestEntry &entry, size_t seed) noexcept
{
    // Both the sha256 text and its presence are hashed. An absent sha256 and an empty one
    // therefore hash differently, just as operator== tells them apart.
    return qHashMulti(seed, entry.bankId, entry.file, entry.urlString, entry.sizeBytes,
                      entry.sha256.value_or(QString()), entry.sha256.has_value());
}

BankManifestResponse BankManifestResponse::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject object = requireObject(value);
    BankManifestResponse response;
    response.valid = requiredBool(object, QStringLiteral("valid"));
    response.reason = optionalString(object, QStringLiteral("reason"));
    // An absent "banks" key leaves banks as nullopt, which is distinct from an empty list. When
    // the key is present it must be an array, and each element is decoded as an entry.
    if (!isAbsent(object, QStringLiteral("banks"))) {
        const QString key = QStringLiteral("banks");
        const auto banks = decodeAll<BankManifestEntry>(requiredArray(object, key), key, &BankManifestEntry::fromJson);
        response.banks = QList<BankManifestEntry>(banks.begin(), banks.end());
    }
    return response;
}
