#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QUrl>

#include "core/HubVersionRecord.h"
#include "core/Product.h"
#include "core/ProductItem.h"
#include "downloads/PluginInstallerDigest.h"

// The maker's addresses that the feature pages open, kept in one place: the
// maker supplies them. The web site is the configuration's fallback web
// origin; the support site and the assistant's support mailbox are ours to
// set here, as is the id of the assistant's film on the video service.
namespace HubMakerSites {
inline constexpr const char *supportOrigin = "https://support.kimbetdsp.com";
inline constexpr const char *orselSupportEmail = "orsel@kimbetdsp.com";
inline constexpr const char *orselFilmID = "OrselExpt01";
// An address on the maker's web site (the configuration's fallback origin).
QUrl web(const QString &path);
// An address on the maker's support site.
QUrl support(const QString &path);
} // namespace HubMakerSites

// The assistant product (Orsel): its release from its version record, its
// synthesised catalogue entry, its digest, the installed version reading and
// the fixed data of its page.
class HubOrsel final
{
public:
    HubOrsel() = delete;

    // The assistant's current macOS release as its version record publishes it.
    struct Release
    {
        QString version;
        QUrl installerURL;
        QString sha256;
        std::optional<QString> windowsVersion;
        bool operator==(const Release &) const = default;
    };

    // One workstation the assistant writes into, with its guide steps.
    struct DAW
    {
        struct Step
        {
            QString title;
            QString body;
        };
        QString name;
        QString body;
        QList<Step> steps;
    };

    struct Requirement
    {
        QString key;
        QString value;
        bool operator==(const Requirement &) const = default;
    };

    // The current release: absent at launch, written by the catalogue merge
    // after every merge that reads the assistant's record. Main thread only.
    static std::optional<Release> release;

    // The release a version record describes; absent when its version,
    // installer address or digest is missing.
    static std::optional<Release> releaseFrom(const HubVersionRecord &record);

    // The assistant's catalogue product, built afresh from the current release
    // (no release: no Mac installer and an empty latest version).
    static Product product();
    // The assistant's row of a catalogue (id exactly "orsel"): of the state
    // object's products, or of any list holding the catalogue's rows.
    template <typename Catalogue>
    static std::optional<ProductItem> item(const Catalogue &catalogue) { return itemIn(catalogue.products()); }
    static std::optional<ProductItem> itemIn(const QList<ProductItem> &products);
    // The published installer digest of the assistant product (id exactly
    // "orsel") from the current release, without asking the backend; absent
    // for every other product.
    static std::optional<PluginInstallerDigest::Published> publishedDigest(const Product &product);

    // The installed version of the application folder (/opt/<Name>) from its
    // "Info.json": its short version, with
    // the build appended when the short version has at most two parts
    // (1.4 + 212 → "1.4.212"); nothing when the list cannot be read or holds
    // no short version.
    static std::optional<QString> bundleVersion(const QString &bundlePath);

    // The assistant (id exactly "orsel") without an installer for this
    // platform yet.
    static bool isComingSoonHere(const Product &product);

    // The page's REQUIREMENTS rows from the current release.
    static QList<Requirement> pageRequirements();
    // The two workstations of the page's expert section, in order.
    static const QList<DAW> &expertDAWs();

    static const QUrl &productPageURL();
    static const QUrl &guideURL();
    static const QUrl &expertGuideURL();
};
