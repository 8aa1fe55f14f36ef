#pragma once

#include <optional>

#include <QString>

// The Max for Live device package "Kimbet QUARLO" in a Max packages folder.
class BrellPackage final
{
public:
    BrellPackage() = delete;

    static const QString packageName; // "Kimbet QUARLO"

    // The package description, "package-info.json" of a package folder.
    struct Info
    {
        QString name;
        QString version;
    };

    // The description of `packageFolder`; nothing when it is missing,
    // unreadable or lacks a text "name" or "version".
    static std::optional<Info> readInfo(const QString &packageFolder);
    // One to four numbers joined by ".", each 0 or up to six digits without a
    // leading zero.
    static bool isWellFormedVersion(const QString &version);
    // The version installed in `packagesFolder`, when its "Kimbet QUARLO"
    // folder holds a description naming that package with a well-formed
    // version. Reads the disk on every call; never fails.
    static std::optional<QString> installedVersion(const QString &packagesFolder);
};
