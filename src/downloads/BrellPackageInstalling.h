#pragma once

#include <QCoro/QCoroTask>

// The device package's download-and-install pass, which the device
// product's install button runs instead of queueing a download. It puts its
// own failure on the error line.
class BrellPackageInstalling
{
public:
    virtual ~BrellPackageInstalling() = default;
    virtual QCoro::Task<void> installBrellPackage() = 0;
};
