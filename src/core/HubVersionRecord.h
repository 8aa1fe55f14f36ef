#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

// Build numbers as published: decimal ASCII digits only, blanks around them
// allowed, fitting a signed 64-bit integer.
namespace HubBuildNumber {
std::optional<qint64> parse(const std::optional<QString> &text);
}

// A product's published version record (the answer of the version
// endpoint). "product" and "latest_version" are required texts; every other
// key may be missing or null, and a wrong type under any of them fails the
// record, except "mac_build_number", which never does.
struct HubVersionRecord
{
    // A build number given as a whole number or as a text holding one;
    // anything else reads as absent.
    struct LenientBuildNumber
    {
        std::optional<qint64> value;

        static LenientBuildNumber fromJson(const QJsonValue &value);
        bool operator==(const LenientBuildNumber &) const = default;
    };

    QString product;
    QString latestVersion;
    std::optional<QString> releaseNotes;
    std::optional<bool> isRequiredUpdate;
    std::optional<QString> macLatestVersion;
    std::optional<QString> macMinSupportedVersion;
    std::optional<QString> linuxSha256String;
    std::optional<LenientBuildNumber> macBuildNumberValue;
    std::optional<QString> linuxDownloadURLString;
    std::optional<QString> windowsLatestVersion;

    static HubVersionRecord fromJson(const QJsonValue &value);

    // The macOS version when it is more than blanks, else latestVersion.
    QString effectiveVersion() const;
    // The trimmed download address; absent when missing, blank or unparsable.
    std::optional<QUrl> linuxDownloadURL() const;
    // The trimmed, lower-cased digest; absent when missing or blank.
    std::optional<QString> linuxSha256() const;
    // The published build number, when one was usable.
    std::optional<qint64> macBuildNumber() const;

    bool operator==(const HubVersionRecord &) const = default;
};

// The payload of the version answer: {"version": record}, required.
struct HubVersionResponse
{
    HubVersionRecord version;

    static HubVersionResponse fromJson(const QJsonValue &value);
};
