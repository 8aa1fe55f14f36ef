/*
 * Removes the device package and rethrows the installer's host-running failure as
 * DevicePackageHostRunning, passing any other failure on unchanged.
 */
#include "state/BrellPackageRemover.h"

#include "device/BrellPackage.h"

bool BrellPackageRemover::uninstall(const QString &packagesFolder)
{
    try {
        return BrellPackage::uninstall(packagesFolder);
    } catch (const BrellPackage::Failure &failure) {
        if (failure.kind() == BrellPackage::Failure::Case::hostRunning)
            throw DevicePackageHostRunning(failure.text());
        throw;
    }
}
