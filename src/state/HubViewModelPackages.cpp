// Plug-in packages installed and updated through the system's package
// service: the checked package goes to the service, which asks the user to
// authorize it, reports its percentage and a real result.
#include "state/HubViewModel.h"

#include <QFileInfo>

#include "core/HubLog.h"

bool HubViewModel::usesPackageService() const
{
    return m_packageService && m_packageService->isAvailable();
}

std::optional<int> HubViewModel::packageInstallPercent(const QString &productId) const
{
    const auto it = m_packageInstallPercentByProductId.constFind(productId);
    if (it == m_packageInstallPercentByProductId.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<HubViewModel::PackageNotice> HubViewModel::packageNotice(const QString &productId) const
{
    const auto it = m_packageNoticeByProductId.constFind(productId);
    if (it == m_packageNoticeByProductId.constEnd())
        return std::nullopt;
    return *it;
}

void HubViewModel::setPackageNotice(const QString &productId, const std::optional<PackageNotice> &notice)
{
    const bool changed = notice ? m_packageNoticeByProductId.value(productId) != *notice
                                    || !m_packageNoticeByProductId.contains(productId)
                                : m_packageNoticeByProductId.contains(productId);
    if (!changed)
        return;
    if (notice)
        m_packageNoticeByProductId.insert(productId, *notice);
    else
        m_packageNoticeByProductId.remove(productId);
    emit installWatchesChanged();
}

void HubViewModel::installThroughPackageService(const Product &product, const QString &path)
{
    const QString id = product.id;
    if (const HubTaskHandle old = m_installRefreshTasksByProductId.value(id))
        old->cancel();
    setPackageNotice(id, std::nullopt);
    const InstallationState baseline = installationState(product);
    m_installWatchBaselineByProductId.insert(id, baseline);
    m_installerAppsByProductId.remove(id);
    m_packageInstallPercentByProductId.remove(id);
    m_packageInstallingIds.insert(id);
    auto task = std::make_shared<CancellationToken>();
    m_installRefreshTasksByProductId.insert(id, task);
    HubFileLog::append(QStringLiteral("[Install] ") + id + QStringLiteral(": package service installs ")
                       + QFileInfo(path).fileName() + QStringLiteral(" (installed=")
                       + baseline.version().value_or(QStringLiteral("\u2014")) + QStringLiteral(")"));
    QPointer<platform::PackageJob> job = m_packageService->installFile(path);
    connect(job, &platform::PackageJob::progressChanged, this, [this, id, task](int percent) {
        if (task->isCancelled() || m_installRefreshTasksByProductId.value(id) != task)
            return;
        if (m_packageInstallPercentByProductId.value(id, -1) == percent)
            return;
        m_packageInstallPercentByProductId.insert(id, percent);
        emit installWatchesChanged();
    });
    connect(job, &platform::PackageJob::finished, this,
            [this, product, task](const platform::PackageOutcome &outcome) { finishPackageInstall(product, task, outcome); });
    // Closing the watch (sign-out, a new install of the product) asks the
    // service to stop.
    connect(task.get(), &CancellationToken::cancelled, job, &platform::PackageJob::cancel);
    emit installWatchesChanged();
}

void HubViewModel::finishPackageInstall(const Product &product, const HubTaskHandle &task,
                                        const platform::PackageOutcome &outcome)
{
    const QString id = product.id;
    HubFileLog::append(QStringLiteral("[Install] ") + id + QStringLiteral(": package service ")
                       + platform::packageOutcomeKindString(outcome.kind)
                       + (outcome.message.isEmpty() ? QString() : QStringLiteral(": ") + HubLog::redact(outcome.message)));
    // A newer install of the product, or sign-out, owns the row now; with
    // no newer install, the dock lets go of this one all the same.
    if (m_installRefreshTasksByProductId.value(id) != task) {
        if (!m_installRefreshTasksByProductId.contains(id) && m_packageInstallingIds.remove(id))
            emit installWatchesChanged();
        return;
    }
    m_packageInstallPercentByProductId.remove(id);
    m_packageInstallingIds.remove(id);
    // The service is done with the copy it was given.
    dropHandOverCopy(id);
    using Kind = platform::PackageOutcome::Kind;
    switch (outcome.kind) {
    case Kind::succeeded: {
        refreshInstallationStates(QList<Product>{product}, QStringLiteral("packageInstall:") + id);
        closeInstallWatch(id);
        if (installationState(product).components.isEmpty()) {
            // The service installed the package, yet no bundle of the
            // product is where plug-ins are looked for.
            setPackageNotice(id, PackageNotice{QStringLiteral("The package was installed, but ") + product.name
                                                   + QStringLiteral(" was not found in a VST3 folder."),
                                               true});
            return;
        }
        forgetReadyInstaller(id, QStringLiteral("installed"));
        return;
    }
    case Kind::refused:
    case Kind::cancelled:
        // Nothing changed: the package stays ready to install.
        closeInstallWatch(id);
        setPackageNotice(id, PackageNotice{packageInstallCancelledText(), false});
        emit readyInstallersChanged();
        return;
    case Kind::failed:
    case Kind::timedOut:
        break;
    }
    closeInstallWatch(id);
    setPackageNotice(id, PackageNotice{outcome.message, true});
    emit readyInstallersChanged();
    setErrorMessage(product.name + QStringLiteral(" could not be installed: ") + outcome.message);
}
