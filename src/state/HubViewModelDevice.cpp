// The device package installer as the state object offers it: one link that
// owns the install coordinator, whose host functions reach this object weakly.
#include "state/HubViewModel.h"

#include <stdexcept>

#include "core/APIClient.h"
#include "state/BrellStateLink.h"
#include "device/BrellV1Coordinator.h"

BrellStateLink *HubViewModel::makeDeviceLink()
{
    const QPointer<HubViewModel> self(this);
    BrellStateLink::Host host;
    host.resolveEngine = [self]() -> QCoro::Task<BrellEngineRelease> {
        if (!self)
            throw std::runtime_error("the application state is gone");
        // The package is the same archive on every desktop.
        return self->m_apiClient->resolveBrellEngine(QStringLiteral("mac"));
    };
    host.hasSession = [self] { return self && self->m_session.has_value(); };
    host.signOut = [self] {
        if (self)
            self->signOut();
    };
    host.errorMessage = [self]() -> std::optional<QString> {
        return self ? self->m_errorMessage : std::nullopt;
    };
    host.setErrorMessage = [self](const std::optional<QString> &text) {
        if (self)
            self->setErrorMessage(text);
    };
    host.deviceProducts = [self] {
        QList<Product> devices;
        if (!self)
            return devices;
        for (const ProductItem &item : std::as_const(self->m_products)) {
            if (item.product.id.toLower() == QLatin1String("brell"))
                devices.append(item.product);
        }
        return devices;
    };
    host.refreshInstallationStates = [self](const QList<Product> &products, const QString &reason) {
        if (self)
            self->refreshInstallationStates(products, reason);
    };
    // Deleted by hand before the network it uses (see the destructor).
    return new BrellStateLink(std::move(host), *m_network);
}

BrellV1Coordinator *HubViewModel::brell()
{
    return m_deviceLink->brell();
}

QCoro::Task<void> HubViewModel::installBrellPackage()
{
    return m_deviceLink->installBrellPackage();
}

void HubViewModel::brellPackageChanged()
{
    m_deviceLink->brellPackageChanged();
}

std::optional<QString> HubViewModel::brellBannerMessage() const
{
    return m_deviceLink->brellBannerMessage();
}
