#pragma once

#include <optional>

#include <QString>
#include <QUrl>

// The device engine release the backend publishes: where to fetch it and
// what it should be. The installer checks the download against both.
struct BrellEngineRelease
{
    QUrl address;
    std::optional<QString> version;
    std::optional<QString> sha256; // lower-case

    bool operator==(const BrellEngineRelease &) const = default;
};
