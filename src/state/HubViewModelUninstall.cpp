// Uninstalling a product: the confirmation handshake and the removal.
#include "state/HubViewModel.h"

#include <algorithm>

#include <QFileInfo>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include "core/HubLog.h"
#include "core/ShellWords.h"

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
    lookUpPackageOwners(product);
    setPendingUninstall(product);
}

std::optional<HubViewModel::PackageOwners> HubViewModel::packageOwners(const QString &productId) const
{
    const auto it = m_packageOwnersByProductId.constFind(productId);
    if (it == m_packageOwnersByProductId.constEnd())
        return std::nullopt;
    return *it;
}

void HubViewModel::setPackageOwners(const QString &productId, const PackageOwners &owners)
{
    const auto it = m_packageOwnersByProductId.constFind(productId);
    if (it != m_packageOwnersByProductId.constEnd() && *it == owners)
        return;
    m_packageOwnersByProductId.insert(productId, owners);
    emit packageOwnersChanged();
}

QString HubViewModel::removalCommand(const PackageOwner &owner)
{
    if (!owner.name.isEmpty() && platform::isPackageName(owner.name))
        return QStringLiteral("sudo apt remove ") + ShellWords::quoted(owner.name);
    // Deleting what a package may have installed would leave dpkg listing
    // files that are gone.
    if (owner.couldNotTell)
        return ownerQueryCommand(owner.path);
    return QStringLiteral("sudo rm -r ") + ShellWords::quoted(owner.path);
}

QString HubViewModel::ownerQueryCommand(const QString &path)
{
    return QStringLiteral("dpkg -S ") + ShellWords::quoted(path);
}

namespace {

// What removes a system component that the package service does not: dpkg's
// own database says whether a package installed it (then the uninstall
// leaves it to the package manager), else the folder's rights say whether
// the uninstall can delete it.
HubViewModel::PackageOwner ownerWithoutService(const QString &path, const platform::DpkgOwner &dpkg)
{
    HubViewModel::PackageOwner owner{path, {}, {}};
    owner.name = dpkg.package;
    const QFileInfo item(path);
    owner.deletable = dpkg.known && !dpkg.owned() && (item.exists() || item.isSymLink())
        && UninstallService::folderAllowsDelete(path);
    owner.couldNotTell = !dpkg.known;
    owner.lookedUp = true;
    return owner;
}

QStringList pathsOf(const QList<InstalledComponent> &components)
{
    QStringList paths;
    for (const InstalledComponent &component : components)
        paths.append(component.path);
    return paths;
}

} // namespace

// Each system copy is looked up on its own, away from the main thread (the
// package service's search, or dpkg's database, which takes some tenths of a
// second a copy on a full system); until its answer came, nothing is said of
// what the uninstall will do with it.
void HubViewModel::lookUpPackageOwners(const Product &product)
{
    const QString id = product.id;
    const QList<InstalledComponent> system = installationState(product).systemComponents();
    PackageOwners owners;
    owners.viaService = !system.isEmpty() && usesPackageService();
    for (const InstalledComponent &component : system)
        owners.owners.append({component.path, {}, {}});
    owners.complete = system.isEmpty();
    setPackageOwners(id, owners);
    for (const InstalledComponent &component : system) {
        const QString path = component.path;
        if (!owners.viaService) {
            settleWithoutService(QPointer<HubViewModel>(this), id, path);
            continue;
        }
        platform::PackageJob *job = m_packageService->searchOwner(path);
        connect(job, &platform::PackageJob::finished, this,
                [this, id, path](const platform::PackageOutcome &outcome) {
                    const QString packageId = outcome.succeeded() ? outcome.packageIds.value(0) : QString();
                    const QString name = platform::PackageId::parse(packageId).name;
                    if (platform::isPackageName(name)) {
                        answerPackageOwner(id, {path, name, packageId, true, false});
                        return;
                    }
                    // The service names no package: the uninstall deals with
                    // the copy itself.
                    settleWithoutService(QPointer<HubViewModel>(this), id, path);
                });
    }
}

QCoro::Task<void> HubViewModel::settleWithoutService(QPointer<HubViewModel> self, QString productId, QString path)
{
    // Named, never a temporary of the co_await expression (GCC 12 destroys
    // those twice).
    QCoro::Task<QHash<QString, platform::DpkgOwner>> asking = askDpkgOwners(self, QStringList{path});
    const QHash<QString, platform::DpkgOwner> dpkg = co_await std::move(asking);
    if (!self)
        co_return;
    self->answerPackageOwner(productId, ownerWithoutService(path, dpkg.value(path)));
}

void HubViewModel::answerPackageOwner(const QString &productId, const PackageOwner &answer)
{
    const auto found = m_packageOwnersByProductId.constFind(productId);
    if (found == m_packageOwnersByProductId.constEnd())
        return;
    PackageOwners next = *found;
    for (PackageOwner &owner : next.owners) {
        if (owner.path == answer.path)
            owner = answer;
    }
    next.complete = std::all_of(next.owners.cbegin(), next.owners.cend(),
                                [](const PackageOwner &owner) { return owner.lookedUp; });
    setPackageOwners(productId, next);
}

QCoro::Task<platform::PackageOutcome> HubViewModel::awaitPackageJob(platform::PackageJob *job)
{
    // Through a future: the job deletes itself right after it finished.
    auto promise = std::make_shared<QPromise<platform::PackageOutcome>>();
    QFuture<platform::PackageOutcome> future = promise->future();
    promise->start();
    QObject::connect(job, &platform::PackageJob::finished, [promise](const platform::PackageOutcome &outcome) {
        promise->addResult(outcome);
        promise->finish();
    });
    co_return co_await future;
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
        const QString removed = name + QStringLiteral(": removed ") + QString::number(count) + QStringLiteral(" item")
            + (count == 1 ? QString() : QStringLiteral("s"));
        // Copies whose owner could not be told get the question to the
        // package manager, never a command that deletes them.
        QStringList paths;
        QStringList commands;
        QStringList questions;
        for (const InstalledComponent &component : outcome.systemBlocked) {
            if (outcome.systemOwnerUnknown.contains(component.path)) {
                questions.append(ownerQueryCommand(component.path));
                continue;
            }
            paths.append(component.path);
            const QString command =
                removalCommand({component.path, outcome.systemPackages.value(component.path), {}});
            if (!commands.contains(command))
                commands.append(command);
        }
        QString sentence;
        if (!paths.isEmpty() && outcome.systemPackages.isEmpty()) {
            sentence = removed + QStringLiteral(", but a copy in a system folder needs an administrator to delete:\n")
                + paths.join(QLatin1Char('\n'));
        } else if (!paths.isEmpty()) {
            // What a package installed is for the package manager to remove.
            const bool allPackaged = outcome.systemPackages.size() == paths.size();
            sentence = removed
                + (allPackaged
                       ? QStringLiteral(", but a copy in a system folder was installed by a package. Remove it with:\n")
                       : QStringLiteral(", but copies in system folders need an administrator. Remove them with:\n"))
                + commands.join(QLatin1Char('\n'));
        }
        if (questions.isEmpty())
            return sentence;
        const bool one = questions.size() == 1;
        const QString left = one ? QStringLiteral("; it was left in place. Ask the package manager:\n")
                                 : QStringLiteral("; they were left in place. Ask the package manager:\n");
        if (sentence.isEmpty())
            return removed
                + (one ? QStringLiteral(", but could not tell whether a package installed a copy in a system folder")
                       : QStringLiteral(", but could not tell whether a package installed copies in system folders"))
                + left + questions.join(QLatin1Char('\n'));
        return sentence
            + (one ? QStringLiteral("\nCould not tell whether a package installed the other copy")
                   : QStringLiteral("\nCould not tell whether a package installed the other copies"))
            + left + questions.join(QLatin1Char('\n'));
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

// A component in a system folder that a package owns is removed by
// removing that package through the package service (which asks the user to
// authorize it). Without the service, dpkg is asked who owns each system
// component on a worker first (it takes some tenths of a second a copy on a
// full system). The rest is synchronous file work on the main thread.
QCoro::Task<bool> HubViewModel::uninstall(Product product, bool removeUserData)
{
    if (m_uninstallingProductIds.contains(product.id))
        co_return false;
    const QList<InstalledComponent> system = installationState(product).systemComponents();
    if (system.isEmpty())
        co_return uninstallNow(product, removeUserData);

    QPointer<HubViewModel> self(this);
    const QString id = product.id;
    markUninstalling(id, true);
    setPendingUninstall(std::nullopt);
    setErrorMessage(std::nullopt);

    if (!usesPackageService()) {
        QCoro::Task<QHash<QString, platform::DpkgOwner>> asking = askDpkgOwners(self, pathsOf(system));
        const QHash<QString, platform::DpkgOwner> owners = co_await std::move(asking);
        if (!self)
            co_return false;
        co_return self->removeNow(product, removeUserData, owners);
    }

    const auto known = packageOwners(id);
    QList<PackageOwner> packages;
    for (const InstalledComponent &component : system) {
        PackageOwner owner{component.path, {}, {}};
        if (known) {
            for (const PackageOwner &k : known->owners)
                if (k.path == component.path && !k.packageId.isEmpty())
                    owner = k;
        }
        if (owner.packageId.isEmpty()) {
            const platform::PackageOutcome found = co_await awaitPackageJob(m_packageService->searchOwner(component.path));
            if (!self)
                co_return false;
            const QString packageId = found.succeeded() ? found.packageIds.value(0) : QString();
            if (platform::isPackageName(platform::PackageId::parse(packageId).name)) {
                owner.packageId = packageId;
                owner.name = platform::PackageId::parse(packageId).name;
            }
        }
        const bool listed = std::any_of(packages.begin(), packages.end(),
                                        [&owner](const PackageOwner &p) { return p.packageId == owner.packageId; });
        if (!owner.packageId.isEmpty() && !listed)
            packages.append(owner);
    }

    std::optional<QString> failure;
    for (const PackageOwner &package : std::as_const(packages)) {
        HubFileLog::append(QStringLiteral("[Uninstall] ") + id + QStringLiteral(": package service removes ") + package.name);
        const platform::PackageOutcome outcome =
            co_await awaitPackageJob(self->m_packageService->removePackage(package.packageId));
        if (!self)
            co_return false;
        HubFileLog::append(QStringLiteral("[Uninstall] ") + id + QStringLiteral(": package service ")
                           + platform::packageOutcomeKindString(outcome.kind)
                           + (outcome.message.isEmpty() ? QString() : QStringLiteral(": ") + outcome.message));
        if (outcome.succeeded())
            continue;
        using Kind = platform::PackageOutcome::Kind;
        failure = outcome.kind == Kind::refused || outcome.kind == Kind::cancelled
            ? product.name + QStringLiteral(": uninstall was cancelled; nothing was removed.")
            : product.name + QStringLiteral(": the package ") + package.name + QStringLiteral(" could not be removed: ")
                + outcome.message;
        break;
    }
    if (failure) {
        self->markUninstalling(id, false);
        self->refreshInstallationStates(QList<Product>{product}, QStringLiteral("uninstall:") + id);
        self->setErrorMessage(failure);
        co_return false;
    }
    // What is left (copies in the user's folders, system copies no package
    // owns, user data) and the rescan.
    self->refreshInstallationStates(QList<Product>{product}, QStringLiteral("uninstall:") + id);
    QCoro::Task<QHash<QString, platform::DpkgOwner>> asking =
        askDpkgOwners(self, pathsOf(self->installationState(product).systemComponents()));
    const QHash<QString, platform::DpkgOwner> owners = co_await std::move(asking);
    if (!self)
        co_return false;
    co_return self->removeNow(product, removeUserData, owners);
}

QCoro::Task<QHash<QString, platform::DpkgOwner>> HubViewModel::askDpkgOwners(QPointer<HubViewModel> self,
                                                                            QStringList paths)
{
    QHash<QString, platform::DpkgOwner> answers;
    if (!self)
        co_return answers;
    // Every question goes out at once; then the answers are gathered. The
    // futures are held here: the answer outlives its query, which the first
    // caller to hear it lets go.
    struct Asked
    {
        QString path;
        QPointer<platform::DpkgOwnerQuery> query;
        QFuture<platform::DpkgOwner> answer;
    };
    QList<Asked> asked;
    for (const QString &path : std::as_const(paths)) {
        QPointer<platform::DpkgOwnerQuery> query = self->m_dpkgQueriesByPath.value(path);
        if (!query) {
            query = new platform::DpkgOwnerQuery(path, self->m_dpkgQueryLimitMs, self);
            self->m_dpkgQueriesByPath.insert(path, query);
        }
        asked.append({path, query, query->future()});
    }
    for (Asked &question : asked) {
        answers.insert(question.path, co_await question.answer);
        if (self && question.query && self->m_dpkgQueriesByPath.value(question.path) == question.query) {
            self->m_dpkgQueriesByPath.remove(question.path);
            question.query->deleteLater();
        }
    }
    co_return answers;
}

void HubViewModel::markUninstalling(const QString &productId, bool running)
{
    QSet<QString> ids = m_uninstallingProductIds;
    if (running)
        ids.insert(productId);
    else
        ids.remove(productId);
    setUninstallingProductIds(ids);
}

bool HubViewModel::uninstallNow(const Product &product, bool removeUserData)
{
    if (m_uninstallingProductIds.contains(product.id))
        return false;
    markUninstalling(product.id, true);
    setPendingUninstall(std::nullopt);
    setErrorMessage(std::nullopt);
    return removeNow(product, removeUserData);
}

bool HubViewModel::removeNow(const Product &product, bool removeUserData,
                             const QHash<QString, platform::DpkgOwner> &knownOwners)
{
    UninstallOutcome outcome;
    try {
        outcome = m_uninstallService->uninstall(product.id, product.name, product.explicitInstallName(), removeUserData,
                                                knownOwners);
    } catch (...) {
        // The service never throws; a failure here still leaves nothing marked as running.
    }
    const QList<Product> rescanned{product};
    refreshInstallationStates(rescanned, QStringLiteral("uninstall:") + product.id);
    markUninstalling(product.id, false);

    const std::optional<QString> sentence = uninstallSentence(product.name, outcome);
    if (!sentence)
        return true;
    setErrorMessage(sentence);
    return false;
}
