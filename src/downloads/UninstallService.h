#pragma once

#include <exception>
#include <optional>
#include <string>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "downloads/InstallationInventory.h"
#include "platform/PackageService.h"

// A component the uninstall did not remove, and why.
struct UninstallFailure
{
    QString path; // the component's location
    QString reason;

    bool operator==(const UninstallFailure &) const = default;
};

size_t qHash(const UninstallFailure &failure, size_t seed = 0) noexcept;

// What one uninstall did.
struct UninstallOutcome
{
    QList<InstalledComponent> removed;
    QList<UninstallFailure> failed;
    // System-folder components whose removal was refused: deleting them
    // needs an administrator.
    QList<InstalledComponent> systemBlocked;
    // Of those, the ones a package installed: path → the package's name.
    // They are left to the package manager.
    QHash<QString, QString> systemPackages;
    // Of those, the ones the package database could not say anything of: a
    // package may have installed them, so they are left in place and no
    // command deletes them.
    QStringList systemOwnerUnknown;
    QStringList removedUserDataPaths;
    // The host application that keeps the device package in use.
    std::optional<QString> blockedByHost;
    // The product as scanned after the removal.
    std::optional<InstallationState> stateAfter;

    bool operator==(const UninstallOutcome &) const = default;
};

// Thrown by a device package remover while Live or Max runs; nothing was
// touched.
class DevicePackageHostRunning final : public std::exception
{
public:
    explicit DevicePackageHostRunning(QString host)
        : m_host(std::move(host))
        , m_what(m_host.toStdString() + " is running")
    {
    }
    const QString &host() const { return m_host; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_host;
    std::string m_what;
};

// Removes the Max for Live device package from a Max packages folder (the
// device installer does the work). Throws DevicePackageHostRunning while a
// host application runs, any other exception when the removal fails;
// returns whether everything was removed.
class DevicePackageRemover
{
public:
    virtual ~DevicePackageRemover() = default;
    virtual bool uninstall(const QString &packagesFolder) = 0;
};

// Removes what the installation scan finds of a product, optionally its user
// data, and reports what happened. Main thread; synchronous; never throws.
//
// Only what lies directly in one of the scan's folders under a plain name is
// removed. A link is unlinked and its target left alone; a component found
// anywhere else is reported failed and left untouched. A component in a
// system folder that a package installed is never deleted, not even by
// root: removing it behind dpkg's back would leave the package installed
// without its files. It is reported system-blocked with its package.
class UninstallService final
{
public:
    // `inventory` and `deviceRemover` must outlive the service; without a
    // device remover the device product cannot be uninstalled.
    UninstallService(const InstallationInventory &inventory, DevicePackageRemover *deviceRemover);

    // `knownOwners`: what dpkg already said of system components (by path),
    // asked beforehand away from the main thread; a system component it
    // does not name is asked about here.
    UninstallOutcome uninstall(const QString &productId, const QString &productName,
                               const std::optional<QString> &installNameOverride, bool removeUserData,
                               const QHash<QString, platform::DpkgOwner> &knownOwners = {});

    // The folder holding the products' user data: "Kimbet" in the
    // application support folder.
    static QString userDataFolder();
    // Whether this user may delete the item at `path`: its folder can be
    // written.
    static bool folderAllowsDelete(const QString &path);

    void setDeviceRemover(DevicePackageRemover *deviceRemover) { m_deviceRemover = deviceRemover; }
    DevicePackageRemover *deviceRemover() const { return m_deviceRemover; }

private:
    UninstallOutcome uninstallDevicePackage(const QString &productId, const QString &productName,
                                            const std::optional<QString> &installNameOverride,
                                            const InstallationState &found);
    QStringList removeUserDataFiles(const QString &productId);
    // Whether `path` is directly inside one of the scan's folders under a
    // name of one path component.
    bool liesInScanRoot(const QString &path) const;

    const InstallationInventory &m_inventory;
    DevicePackageRemover *m_deviceRemover;
};
