#pragma once

#include <optional>

#include <QString>
#include <QUrl>

#include "core/HubVersionRecord.h"
#include "core/Product.h"
#include "downloads/PluginInstallerDigest.h"

// The assistant product (Orsel).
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

    // The current release: absent at launch, written by the catalogue merge
    // after every merge that reads the assistant's record. Main thread only.
    static std::optional<Release> release;

    // The release a version record describes; absent when its version,
    // installer address or digest is missing.
    static std::optional<Release> releaseFrom(const HubVersionRecord &record);

    // The assistant's catalogue product, built afresh from the current release
    // (no release: no Mac installer and an empty latest version).
    static Product product();
    // The published installer digest of the assistant product (id exactly
    // "orsel") from the current release, without asking the backend; absent
    // for every other product.
    static std::optional<PluginInstallerDigest::Published> publishedDigest(const Product &product);

    // The installed version of an application bundle: its short version, with
    // the build appended when the short version has at most two parts
    // (1.4 + 212 → "1.4.212"); nothing when the list cannot be read or holds
    // no short version.
    static std::optional<QString> bundleVersion(const QString &bundlePath);

    // The assistant (id exactly "orsel") without an installer for this
    // platform yet.
    static bool isComingSoonHere(const Product &product);
};
