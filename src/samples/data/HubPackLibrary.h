#pragma once

#include <optional>

#include <QString>
#include <QUrl>

// Where downloaded sample packs and the samples taken out of them live: one
// root folder in the user's Music folder, one folder per pack below it, the
// pack's zip inside that folder and each extracted sample at its path inside
// the zip. Locations are plain file-system paths.
//
// Pack folders are named after the lower-cased pack id: the stores key their
// records by that form, and on a case-sensitive file system two spellings of
// one id must not give two folders.
class HubPackLibrary final
{
public:
    HubPackLibrary() = delete;

    // Music folder, then "Kimbet", then "Sample Packs".
    static QString rootURL();
    // A name safe as one folder or file name component.
    static QString safeComponent(const QString &text);
    // The pack's own folder (it may not exist yet).
    static QString packFolder(const QString &packID);
    // The pack's downloaded zip, when its folder holds one.
    static std::optional<QString> downloadedArchive(const QString &packID);
    static bool isOnThisDisk(const QString &packID);
    // Where the zip downloaded from `address` is stored.
    static QString destination(const QString &packID, const QUrl &address);
    // Where the sample at `entryPath` inside the pack's zip is extracted to.
    static QString fileURL(const QString &packID, const QString &entryPath);
};
