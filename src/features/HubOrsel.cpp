/*
 * Reads the version of an installed application bundle from its Info.plist, and builds the
 * assistant's catalogue product and published digest from the shared static `release`. releaseFrom
 * turns a version record into a Release, or nothing when a required field is missing; product(),
 * publishedDigest() and isComingSoonHere() only read `release`, through the product's Mac
 * installer address. A product built while `release` is absent has no installer, so
 * isComingSoonHere() reports it as coming soon until a later product() call sees a release.
 */
#include "features/HubOrsel.h"

#include <QStringList>

#include "core/AppConfiguration.h"
#include "platform/PropertyList.h"

namespace {

// White space without line breaks, as the version texts are trimmed.
QString trimBlanks(const QString &text)
{
    // Line and paragraph separators, vertical tab, form feed and NEL are not blanks here, so they
    // survive: "\t1.4\n" trims to "1.4\n", because the trailing break stops the scan from the end.
    auto isBlank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r')
                                     && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x0B)
                                     && c != QChar(0x0C) && c != QChar(0x85); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Absent when the key is missing, holds a non-string (a number, say), or holds only blanks.
std::optional<QString> textValue(const QVariantMap &list, const QString &key)
{
    const QVariant value = list.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString trimmed = trimBlanks(value.toString());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<QString> HubOrsel::bundleVersion(const QString &bundlePath)
{
    const auto list = platform::PropertyList::readDictionary(bundlePath + QStringLiteral("/Contents/Info.plist"));
    if (!list)
        return std::nullopt;
    const auto shortVersion = textValue(*list, QStringLiteral("CFBundleShortVersionString"));
    if (!shortVersion)
        return std::nullopt;
    const auto build = textValue(*list, QStringLiteral("CFBundleVersion"));
    if (!build)
        return shortVersion;
    // SkipEmptyParts counts only non-empty parts: "1.4" has 2 and becomes "1.4.212", "1.4.2" has 3
    // and stays as it is, and "1..4" also counts 2 and becomes "1..4.212".
    if (shortVersion->split(QLatin1Char('.'), Qt::SkipEmptyParts).size() <= 2)
        return *shortVersion + QLatin1Char('.') + *build;
    return shortVersion;
}

std::optional<HubOrsel::Release> HubOrsel::release;

std::optional<HubOrsel::Release> HubOrsel::releaseFrom(const HubVersionRecord &record)
{
    // QString::trimmed removes line breaks too, unlike the bundle's trimBlanks, so "2.0\n" counts
    // as "2.0".
    const QString version = record.effectiveVersion().trimmed();
    if (version.isEmpty())
        return std::nullopt;
    const auto installer = record.macDownloadURL();
    if (!installer)
        return std::nullopt;
    const auto digest = record.macSha256();
    if (!digest)
        return std::nullopt;
    Release result{version, *installer, *digest, std::nullopt};
    // A missing or blank Windows version leaves windowsVersion unset, never an empty string.
    const QString windows = record.windowsLatestVersion.value_or(QString()).trimmed();
    if (!windows.isEmpty())
        result.windowsVersion = windows;
    return result;
}

Product HubOrsel::product()
{
    Product product;
    product.id = QStringLiteral("orsel");
    product.name = QStringLiteral("Kimbet ORSEL");
    product.description = QStringLiteral(
        "An AI assistant for Ableton Live and FL Studio. It reads your song and writes the part you ask for.");
    if (release)
        product.macInstallerURL = release->installerURL;
    product.purchaseURL = AppConfiguration::production().subscribeURL;
    product.installName = QStringLiteral("Kimbet ORSEL");
    // Empty, not absent, while no release is known.
    product.latestVersion = release ? release->version : QString();
    product.category = ProductCategory::plugin;
    product.visibleFlag = true;
    product.manifestTagline = QStringLiteral("AI assistant for Ableton Live and FL Studio.");
    product.freeProductFlag = false;
    return product;
}

std::optional<PluginInstallerDigest::Published> HubOrsel::publishedDigest(const Product &product)
{
    if (product.id != QLatin1String("orsel"))
        return std::nullopt;
    // Still a value, with neither digest nor address, so callers can tell the assistant with an
    // unknown release apart from another product, which gets nullopt.
    if (!release)
        return PluginInstallerDigest::Published{std::nullopt, std::nullopt, QStringLiteral("orsel-row-unread")};
    return PluginInstallerDigest::Published{release->sha256, release->installerURL,
                                            QStringLiteral("plugin_versions-orsel")};
}

bool HubOrsel::isComingSoonHere(const Product &product)
{
    return product.id == QLatin1String("orsel") && !product.macInstallerURL;
}
