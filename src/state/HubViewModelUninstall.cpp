// Uninstalling a product: the confirmation handshake and the removal.
#include "state/HubViewModel.h"

#include "core/HubLog.h"

void HubViewModel::setPendingUninstall(const std::optional<Product> &value)
{
    assignObserved(m_pendingUninstall, value, &HubViewModel::pendingUninstallChanged);
}

void HubViewModel::setUninstallingProductIds(const QSet<QString> &value)
{
    assignObserved(m_uninstallingProductIds, value, &HubViewModel::uninstallingProductIdsChanged);
}

void HubViewModel::requestUninstall(const Product &product)
{
    const InstallationState state = installationState(product);
    if (state.components.isEmpty())
        return;
    HubFileLog::append(QStringLiteral("[Uninstall] ") + product.id + QStringLiteral(": onay istendi — ")
                       + state.formatsText());
    setPendingUninstall(product);
}

void HubViewModel::cancelUninstallRequest()
{
    if (m_pendingUninstall)
        HubFileLog::append(QStringLiteral("[Uninstall] ") + m_pendingUninstall->id + QStringLiteral(": onay iptal edildi"));
    setPendingUninstall(std::nullopt);
}

std::optional<QString> HubViewModel::uninstallSentence(const QString &name, const UninstallOutcome &outcome)
{
    if (outcome.blockedByHost) {
        const QString &host = *outcome.blockedByHost;
        return QStringLiteral("Close ") + host + QStringLiteral(" to uninstall ") + name
            + QStringLiteral(". Max keeps the package in use while ") + host + QStringLiteral(" is open.");
    }
    if (!outcome.systemBlocked.isEmpty()) {
        const auto count = outcome.removed.size();
        QStringList paths;
        for (const InstalledComponent &component : outcome.systemBlocked)
            paths.append(component.path);
        return name + QStringLiteral(": removed ") + QString::number(count) + QStringLiteral(" item")
            + (count == 1 ? QString() : QStringLiteral("s"))
            + QStringLiteral(", but a copy in a system folder needs an administrator to delete:\n")
            + paths.join(QLatin1Char('\n'));
    }
    if (!outcome.failed.isEmpty()) {
        QStringList paths;
        for (const UninstallFailure &failure : outcome.failed)
            paths.append(failure.path);
        return name + QStringLiteral(" could not be fully removed. Please delete manually:\n")
            + paths.join(QLatin1Char('\n'));
    }
    if (!outcome.stateAfter || !outcome.stateAfter->components.isEmpty())
        return name + QStringLiteral(" could not be fully removed. Please remove the files manually.");
    return std::nullopt;
}

// Runs to its end without suspending: the removal is synchronous file work
// on the main thread.
QCoro::Task<bool> HubViewModel::uninstall(Product product, bool removeUserData)
{
    const bool leftNothing = uninstallNow(product, removeUserData);
    co_return leftNothing;
}

bool HubViewModel::uninstallNow(const Product &product, bool removeUserData)
{
    if (m_uninstallingProductIds.contains(product.id))
        return false;
    QSet<QString> running = m_uninstallingProductIds;
    running.insert(product.id);
    setUninstallingProductIds(running);

    setPendingUninstall(std::nullopt);
    setErrorMessage(std::nullopt);

    UninstallOutcome outcome;
    try {
        outcome = m_uninstallService->uninstall(product.id, product.name, product.explicitInstallName(), removeUserData);
    } catch (...) {
        // The service never throws; a failure here still leaves nothing marked as running.
    }
    const QList<Product> rescanned{product};
    refreshInstallationStates(rescanned, QStringLiteral("uninstall:") + product.id);

    QSet<QString> done = m_uninstallingProductIds;
    done.remove(product.id);
    setUninstallingProductIds(done);

    const std::optional<QString> sentence = uninstallSentence(product.name, outcome);
    if (!sentence)
        return true;
    setErrorMessage(sentence);
    return false;
}
