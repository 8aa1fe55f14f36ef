/*
 * Builds the install coordinator lazily and runs install passes for the device product. brell()
 * wires the coordinator's callbacks back to the link and the host through a weak pointer.
 * installBrellPackage() runs a pass and records its notice as the banner. brellPackageChanged()
 * rescans the device rows and withdraws that banner once a version is installed.
 */
#include "state/BrellStateLink.h"

#include <stdexcept>

#include <QPointer>

#include "device/BrellPackage.h"
#include "device/BrellV1Coordinator.h"

BrellStateLink::BrellStateLink(Host host, HubNetwork &network, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_network(network)
{
}

BrellStateLink::~BrellStateLink() = default;

QString BrellStateLink::renewedSessionText()
{
    return QStringLiteral("Your Kimbet connection was renewed. Sign in again to continue.");
}

BrellV1Coordinator *BrellStateLink::brell()
{
    if (m_brell)
        return m_brell;
    // Each callback captures a QPointer instead of this, so a callback that fires after the link
    // is gone returns, or throws for the engine resolver, without touching freed members.
    QPointer<BrellStateLink> self(this);
    BrellV1Coordinator::Wiring wiring;
    wiring.resolveEngine = [self]() -> QCoro::Task<BrellEngineRelease> {
        if (!self || !self->m_host.resolveEngine)
            throw std::runtime_error("the device installer has no backend");
        return self->m_host.resolveEngine();
    };
    wiring.onHubUnauthorized = [self] {
        if (!self)
            return;
        const Host &host = self->m_host;
        if (!host.hasSession || !host.hasSession())
            return;
        if (host.signOut)
            host.signOut();
        // self is checked again after signOut() returns, so the message is set only while the link
        // still exists.
        if (self && host.setErrorMessage)
            host.setErrorMessage(renewedSessionText());
    };
    wiring.packageChanged = [self] {
        if (self)
            self->brellPackageChanged();
    };
    m_brell = new BrellV1Coordinator(std::move(wiring), m_network, this);
    return m_brell;
}

QCoro::Task<void> BrellStateLink::installBrellPackage()
{
    QPointer<BrellStateLink> self(this);
    co_await brell()->installEngine();
    // The link can be destroyed while the pass is awaited; this guard keeps the coroutine from
    // reading members after that.
    if (!self)
        co_return;
    const auto &notice = m_brell->notice();
    if (notice) {
        const QString message = notice->message();
        m_brellBannerMessage = message;
        if (m_host.setErrorMessage)
            m_host.setErrorMessage(message);
    }
    brellPackageChanged();
}

void BrellStateLink::brellPackageChanged()
{
    const QList<Product> devices = m_host.deviceProducts ? m_host.deviceProducts() : QList<Product>();
    if (!devices.isEmpty() && m_host.refreshInstallationStates)
        m_host.refreshInstallationStates(devices, QStringLiteral("brell package"));

    const std::optional<QString> line = m_host.errorMessage ? m_host.errorMessage() : std::nullopt;
    // The line is cleared only while it still shows exactly the text this link set, so a different
    // error written since stays. For example, banner "X" with line "Y" leaves both untouched.
    if (m_brellBannerMessage && line && *line == *m_brellBannerMessage && !brell()->waitingForHost()
        && BrellPackage::installedVersion(BrellV1Coordinator::installRoot())) {
        if (m_host.setErrorMessage)
            m_host.setErrorMessage(std::nullopt);
        m_brellBannerMessage.reset();
    }
}
