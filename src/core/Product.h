#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

#include "core/JsonDecode.h"
#include "core/ProductCategory.h"
#include "core/ReleaseNote.h"

// One catalogue entry: a plug-in, a sample pack or a preset bank as the
// products manifest describes it. An immutable value: copies are made by the
// two `with...` operations, never by changing a field in place.
struct Product
{
    QString id;
    QString name;
    QString description;
    std::optional<QUrl> imageURL;
    std::optional<QUrl> thumbnailURL;
    QList<QUrl> galleryURLs;
    std::optional<QUrl> demoVideoURL;
    std::optional<QUrl> demoVideoPosterURL;
    std::optional<QUrl> linuxInstallerURL;
    std::optional<QUrl> windowsInstallerURL;
    std::optional<QUrl> uninstallScriptURL;
    std::optional<QUrl> purchaseURL;
    std::optional<QString> installIdentifier;
    std::optional<QString> pluginBundleName;
    std::optional<QString> pluginBinaryName;
    std::optional<QString> bundleName;
    std::optional<QString> installName;
    QString latestVersion = QStringLiteral("Unknown");
    QList<ReleaseNote> releaseNotes;
    std::optional<QString> rawType;
    ProductCategory category = ProductCategory::plugin;
    std::optional<QUrl> downloadURL;
    QStringList compatibleWith;
    std::optional<QString> status;
    bool isBackendOwned = false;
    bool isBackendInstalled = false;
    std::optional<bool> allAccessIncludedFlag;
    std::optional<bool> visibleFlag;
    std::optional<qint64> linuxInstallerSizeBytes;
    std::optional<QString> accentHex;
    std::optional<QString> manifestTagline;
    std::optional<bool> freeProductFlag;
    std::optional<QDateTime> releasedAt;
    std::optional<QUrl> sceneURL;
    QStringList storeChips;
    std::optional<PluginCategory> pluginCategory;
    std::optional<QString> downloadEndpoint;

    // Reads one product leniently key by key. Throws DecodingError only when
    // the value is not an object, "id" or "name" is missing or not text, or a
    // strict key holds the wrong type. Invalid addresses are logged.
    static Product fromJson(const QJsonValue &value);

    // Products free for every account when the manifest states no free flag.
    static const QSet<QString> &freeProductIDs();
    // Products withheld from the catalogue whatever the manifest says.
    static const QSet<QString> &parkedProductIDs();

    // Trimmed, lower-cased, unique and sorted; blank entries dropped.
    static QStringList normalizedCompatibility(const QStringList &words);
    // "yyyy-MM-dd" as midnight UTC, else an ISO 8601 date-time with, then
    // without fractional seconds.
    static std::optional<QDateTime> parseReleaseDay(const QString &text);

    // The free flag when stated, else membership of freeProductIDs.
    bool isFree() const;
    // Parked, the assistant's own product, or explicitly not visible.
    bool isHidden() const;
    // Whether the application can install it: it has an installer address,
    // or it is the device product ("brell"), which installs without one.
    bool hasInstallSource() const;

    // pluginBundleName, else installName, each only when non-empty.
    std::optional<QString> explicitInstallName() const;
    // imageURL then thumbnailURL, absent ones skipped, a duplicate dropped.
    QList<QUrl> cardImageCandidates() const;

    // A copy whose missing addresses, names, flags and lists are taken from
    // `other`, so an answer that lacks them keeps what was already known.
    Product withPreservedDownloadMetadata(const Product &other) const;
    // A copy with a new (normalized) type word and the category it gives.
    Product withRawType(const std::optional<QString> &text) const;

    bool operator==(const Product &) const = default;
};

size_t qHash(const Product &product, size_t seed = 0) noexcept;

// The payload of the products-manifest answer: {"products": [...]}.
// Undecodable entries are skipped and hidden ones dropped, each logged.
struct ProductsManifest
{
    QList<Product> products;

    // Throws DecodingError only when the payload is not an object or
    // "products" is missing or not an array.
    static ProductsManifest fromJson(const QJsonValue &value);
};
