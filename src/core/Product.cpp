#include "core/Product.h"

#include <algorithm>

#include <QHash>

#include "core/HubLog.h"

namespace {

using JsonDecode::Keys;

// The address rule: the first key holding a text that forms an absolute
// address. A text that does not is logged and the next key tried.
std::optional<QUrl> decodeURL(const QJsonObject &object, Keys keys, const QString &productId)
{
    for (const QString &key : keys) {
        const auto text = JsonDecode::lenientString(object, key);
        if (!text)
            continue;
        const QString trimmed = text->trimmed();
        if (trimmed.isEmpty())
            continue;
        if (auto url = JsonDecode::parseURL(trimmed))
            return url;
        HubFileLog::append(QStringLiteral("Product manifest URL invalid: product=") + productId
                           + QStringLiteral(" field=") + key);
    }
    return std::nullopt;
}

// The address list rule: the first key holding an array of texts decides,
// even when none of its entries survives.
QList<QUrl> decodeURLs(const QJsonObject &object, Keys keys, const QString &productId)
{
    for (const QString &key : keys) {
        const auto texts = JsonDecode::lenientStringList(object, key);
        if (!texts)
            continue;
        QList<QUrl> urls;
        for (const QString &text : *texts) {
            const QString trimmed = text.trimmed();
            if (trimmed.isEmpty())
                continue;
            if (auto url = JsonDecode::parseURL(trimmed))
                urls.append(*url);
            else
                HubFileLog::append(QStringLiteral("Product manifest gallery URL invalid: product=") + productId
                                   + QStringLiteral(" field=") + key);
        }
        return urls;
    }
    return {};
}

// Release notes as note objects, else as plain lines folded into one note of
// the product's latest version.
QList<ReleaseNote> decodeReleaseNotes(const QJsonObject &object, Keys keys, const QString &version)
{
    for (const QString &key : keys) {
        const QJsonValue value = object.value(key);
        if (value.isArray()) {
            try {
                const auto notes =
                    JsonDecode::decodeAll<ReleaseNote>(value.toArray(), key, &ReleaseNote::fromJson);
                if (!notes.empty())
                    return QList<ReleaseNote>(notes.begin(), notes.end());
            } catch (const DecodingError &) {
                // Not a list of note objects; maybe a list of lines.
            }
        }
        if (const auto lines = JsonDecode::stringListValue(value)) {
            QStringList kept;
            for (const QString &line : *lines) {
                const QString trimmed = line.trimmed();
                if (!trimmed.isEmpty())
                    kept.append(trimmed);
            }
            if (!kept.isEmpty())
                return {ReleaseNote{ReleaseNote::newID(), version, QString(), kept}};
        }
    }
    return {};
}

QStringList decodeCompatibility(const QJsonObject &object, Keys keys)
{
    for (const QString &key : keys) {
        const QJsonValue value = object.value(key);
        if (const auto list = JsonDecode::stringListValue(value))
            return Product::normalizedCompatibility(*list);
        if (value.isString())
            return Product::normalizedCompatibility(value.toString().split(u',', Qt::SkipEmptyParts));
    }
    return {};
}

// The Linux package's size: "linuxInstallerSizeBytes" / "linux_installer_size_bytes",
// else the "linux" member of a "sizeBytes" / "size_bytes" object.
std::optional<qint64> decodeLinuxInstallerSize(const QJsonObject &object)
{
    for (const QString &key : {QStringLiteral("linuxInstallerSizeBytes"), QStringLiteral("linux_installer_size_bytes")}) {
        if (const auto size = JsonDecode::lenientInteger(object, key))
            return size;
    }
    for (const QString &key : {QStringLiteral("sizeBytes"), QStringLiteral("size_bytes")}) {
        if (const auto sizes = JsonDecode::lenientObject(object, key)) {
            if (const auto size = JsonDecode::lenientInteger(*sizes, QStringLiteral("linux")))
                return size;
        }
    }
    return std::nullopt;
}

std::optional<PluginCategory> decodePluginCategory(const QJsonObject &object)
{
    for (const QString &key : {QStringLiteral("pluginCategory"), QStringLiteral("plugin_category")}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        try {
            const PluginCategory category = PluginCategory::fromJson(value);
            return category.isUsable() ? std::optional<PluginCategory>(category) : std::nullopt;
        } catch (const DecodingError &) {
            continue;
        }
    }
    return std::nullopt;
}

template <typename T>
std::optional<T> either(const std::optional<T> &mine, const std::optional<T> &theirs)
{
    return mine ? mine : theirs;
}

template <typename List>
List eitherList(const List &mine, const List &theirs)
{
    return mine.isEmpty() ? theirs : mine;
}

} // namespace

Product Product::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject o = requireObject(value);
    Product p;
    p.id = requiredString(o, QStringLiteral("id"));
    p.name = requiredString(o, QStringLiteral("name"));
    p.description = optionalString(o, QStringLiteral("description")).value_or(QString());
    p.imageURL = decodeURL(o, {QStringLiteral("imageURL"), QStringLiteral("image_url")}, p.id);
    p.thumbnailURL = decodeURL(o, {QStringLiteral("thumbnailURL"), QStringLiteral("thumbnail_url")}, p.id);
    p.galleryURLs = decodeURLs(o, {QStringLiteral("galleryURLs"), QStringLiteral("gallery_urls")}, p.id);
    p.demoVideoURL = decodeURL(o, {QStringLiteral("demoVideoURL"), QStringLiteral("demo_video_url")}, p.id);
    p.demoVideoPosterURL =
        decodeURL(o, {QStringLiteral("demoVideoPosterURL"), QStringLiteral("demo_video_poster_url")}, p.id);
    p.linuxInstallerURL = decodeURL(o, {QStringLiteral("linuxInstallerURL"), QStringLiteral("linux_installer_url")}, p.id);
    p.windowsInstallerURL =
        decodeURL(o, {QStringLiteral("windowsInstallerURL"), QStringLiteral("windows_installer_url")}, p.id);
    p.uninstallScriptURL = decodeURL(o, {QStringLiteral("uninstallScriptURL")}, p.id);
    p.purchaseURL = decodeURL(
        o, {QStringLiteral("purchaseURL"), QStringLiteral("purchaseUrl"), QStringLiteral("purchase_url")}, p.id);
    p.installIdentifier = lenientTrimmedText(o, {QStringLiteral("installIdentifier"), QStringLiteral("install_identifier")});
    p.pluginBundleName = lenientTrimmedText(o, {QStringLiteral("pluginBundleName"), QStringLiteral("plugin_bundle_name")});
    p.pluginBinaryName = lenientTrimmedText(o, {QStringLiteral("pluginBinaryName"), QStringLiteral("plugin_binary_name")});
    p.bundleName = lenientTrimmedText(o, {QStringLiteral("bundleName"), QStringLiteral("bundle_name")});
    p.installName = lenientTrimmedText(o, {QStringLiteral("installName"), QStringLiteral("install_name")});
    p.latestVersion = optionalString(o, {QStringLiteral("latestVersion"), QStringLiteral("latest_version")})
                          .value_or(QStringLiteral("Unknown"));
    p.releaseNotes = decodeReleaseNotes(o, {QStringLiteral("releaseNotes"), QStringLiteral("release_notes")},
                                        p.latestVersion);
    p.rawType = normalizedTypeWord(lenientTrimmedText(
        o, {QStringLiteral("type"), QStringLiteral("productType"), QStringLiteral("product_type"),
            QStringLiteral("category"), QStringLiteral("product_category")}));
    p.category = productCategoryFromTypeWord(p.rawType);
    p.downloadURL = decodeURL(
        o, {QStringLiteral("download_url"), QStringLiteral("downloadUrl"), QStringLiteral("downloadURL")}, p.id);
    p.compatibleWith = decodeCompatibility(o, {QStringLiteral("compatible_with"), QStringLiteral("compatibleWith")});
    if (p.compatibleWith.isEmpty() && p.category == ProductCategory::presetBank) {
        const QString text = (p.id + u' ' + p.name + u' ' + p.description).toLower();
        if (text.contains(QStringLiteral("serum")))
            p.compatibleWith = {QStringLiteral("serum")};
    }
    p.status = optionalString(o, QStringLiteral("status"));
    p.isBackendOwned = optionalBool(o, QStringLiteral("owned")).value_or(false);
    p.isBackendInstalled = optionalBool(o, QStringLiteral("installed")).value_or(false);
    p.allAccessIncludedFlag =
        optionalBool(o, {QStringLiteral("allAccessIncluded"), QStringLiteral("all_access_included")});
    p.visibleFlag = optionalBool(o, {QStringLiteral("visible"), QStringLiteral("is_visible")});
    p.linuxInstallerSizeBytes = decodeLinuxInstallerSize(o);
    p.accentHex = lenientString(o, QStringLiteral("accent"));
    p.manifestTagline = lenientString(o, QStringLiteral("tagline"));
    p.freeProductFlag = lenientBool(o, {QStringLiteral("freeProduct"), QStringLiteral("free_product")});
    if (const auto released = lenientString(o, {QStringLiteral("releasedAt"), QStringLiteral("released_at")}))
        p.releasedAt = parseReleaseDay(*released);
    p.sceneURL = decodeURL(o, {QStringLiteral("sceneURL"), QStringLiteral("scene_url")}, p.id);
    p.storeChips = lenientStringList(o, QStringLiteral("storeChips"))
                       .value_or(lenientStringList(o, QStringLiteral("store_chips")).value_or(QStringList()));
    p.pluginCategory = decodePluginCategory(o);
    p.downloadEndpoint = lenientTrimmedText(o, {QStringLiteral("downloadEndpoint"), QStringLiteral("download_endpoint")});
    return p;
}

const QSet<QString> &Product::freeProductIDs()
{
    static const QSet<QString> ids{QStringLiteral("pandu"), QStringLiteral("jelko-free")};
    return ids;
}

const QSet<QString> &Product::parkedProductIDs()
{
    static const QSet<QString> ids{QStringLiteral("vostra")};
    return ids;
}

QStringList Product::normalizedCompatibility(const QStringList &words)
{
    QStringList result;
    for (const QString &word : words) {
        const QString normalized = word.trimmed().toLower();
        if (!normalized.isEmpty())
            result.append(normalized);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::optional<QDateTime> Product::parseReleaseDay(const QString &text)
{
    if (auto day = JsonDecode::parseDay(text))
        return day;
    return JsonDecode::parseBackendDate(text);
}

bool Product::isFree() const
{
    if (freeProductFlag)
        return *freeProductFlag;
    return freeProductIDs().contains(id.toLower());
}

bool Product::hasInstallSource() const
{
    return linuxInstallerURL.has_value() || id.toLower() == QLatin1String("brell");
}

bool Product::isHidden() const
{
    return parkedProductIDs().contains(id.toLower()) || id == QLatin1String("orsel") || visibleFlag == false;
}

std::optional<QString> Product::explicitInstallName() const
{
    if (pluginBundleName && !pluginBundleName->isEmpty())
        return pluginBundleName;
    if (installName && !installName->isEmpty())
        return installName;
    return std::nullopt;
}

QList<QUrl> Product::cardImageCandidates() const
{
    QList<QUrl> candidates;
    if (imageURL)
        candidates.append(*imageURL);
    if (thumbnailURL && !candidates.contains(*thumbnailURL))
        candidates.append(*thumbnailURL);
    return candidates;
}

Product Product::withPreservedDownloadMetadata(const Product &other) const
{
    Product p = *this;
    p.imageURL = either(imageURL, other.imageURL);
    p.thumbnailURL = either(thumbnailURL, other.thumbnailURL);
    p.demoVideoURL = either(demoVideoURL, other.demoVideoURL);
    p.demoVideoPosterURL = either(demoVideoPosterURL, other.demoVideoPosterURL);
    p.linuxInstallerURL = either(linuxInstallerURL, other.linuxInstallerURL);
    p.windowsInstallerURL = either(windowsInstallerURL, other.windowsInstallerURL);
    p.uninstallScriptURL = either(uninstallScriptURL, other.uninstallScriptURL);
    p.purchaseURL = either(purchaseURL, other.purchaseURL);
    p.installIdentifier = either(installIdentifier, other.installIdentifier);
    p.pluginBundleName = either(pluginBundleName, other.pluginBundleName);
    p.pluginBinaryName = either(pluginBinaryName, other.pluginBinaryName);
    p.bundleName = either(bundleName, other.bundleName);
    p.installName = either(installName, other.installName);
    p.downloadURL = either(downloadURL, other.downloadURL);
    p.status = either(status, other.status);
    p.allAccessIncludedFlag = either(allAccessIncludedFlag, other.allAccessIncludedFlag);
    p.visibleFlag = either(visibleFlag, other.visibleFlag);
    p.linuxInstallerSizeBytes = either(linuxInstallerSizeBytes, other.linuxInstallerSizeBytes);
    p.accentHex = either(accentHex, other.accentHex);
    p.manifestTagline = either(manifestTagline, other.manifestTagline);
    p.freeProductFlag = either(freeProductFlag, other.freeProductFlag);
    p.releasedAt = either(releasedAt, other.releasedAt);
    p.sceneURL = either(sceneURL, other.sceneURL);
    p.pluginCategory = either(pluginCategory, other.pluginCategory);
    p.downloadEndpoint = either(downloadEndpoint, other.downloadEndpoint);

    p.galleryURLs = eitherList(galleryURLs, other.galleryURLs);
    p.releaseNotes = eitherList(releaseNotes, other.releaseNotes);
    p.compatibleWith = normalizedCompatibility(eitherList(compatibleWith, other.compatibleWith));
    p.storeChips = eitherList(storeChips, other.storeChips);

    if (latestVersion == QLatin1String("Unknown"))
        p.latestVersion = other.latestVersion;
    if (!rawType) {
        p.rawType = other.rawType;
        p.category = other.category;
    }
    p.rawType = normalizedTypeWord(p.rawType);
    p.isBackendOwned = isBackendOwned || other.isBackendOwned;
    p.isBackendInstalled = isBackendInstalled || other.isBackendInstalled;
    return p;
}

Product Product::withRawType(const std::optional<QString> &text) const
{
    Product p = *this;
    p.rawType = normalizedTypeWord(text);
    p.category = productCategoryFromTypeWord(p.rawType);
    p.compatibleWith = normalizedCompatibility(compatibleWith);
    return p;
}

size_t qHash(const Product &product, size_t seed) noexcept
{
    // Equal products agree on every field; these few spread them well enough.
    return qHashMulti(seed, product.id, product.name, product.latestVersion, product.description);
}

ProductsManifest ProductsManifest::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecode::requireObject(value);
    const QJsonArray elements = JsonDecode::requiredArray(object, QStringLiteral("products"));
    const auto rows = JsonDecode::decodeRows<Product>(elements, &Product::fromJson);

    if (!rows.failed.empty()) {
        HubFileLog::append(QStringLiteral("[Manifest] %1 urun COZULEMEDI ve atlandi; %2 urun geldi")
                               .arg(rows.failed.size())
                               .arg(rows.kept.size()));
        for (const auto &failure : rows.failed) {
            const QString failureText = failure.failure.isEmpty() ? QStringLiteral("-") : HubLog::redact(failure.failure);
            HubFileLog::append(QStringLiteral("[Manifest] cozulemeyen urun: id=")
                               + failure.id.value_or(QStringLiteral("(bilinmiyor)")) + QStringLiteral(" hata=")
                               + failureText);
        }
    }

    ProductsManifest manifest;
    QStringList hidden;
    for (const Product &product : rows.kept) {
        if (product.isHidden())
            hidden.append(product.id);
        else
            manifest.products.append(product);
    }
    for (const QString &id : hidden)
        HubFileLog::append(QStringLiteral("[Manifest] gizli urun ayiklandi: ") + id);
    return manifest;
}
