#pragma once

#include "downloads/UninstallService.h"

// The uninstaller's way to the device package: removes it through the device
// installer, turning its "host running" failure into the uninstaller's own.
class BrellPackageRemover final : public DevicePackageRemover
{
public:
    bool uninstall(const QString &packagesFolder) override;
};
