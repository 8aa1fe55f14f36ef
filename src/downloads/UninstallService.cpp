/*
 * Removes the components that an inventory scan finds for a product, then rescans to report what
 * is left. A component is removed only when it lies directly inside one of the inventory's root
 * folders. A system-domain component is also removed only when the package database says no
 * package owns it; every other component stays in place and is recorded in the outcome's lists.
 * One product id goes to the device package remover instead. On request, entries in the user data
 * folder whose names match the product id are removed too.
 */
#include "downloads/UninstallService.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/HubLog.h"
#include "platform/PackageService.h"
#include "platform/Paths.h"

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString line(const QString &productId, const QString &text)
{
    return QStringLiteral("[Uninstall] ") + productId + QStringLiteral(": ") + text;
}

// The description of a std::error_code in its category's words.
QString errorText(const std::error_code &code)
{
    return QString::fromStdString(code.message());
}

// Removes a file or a folder with everything in it; a link is unlinked, never
// followed. A folder whose parent cannot be written is refused before
// anything inside it goes, so a refused bundle stays whole. Returns the
// error's description when the item could not be removed.
std::optional<QString> removeItem(const QString &path)
{
    namespace fs = std::filesystem;
    // encodeName gives the path in the local byte encoding the file system uses.
    const fs::path target(QFile::encodeName(path).toStdString());
    std::error_code code;
    // symlink_status does not follow links, so a link is judged, and later removed, as a link.
    const fs::file_status status = fs::symlink_status(target, code);
    if (code) {
        // An item that is already gone counts as removed.
        if (code == std::errc::no_such_file_or_directory)
            return std::nullopt; // already gone
        return errorText(code);
    }
    // The parent's permissions are checked before anything is touched, so a folder that cannot be
    // unlinked keeps its contents; errno still holds the failure of that check.
    if (!UninstallService::folderAllowsDelete(path))
        return errorText(std::error_code(errno, std::generic_category()));
    if (fs::is_symlink(status)) {
        // Only the link itself goes; its target is untouched.
        if (::unlink(target.c_str()) != 0)
            return errorText(std::error_code(errno, std::generic_category()));
        return std::nullopt;
    }
    fs::remove_all(target, code);
    if (code)
        return errorText(code);
    return std::nullopt;
}

// True only for a single path component: it rejects "", ".", "..", any slash and any NUL.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// Hashes the path and the reason together, so two failures on one path with different reasons hash
// apart.
size_t qHash(const UninstallFailure &failure, size_t seed) noexcept
{
    return qHashMulti(seed, failure.path, failure.reason);
}

UninstallService::UninstallService(const InstallationInventory &inventory, DevicePackageRemover *deviceRemover)
    : m_inventory(inventory)
    , m_deviceRemover(deviceRemover)
{
}

QString UninstallService::userDataFolder()
{
    return platform::Paths::applicationSupport() + QStringLiteral("/Kimbet");
}

// Unlinking an entry needs write and search rights on its parent: for "/a/b/X.vst3" the check is
// on "/a/b".
bool UninstallService::folderAllowsDelete(const QString &path)
{
    const QByteArray parent = QFile::encodeName(QFileInfo(path).path());
    return ::access(parent.constData(), W_OK | X_OK) == 0;
}

// True only for direct children of a root. With the root "/r", "/r/X.vst3" passes, while
// "/r/sub/X.vst3" and "/r/.." fail on isPlainName, and the trailing slash keeps "/rx/X" from
// matching "/r".
bool UninstallService::liesInScanRoot(const QString &path) const
{
    const InstallationInventory::Roots &roots = m_inventory.roots();
    QStringList folders = roots.userVst3 + roots.userApplications + roots.systemVst3 + roots.systemApplications;
    folders.append(roots.maxPackages);
    for (const QString &folder : std::as_const(folders)) {
        if (folder.isEmpty())
            continue;
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (path.startsWith(prefix) && isPlainName(path.mid(prefix.size())))
            return true;
    }
    return false;
}

UninstallOutcome UninstallService::uninstall(const QString &productId, const QString &productName,
                                             const std::optional<QString> &installNameOverride, bool removeUserData,
                                             const QHash<QString, platform::DpkgOwner> &knownOwners)
{
    // The scan before any removal decides what is attempted.
    const InstallationState found = m_inventory.scan(productId, productName, installNameOverride);
    HubFileLog::append(line(productId, QStringLiteral("başlıyor — bulunan parça=")
                                           + QString::number(found.components.size())
                                           + QStringLiteral(" removeUserData=") + flag(removeUserData)));

    // This product id, matched in any case, is removed through the device package remover rather
    // than item by item.
    if (productId.toLower() == QLatin1String("brell"))
        return uninstallDevicePackage(productId, productName, installNameOverride, found);

    UninstallOutcome outcome;
    for (const InstalledComponent &component : found.components) {
        const QString domain = installDomainString(component.domain);
        std::optional<QString> error;
        const bool inScanRoot = liesInScanRoot(component.path);
        // The package database is queried only for system-domain items in a root, and an entry in
        // `knownOwners` saves the query. Any other item gets a known owner with no package name.
        const platform::DpkgOwner owner = inScanRoot && component.domain == InstallDomain::system
            ? (knownOwners.contains(component.path) ? knownOwners.value(component.path)
                                                    : platform::dpkgOwnerOf(component.path))
            : platform::DpkgOwner{true, {}};
        // The order matters: location first, then package ownership, then whether ownership is
        // known; only after all three is the item removed.
        if (!inScanRoot) {
            error = QStringLiteral("Not directly inside an installation folder; left in place.");
        } else if (owner.owned()) {
            error = QStringLiteral("Installed by the package ") + owner.package
                + QStringLiteral("; left to the package manager.");
            outcome.systemPackages.insert(component.path, owner.package);
        } else if (!owner.known) {
            error = QStringLiteral("The package database did not say whether a package owns it; left in place.");
            outcome.systemOwnerUnknown.append(component.path);
        } else {
            error = removeItem(component.path);
        }
        if (!error) {
            outcome.removed.append(component);
            HubFileLog::append(line(productId, QStringLiteral("silindi (") + domain + QStringLiteral(") \u2192 ")
                                                   + component.path));
            continue;
        }
        HubFileLog::append(line(productId, QStringLiteral("SİLİNEMEDİ (") + domain + QStringLiteral(") \u2192 ")
                                               + component.path + QStringLiteral(" — ") + *error));
        // A system item inside a root that could not be removed goes to systemBlocked, so a
        // package-owned item is listed both there and in systemPackages.
        if (component.domain == InstallDomain::system && liesInScanRoot(component.path))
            outcome.systemBlocked.append(component);
        else
            outcome.failed.append({component.path, *error});
    }
    if (removeUserData)
        outcome.removedUserDataPaths = removeUserDataFiles(productId);

    // The rescan reports what remains; `complete` is used only for the log line.
    const InstallationState after = m_inventory.scan(productId, productName, installNameOverride);
    outcome.stateAfter = after;
    const bool complete = outcome.failed.isEmpty() && outcome.systemBlocked.isEmpty() && after.components.isEmpty();
    HubFileLog::append(line(productId, QStringLiteral("bitti — kalan parça=") + QString::number(after.components.size())
                                           + QStringLiteral(" tamKaldırıldı=") + flag(complete)));
    return outcome;
}

UninstallOutcome UninstallService::uninstallDevicePackage(const QString &productId, const QString &productName,
                                                           const std::optional<QString> &installNameOverride,
                                                           const InstallationState &found)
{
    UninstallOutcome outcome;
    // Marks every found component as failed with the same reason.
    auto failAll = [&outcome, &found](const QString &reason) {
        for (const InstalledComponent &component : found.components)
            outcome.failed.append({component.path, reason});
    };
    try {
        if (!m_deviceRemover)
            throw std::runtime_error("The device package installer is not available.");
        // On success, every found component counts as removed; the rescan below shows what is
        // really left.
        m_deviceRemover->uninstall(m_inventory.roots().maxPackages);
        outcome.removed = found.components;
    } catch (const DevicePackageHostRunning &running) {
        failAll(running.host() + QStringLiteral(" is running"));
        outcome.blockedByHost = running.host();
    } catch (const std::exception &error) {
        failAll(QString::fromUtf8(error.what()));
    } catch (...) {
        failAll(QStringLiteral("Unknown error"));
    }

    const InstallationState after = m_inventory.scan(productId, productName, installNameOverride);
    outcome.stateAfter = after;
    const bool complete = outcome.failed.isEmpty() && after.components.isEmpty();
    HubFileLog::append(line(productId, QStringLiteral("QUARLO done, left=") + QString::number(after.components.size())
                                           + QStringLiteral(" fully_removed=") + flag(complete)));
    return outcome;
}

QStringList UninstallService::removeUserDataFiles(const QString &productId)
{
    const QString folder = userDataFolder();
    const QString wanted = productId.toLower();
    // Hidden and system entries are listed too, so a dot-named entry can match; the listing is
    // sorted by name.
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList removed;
    for (const QString &name : entries) {
        // Only an entry whose whole name equals the product id, ignoring case, is taken: the id
        // "Foo" matches "foo" and "FOO", not "foo.cfg".
        if (name.compare(wanted, Qt::CaseInsensitive) != 0 || !isPlainName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        // A failure is logged and skipped; only the paths actually removed are returned.
        if (const auto error = removeItem(path)) {
            HubFileLog::append(line(productId, QStringLiteral("kullanıcı verisi silinemedi \u2192 ") + path
                                                   + QStringLiteral(" — ") + *error));
            continue;
        }
        removed.append(path);
        HubFileLog::append(line(productId, QStringLiteral("kullanıcı verisi silindi \u2192 ") + path));
    }
    return removed;
}
