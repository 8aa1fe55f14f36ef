#include "downloads/HubOrsel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QSysInfo>

#include "core/AppConfiguration.h"
#include "platform/PlainFile.h"
#include "core/TrimBlanks.h"

namespace {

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

// The processor the interface names in place of the other platform's chip.
QString architectureWord()
{
    return QSysInfo::buildCpuArchitecture().toUpper().replace(QLatin1Char('_'), QLatin1Char('-'));
}

QUrl onOrigin(const QString &origin, const QString &path)
{
    QUrl url(origin);
    url.setPath(path);
    return url;
}

} // namespace

QUrl HubMakerSites::web(const QString &path)
{
    return onOrigin(AppConfiguration::fallbackWebOrigin(), path);
}

QUrl HubMakerSites::support(const QString &path)
{
    return onOrigin(QString::fromLatin1(supportOrigin), path);
}

std::optional<QString> HubOrsel::bundleVersion(const QString &bundlePath)
{
    const std::optional<QByteArray> bytes = platform::PlainFile::read(bundlePath + QStringLiteral("/Info.json"), 1 << 20);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    const QVariantMap list = document.object().toVariantMap();
    const auto shortVersion = textValue(list, QStringLiteral("CFBundleShortVersionString"));
    if (!shortVersion)
        return std::nullopt;
    const auto build = textValue(list, QStringLiteral("CFBundleVersion"));
    if (!build)
        return shortVersion;
    if (shortVersion->split(QLatin1Char('.'), Qt::SkipEmptyParts).size() <= 2)
        return *shortVersion + QLatin1Char('.') + *build;
    return shortVersion;
}

std::optional<HubOrsel::Release> HubOrsel::release;

std::optional<HubOrsel::Release> HubOrsel::releaseFrom(const HubVersionRecord &record)
{
    const QString version = record.effectiveVersion().trimmed();
    if (version.isEmpty())
        return std::nullopt;
    const auto installer = record.linuxDownloadURL();
    if (!installer)
        return std::nullopt;
    const auto digest = record.linuxSha256();
    if (!digest)
        return std::nullopt;
    Release result{version, *installer, *digest, std::nullopt};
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
        product.linuxInstallerURL = release->installerURL;
    product.purchaseURL = AppConfiguration::production().subscribeURL;
    product.installName = QStringLiteral("Kimbet ORSEL");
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
    if (!release)
        return PluginInstallerDigest::Published{std::nullopt, std::nullopt, QStringLiteral("orsel-row-unread")};
    return PluginInstallerDigest::Published{release->sha256, release->installerURL,
                                            QStringLiteral("plugin_versions-orsel")};
}

bool HubOrsel::isComingSoonHere(const Product &product)
{
    return product.id == QLatin1String("orsel") && !product.linuxInstallerURL;
}

std::optional<ProductItem> HubOrsel::itemIn(const QList<ProductItem> &products)
{
    for (const ProductItem &row : products)
        if (row.product.id == QLatin1String("orsel"))
            return row;
    return std::nullopt;
}

QList<HubOrsel::Requirement> HubOrsel::pageRequirements()
{
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString version = release ? release->version : QStringLiteral("-");
    const QString windows = release && release->windowsVersion ? *release->windowsVersion : QStringLiteral("-");
    return {
        {QStringLiteral("LINUX"), QStringLiteral("ORSEL ") + version + dot + architectureWord() + dot + QStringLiteral("LINUX")},
        {QStringLiteral("WINDOWS"),
         QStringLiteral("ORSEL ") + windows + dot + QStringLiteral("WINDOWS 11 21H2 OR LATER") + dot + QStringLiteral("64-BIT")},
        {QStringLiteral("DAW"), QStringLiteral("ABLETON LIVE") + dot + QStringLiteral("FL STUDIO")},
        {QStringLiteral("INTERNET"), QStringLiteral("NEEDED FOR EVERY ANSWER")},
    };
}

const QList<HubOrsel::DAW> &HubOrsel::expertDAWs()
{
    static const QList<DAW> daws{
        {QStringLiteral("ABLETON LIVE"),
         QStringLiteral("Ask for drums, bass, chords, a melody or an arp. Orsel reads your set's tempo, chords, key and "
                        "track names and writes the part as MIDI onto a new Orsel track. On Linux and Windows."),
         {{QStringLiteral("WHERE IT WRITES"),
           QStringLiteral("In your loop when the loop is on, otherwise from where your song starts")},
          {QStringLiteral("FOUR TAKE LANES"), QStringLiteral("Take 1 plays on the track; all four takes sit on its take lanes")},
          {QStringLiteral("CHECKED IN LIVE"),
           QStringLiteral("Orsel reads the track back from Live before it says the part is in")},
          {QStringLiteral("ONE REMOVE"),
           QStringLiteral("One Remove takes the write out, and so does Ctrl+Z twice in Live on Linux")}}},
        {QStringLiteral("FL STUDIO"),
         QStringLiteral("Orsel reads your FL Studio project and writes drums, bass and chords, on Linux and Windows. "
                        "Melody and arp are written in Ableton Live."),
         {{QStringLiteral("CONNECT FL STUDIO"),
           QStringLiteral("On Linux, press Install FL script in the Orsel panel; on Windows, add two loopMIDI ports. "
                          "Then check MIDI Settings")},
          {QStringLiteral("READS YOUR PROJECT"), QStringLiteral("The status line says FL Studio connected")},
          {QStringLiteral("DRUMS"), QStringLiteral("Four takes, into new patterns")},
          {QStringLiteral("BASS AND CHORDS"), QStringLiteral("Four takes, as MIDI files")}}},
    };
    return daws;
}

const QUrl &HubOrsel::productPageURL()
{
    static const QUrl url = HubMakerSites::web(QStringLiteral("/orsel"));
    return url;
}

const QUrl &HubOrsel::guideURL()
{
    static const QUrl url = HubMakerSites::support(QStringLiteral("/product-guides/orsel-quickstart"));
    return url;
}

const QUrl &HubOrsel::expertGuideURL()
{
    static const QUrl url = HubMakerSites::support(QStringLiteral("/orsel-guides/orsel-expert-mode"));
    return url;
}
