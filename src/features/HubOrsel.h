#pragma once

#include <optional>

#include <QString>

// The assistant product (Orsel).
class HubOrsel final
{
public:
    HubOrsel() = delete;

    // The installed version of an application bundle: its short version, with
    // the build appended when the short version has at most two parts
    // (1.4 + 212 → "1.4.212"); nothing when the list cannot be read or holds
    // no short version.
    static std::optional<QString> bundleVersion(const QString &bundlePath);
};
