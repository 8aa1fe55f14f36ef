#pragma once

#include <exception>
#include <map>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace platform {
struct RunningApplication;
}

// The Max for Live device package "Kimbet QUARLO" (the QUARLO device with its
// vexel engine): where it comes from, its verification, its installation into
// the shared Max packages folder and its removal, and the copy of the device
// in the Live User Library. Every operation is static and synchronous; the
// ones that read or write the disk may run on any thread.
//
// Folders on Linux (Live and Max run through a compatibility layer):
//   shared packages root   platform::Paths::maxPackages()
//   per-user packages      platform::Paths::maxUserPackages()
//   staging                parent of the root + ".kimbet-staging"
//   Live's preferences     $XDG_CONFIG_HOME/Ableton
//   fallback User Library  the music folder + "Ableton/User Library"
//   copy record            $XDG_DATA_HOME/Kimbet/quarlo-user-library.json
class BrellPackage final
{
public:
    BrellPackage() = delete;

    static const QString packageName; // "Kimbet QUARLO"
    static constexpr const char *infoFileName = "package-info.json";
    static constexpr const char *manifestFileName = "BRELL.manifest.json";
    static constexpr const char *enginePath = "externals/vexel.mxo/Contents/MacOS/vexel";
    static constexpr const char *devicePath = "patchers/QUARLO.amxd";
    static constexpr const char *sourceKey = "BRELL_PACKAGE_SOURCE";

    // ---- failures ----

    // The one error type of the device package installer.
    class Failure final : public std::exception
    {
    public:
        enum class Case { hostRunning, sourceMissing, unpackFailed, notThePackage, integrity, signature, writeFailed };

        Failure(Case kind, const QString &text);

        Case kind() const { return m_case; }
        const QString &text() const { return m_text; }
        // The case's prefix and the text ("integrity: size patchers/QUARLO.amxd").
        QString logText() const;
        const char *what() const noexcept override { return m_utf8.constData(); }

        bool operator==(const Failure &other) const { return m_case == other.m_case && m_text == other.m_text; }

    private:
        Case m_case;
        QString m_text;
        QByteArray m_utf8;
    };

    // ---- source and installation ----

    struct Source
    {
        enum class Kind { localZip, worker };
        Kind kind = Kind::worker;
        QString path; // the archive of a local source

        static Source localZip(const QString &path) { return {Kind::localZip, path}; }
        static Source worker() { return {}; }
        bool operator==(const Source &) const = default;
    };

    struct InstallResult
    {
        QString version;
        QString binarySha256;
        std::optional<QString> replaced;
        std::map<QString, QString> legacy; // earlier install's path -> "removed" or "left: " + reason
        QString userLibraryCopy;

        bool operator==(const InstallResult &) const = default;
    };

    // From the configuration key "BRELL_PACKAGE_SOURCE".
    static Source source();
    // Checks the archive's detached signature "<archive>.sig", unpacks it
    // into staging, verifies the package and swaps it in for the installed
    // one under `root`; then removes earlier installs and refreshes the User
    // Library copy. Throws Failure.
    static InstallResult install(const QString &archive, const QString &root);
    // Moves the installed package out of `root` and removes the User Library
    // copy. Throws Failure (hostRunning, writeFailed).
    static bool uninstall(const QString &root);
    // The version of root + "Kimbet QUARLO", or nothing (no package, a foreign
    // or unreadable description, a malformed version). Reads the disk each time.
    static std::optional<QString> installedVersion(const QString &root);

    // Live and Max: the bundle identifiers of the host applications.
    static const QStringList &hostBundlePrefixes();
    static const QStringList &legacyPackageNames();
    // The first running host that has not terminated, or nothing.
    static std::optional<platform::RunningApplication> runningHost();
    static bool isHostRunning(const platform::RunningApplication &application);

    static QStringList legacyPackages();
    static std::map<QString, QString> removeLegacy();
    // The old engine copy of earlier installs (not in the User Library that
    // Live's preferences name).
    static QString legacyEngineFolder();

    // ---- verification ----

    struct Info
    {
        QString name;
        QString version;
    };
    struct FileEntry
    {
        qint64 bytes = 0;
        QString sha256;
    };
    struct Manifest
    {
        QString package;
        QString version;
        QMap<QString, FileEntry> files;
    };
    struct Verified
    {
        QString version;
        QString engineSha256;
        qint64 fileCount = 0;
    };

    // One to four dot-separated numbers of at most six digits, no leading zeros.
    static const QRegularExpression &versionPattern();
    static bool isWellFormedVersion(const QString &version);

    // Verifies an unpacked package folder ("Kimbet QUARLO"); reads only.
    static Verified verify(const QString &folder);
    // The description "package-info.json" of a package folder; nothing when
    // it is missing, unreadable, over 1 MiB or lacks a text "name" or "version".
    static std::optional<Info> readInfo(const QString &folder);
    static std::optional<Manifest> readManifest(const QString &folder);
    // Relative paths of every regular file and link in the folder, deeply.
    static QStringList regularFiles(const QString &folder);
    // The archive's detached Ed25519 signature ("<archive>.sig") against the
    // pinned key. Throws Failure::signature with "unreadable" (no or
    // undecodable signature, unreadable archive), "requirement" (no usable
    // key) or "invalid".
    static void verifyArchiveSignature(const QString &archive);

    // ---- the User Library copy ----

    struct CopyRecord
    {
        QString path;
        QString sha256;
        QStringList createdFolders; // outermost first

        bool operator==(const CopyRecord &) const = default;
    };

    static QString userLibraryRoot();
    // The User Library named in the newest "Library.cfg" of the "Live ..."
    // folders inside Live's preferences folder, or nothing.
    static std::optional<QString> userLibraryFromLivePreferences(const QString &preferencesFolder);
    static QString livePreferencesFolder();
    static QString fallbackUserLibrary();
    static QString copyRecordPath();

    static QString writeUserLibraryCopy(const QString &packageFolder);
    static QString removeUserLibraryCopy();
    static std::optional<CopyRecord> readCopyRecord();
    // Nothing deletes the record file. Throws Failure::writeFailed.
    static void writeCopyRecord(const std::optional<CopyRecord> &record);

    // True when the item's attributes can be read without following a link.
    static bool somethingAt(const QString &path);
    // Deletes the folder when it can be listed and holds nothing at all.
    static void removeIfEmpty(const QString &folder);
    // Deletes a file, a link (never its target) or a folder with everything
    // in it, links inside removed as links. False with `error` on failure.
    static bool removeItem(const QString &path, QString *error = nullptr);
};

// The streaming digest the device installer uses everywhere.
class BrellV1 final
{
public:
    BrellV1() = delete;
    // The SHA-256 of the file, read in 1 MiB pieces, as 64 lower-case
    // hexadecimal digits; nothing when it cannot be opened or a read fails.
    static std::optional<QString> sha256Hex(const QString &path);
};
