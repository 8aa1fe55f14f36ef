#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include "core/BrellEngineRelease.h"
#include "core/Product.h"
#include "downloads/BrellPackageInstalling.h"

class HubNetwork;
class BrellV1Coordinator;

// The device installer's part of the application's state object: it owns the
// one install coordinator (created on first use, kept for the link's life),
// starts passes for the device product, turns the notice a pass leaves into
// the state object's error line and rescans the device product whenever the
// package changed. The download queue runs the device product's install
// through it (BrellPackageInstalling).
//
// The state object keeps one link and hands it what it needs through Host;
// each function there holds the state object weakly and does nothing once it
// is gone. Everything runs on the main thread.
class BrellStateLink final : public QObject, public BrellPackageInstalling
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrellStateLink)

public:
    struct Host
    {
        // The backend client's resolveBrellEngine("mac"), errors passed through.
        std::function<QCoro::Task<BrellEngineRelease>()> resolveEngine;
        // Whether a session is stored.
        std::function<bool()> hasSession;
        // Ends the signed-in state.
        std::function<void()> signOut;
        // The state object's error line.
        std::function<std::optional<QString>()> errorMessage;
        std::function<void(const std::optional<QString> &)> setErrorMessage;
        // The catalogue products of the device product rows (id "brell").
        std::function<QList<Product>()> deviceProducts;
        // Rescans the given products' installations (the reason goes to the log).
        std::function<void(const QList<Product> &, const QString &reason)> refreshInstallationStates;
    };

    BrellStateLink(Host host, HubNetwork &network, QObject *parent = nullptr);
    ~BrellStateLink() override;

    // The one coordinator, made on first access.
    BrellV1Coordinator *brell();

    // Runs a pass and turns its notice into the error line. Never throws.
    QCoro::Task<void> installBrellPackage() override;
    // Rescans the device rows and clears the error line this link set once a
    // version is installed and no host wait is armed.
    void brellPackageChanged();

    // The notice text installBrellPackage() last put into the error line.
    const std::optional<QString> &brellBannerMessage() const { return m_brellBannerMessage; }

    static QString renewedSessionText();

private:
    Host m_host;
    HubNetwork &m_network;
    BrellV1Coordinator *m_brell = nullptr;
    std::optional<QString> m_brellBannerMessage;
};
