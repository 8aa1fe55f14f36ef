// Ready installers and the install watch: after an installer was handed to
// the system, the product is rescanned on a ladder of delays and while the
// installer application runs, until it shows up as installed.
#include "state/HubViewModel.h"

#include <QDir>
#include <array>
#include <utility>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/HubWorker.h"
#include "core/ShellWords.h"
#include "platform/PrivateFiles.h"
#include "platform/Workspace.h"

namespace {

// The ladder's checks fall 1, 2, 3, 5, 8, 12, 20 and 30 s after it starts.
constexpr std::array<int, 8> ladderWaitsMs{1000, 1000, 1000, 2000, 3000, 4000, 8000, 10000};

// Linear search over the rows that returns a copy of the first product with this id, or nullopt
// when no row carries it, so callers can skip or close ids whose row has gone.
std::optional<Product> rowProduct(const QList<ProductItem> &rows, const QString &id)
{
    for (const ProductItem &row : rows)
        if (row.product.id == id)
            return row.product;
    return std::nullopt;
}

} // namespace

bool HubViewModel::showsUpAsInstalled(const Product &product, const InstallationState &baseline) const
{
    // The product counts as installed only if it now has at least one component and either had
    // none at the baseline or now reports a different version. For example: baseline empty and one
    // component now gives true; baseline 1.2 and now 1.2 gives false; now 1.3 gives true; no
    // components now gives false even if the baseline had some.
    const InstallationState now = installationState(product);
    if (now.components.isEmpty())
        return false;
    return baseline.components.isEmpty() || now.version() != baseline.version();
}

std::optional<QString> HubViewModel::readyInstallerURL(const Product &product) const
{
    // The path is offered only while it is recorded and the file still exists on disk.
    const auto it = m_readyInstallerURLByProductId.constFind(product.id);
    if (it == m_readyInstallerURLByProductId.constEnd() || !QFileInfo::exists(*it))
        return std::nullopt;
    // While a watch is open or a download runs, the row shows that state instead of the installer.
    if (isInstallWatchOpen(product.id) || isDownloading(product))
        return std::nullopt;
    // Only the first row with this id is consulted. An installed row hides the installer unless it
    // offers an update; with no matching row the path is still returned.
    for (const ProductItem &row : m_products) {
        if (row.product.id != product.id)
            continue;
        if (row.isInstalled && row.updateStatus() != UpdateStatus::updateAvailable)
            return std::nullopt;
        break;
    }
    return *it;
}

std::optional<HubViewModel::ReadyInstaller> HubViewModel::dockReadyInstaller() const
{
    // Walks the order from its end, so the most recently added product that passes
    // readyInstallerURL wins. Ids without a row are skipped.
    for (qsizetype i = m_readyInstallerOrder.size() - 1; i >= 0; --i) {
        const auto product = rowProduct(m_products, m_readyInstallerOrder[i]);
        if (!product)
            continue;
        if (const auto path = readyInstallerURL(*product))
            return ReadyInstaller{*product, *path};
    }
    return std::nullopt;
}

void HubViewModel::openReadyInstaller(const Product &product)
{
    // Only a product with a kept installer path is handed over; handOverReadyInstaller looks that
    // path up again itself.
    const auto it = m_readyInstallerURLByProductId.constFind(product.id);
    if (it == m_readyInstallerURLByProductId.constEnd())
        return;
    HubFileLog::append(QStringLiteral("[Install] ") + product.id + QStringLiteral(": OPEN INSTALLER -> ")
                       + QFileInfo(*it).fileName());
    handOverReadyInstaller(product);
}

QString HubViewModel::makeHandOverFolder()
{
    // The transfer folder is fetched once per object and reused. A failure is logged, and the
    // empty result tells the caller there is no folder.
    if (!m_handOverFolder) {
        QString error;
        m_handOverFolder = platform::PrivateFiles::transferFolder(&error);
        if (!m_handOverFolder) {
            HubFileLog::append(QStringLiteral("[Install] no private folder for the hand-over: ") + error);
            return {};
        }
    }
    // Each hand-over gets its own numbered subfolder (1, 2, 3…), so copies of concurrent
    // hand-overs never share a folder. The counter advances even when creating the folder fails.
    const QString folder = m_handOverFolder->filePath(QString::number(++m_handOverCount));
    return platform::PrivateFiles::makePrivateFolder(folder) ? folder : QString();
}

void HubViewModel::removeHandOverFolder(const QString &folder)
{
    // Only a folder of this object's own, never what an empty path means.
    if (folder.isEmpty() || !m_handOverFolder || QFileInfo(folder).path() != m_handOverFolder->path())
        return;
    // Deletes the numbered subfolder together with the copy inside it.
    QDir(folder).removeRecursively();
}

void HubViewModel::dropHandOverCopy(const QString &productId)
{
    // take() removes the entry, so a second call for the same product finds nothing and removes
    // nothing.
    const QString copy = m_handOverCopyByProductId.take(productId);
    if (!copy.isEmpty())
        removeHandOverFolder(QFileInfo(copy).path());
}

QString HubViewModel::takeCopyForCommand(const QString &productId)
{
    // Taking the copy out of the map moves ownership of its folder to the caller. A later
    // dropHandOverCopy or forgetReadyInstaller then no longer deletes the file the command message
    // names.
    const QString copy = m_handOverCopyByProductId.take(productId);
    if (copy.isEmpty())
        return {};
    const QString folder = QFileInfo(copy).path();
    // The command may only name a plain file in a private folder; anything else is deleted, and
    // the empty result makes the message say to download again.
    if (!platform::PrivateFiles::isPlainFile(copy) || !platform::PrivateFiles::isPrivateFolder(folder)) {
        removeHandOverFolder(folder);
        return {};
    }
    return copy;
}

void HubViewModel::showCommandMessage(const QString &productId, const QString &text, const QString &copy)
{
    // Each product has at most one message. Its folder stays on disk until the message is released
    // or replaced; a replacement removes the earlier folder unless both name the same one.
    const QString folder = copy.isEmpty() ? QString() : QFileInfo(copy).path();
    const CommandMessage earlier = m_commandMessagesByProductId.value(productId);
    if (earlier.folder != folder)
        removeHandOverFolder(earlier.folder);
    m_commandMessagesByProductId.insert(productId, CommandMessage{text, folder});
    setErrorMessage(text);
}

void HubViewModel::releaseCommandMessage(const QString &productId)
{
    const auto found = m_commandMessagesByProductId.constFind(productId);
    if (found == m_commandMessagesByProductId.constEnd())
        return;
    // Copied before erase(), which invalidates the iterator.
    const CommandMessage message = *found;
    m_commandMessagesByProductId.erase(found);
    removeHandOverFolder(message.folder);
    HubFileLog::append(QStringLiteral("[Install] ") + productId + QStringLiteral(": by-hand install line released"));
    // The error line is cleared only while it still shows this message, so a later, unrelated
    // error stays visible.
    if (errorMessage() == std::optional(message.text))
        setErrorMessage(std::nullopt);
}

void HubViewModel::releaseInstalledCommandMessages()
{
    // Nothing to release when no by-hand message is held.
    if (m_commandMessagesByProductId.isEmpty())
        return;
    // As the row reads it: installed, and no newer version offered.
    QStringList installed;
    // The ids are collected first and released in a second pass.
    for (const ProductItem &row : std::as_const(m_products)) {
        if (m_commandMessagesByProductId.contains(row.product.id) && row.isInstalled
            && row.updateStatus() != UpdateStatus::updateAvailable)
            installed.append(row.product.id);
    }
    for (const QString &id : std::as_const(installed))
        releaseCommandMessage(id);
}

void HubViewModel::handOverReadyInstaller(const Product &product)
{
    const QString id = product.id;
    // Without a kept installer there is nothing to hand over.
    const auto kept = m_readyInstallerURLByProductId.constFind(id);
    if (kept == m_readyInstallerURLByProductId.constEnd())
        return;
    // Any running ladder and exit poll for the product are stopped, and its followed installer is
    // forgotten, so the new hand-over starts from a clean watch.
    if (const HubTaskHandle old = m_installRefreshTasksByProductId.value(id))
        old->cancel();
    if (const HubTaskHandle poll = m_installerExitTasksByProductId.take(id))
        poll->cancel();
    m_installerAppsByProductId.remove(id);
    // The new token goes into the same map the ladder uses. runHandOver compares against it later
    // to tell whether a newer hand-over or a closed watch replaced it meanwhile.
    auto watch = std::make_shared<CancellationToken>();
    m_installRefreshTasksByProductId.insert(id, watch);
    // Marks the re-check as in progress until runHandOver finishes with it.
    m_handingOverIds.insert(id);
    setPackageNotice(id, std::nullopt);
    emit installWatchesChanged();
    // The coroutine is started and not awaited. The folder argument is created here and may be
    // empty when no private folder could be made.
    runHandOver(QPointer<HubViewModel>(this), product, *kept, m_acceptedInstallerByProductId.value(id),
                makeHandOverFolder(), watch);
}

QCoro::Task<void> HubViewModel::runHandOver(QPointer<HubViewModel> self, Product product, QString kept,
                                            PluginInstallerDigest::Accepted accepted, QString folder,
                                            HubTaskHandle watch)
{
    // Copies the kept package into the folder and checks it against the accepted digest on a
    // worker, away from this thread.
    const QString id = product.id;
    QString copy;
    std::optional<PluginInstallerDigest::Verdict> refused;
    try {
        // Named, never temporaries of the co_await expression (GCC 12
        // destroys those twice).
        auto check = [kept, folder, accepted] { return PluginInstallerDigest::checkedCopy(kept, folder, accepted); };
        QCoro::Task<QString> checking = HubWorker::run(std::move(check));
        copy = co_await std::move(checking);
    } catch (const PluginInstallerDigest::Failure &failure) {
        // A refusal carries its verdict; any other exception is treated as an unreadable package.
        refused = failure.verdict();
    } catch (...) {
        refused = PluginInstallerDigest::Verdict::unreadable();
    }
    // The object may have been destroyed while the worker ran; then nothing more is touched.
    if (!self)
        co_return;
    // A watch that was cancelled or replaced leaves its folder unused. The hand-over flag stays
    // set when a newer hand-over still holds a watch for this product.
    if (watch->isCancelled() || self->m_installRefreshTasksByProductId.value(id) != watch) {
        // Sign-out, or a newer hand-over of the product, took over meanwhile.
        if (!self->m_installRefreshTasksByProductId.contains(id))
            self->m_handingOverIds.remove(id);
        self->removeHandOverFolder(folder);
        co_return;
    }
    self->m_handingOverIds.remove(id);
    // A refused package is never handed to the system; its folder and partial copy go first.
    if (refused) {
        self->removeHandOverFolder(folder);
        self->refuseHandOver(product, kept, *refused);
        co_return;
    }
    // Any earlier copy's folder is removed before the new copy is recorded.
    self->dropHandOverCopy(id);
    // This checked copy takes the place of the one an earlier line named.
    self->releaseCommandMessage(id);
    self->m_handOverCopyByProductId.insert(id, copy);
    HubFileLog::append(QStringLiteral("[Install] ") + id + QStringLiteral(": private copy checked (")
                       + QFileInfo(copy).fileName() + QStringLiteral(" sha256=") + accepted.sha256.trimmed().toLower()
                       + QStringLiteral(")"));
    // The checked copy, never the kept package, goes to either the package service or the
    // desktop's opener.
    if (self->usesPackageService())
        self->installThroughPackageService(product, copy);
    else
        self->openInstallerCopy(product, copy);
}

void HubViewModel::refuseHandOver(const Product &product, const QString &kept,
                                  const PluginInstallerDigest::Verdict &verdict)
{
    const QString id = product.id;
    // Only a digest mismatch means different bytes; every other verdict means the file could not
    // be read or checked again.
    const bool changed = verdict.kind == PluginInstallerDigest::Verdict::Case::mismatch;
    HubFileLog::append(QStringLiteral("[Install] ") + id + QStringLiteral(": not handed over, ")
                       + (changed ? QStringLiteral("the package changed after its check: expected=") + verdict.expected
                                        + QStringLiteral(" got=") + verdict.sha256
                                  : QStringLiteral("the package could not be checked again"))
                       + QStringLiteral(" (") + QFileInfo(kept).fileName() + QStringLiteral(")"));
    // A file that is not the one downloaded does not stay under its name.
    if (changed)
        QFile::remove(kept);
    // Closes the watch and clears the ready state, so the row stops offering a package that failed
    // its check.
    closeInstallWatch(id);
    forgetReadyInstaller(id, QStringLiteral("failed its check before the hand-over"));
    const QString text = changed ? handOverChangedText() : handOverUncheckedText();
    // The notice is set with true here, where noteUnconfirmedInstall passes false.
    setPackageNotice(id, PackageNotice{text, true});
    setErrorMessage(product.name + QStringLiteral(" was not installed. ") + text);
}

void HubViewModel::openInstallerCopy(const Product &product, const QString &copy)
{
    const QString id = product.id;
    // A first-attempt error discards whatever application the fallback returned, so no process is
    // followed and the ladder alone decides.
    const platform::InstallerLauncher::Opened opened = m_installerLauncher->open(copy);
    const platform::RunningInstallerHandle app = opened.firstAttemptError ? nullptr : opened.application;
    if (opened.firstAttemptError) {
        HubFileLog::append(QStringLiteral("[Install] ") + id + QStringLiteral(": open with configuration failed: ")
                           + *opened.firstAttemptError);
        HubFileLog::append(QStringLiteral("NSWorkspace open result (fallback): ")
                           + (opened.accepted ? QStringLiteral("true") : QStringLiteral("false")));
    }
    HubFileLog::append(!app ? QStringLiteral("NSWorkspace open result: false bundle=- pid=-1")
                            : QStringLiteral("NSWorkspace open result: true bundle=")
                                  + (app->identifier().isEmpty() ? QStringLiteral("-") : app->identifier())
                                  + QStringLiteral(" pid=") + QString::number(app->pid()));
    // Recorded before scheduleInstallRefreshes, which reads this map to decide whether to poll the
    // process.
    if (app)
        m_installerAppsByProductId.insert(id, app);
    else
        m_installerAppsByProductId.remove(id);
    emit installWatchesChanged();
    // No baseline override: the ladder compares against the state read at this moment.
    scheduleInstallRefreshes(product, std::nullopt);
    // Runs after the ladder starts, so an immediate failure answer can close a watch that already
    // exists.
    settleInstallerOpen(id, copy);
}

// A command run as root names only the checked copy in the user's private
// folder: the package kept in Downloads may lie where another user can put
// other bytes under its name. The whole path is one quoted word, so a name
// with spaces or shell syntax in it ("Kimbet PANDU", "$(…)") neither splits
// nor runs when the line is pasted, and apt takes an absolute path as a
// local file.
QString HubViewModel::installerOpenFailureText(const QString &name, const QString &copy)
{
    // An empty copy means no checked file is left to name, so the only advice is to download
    // again.
    if (copy.isEmpty())
        return QStringLiteral("No application could open %1. Download it again to install it.").arg(name);
    return QStringLiteral("No application could open %1. Install it with your package manager, e.g. sudo apt install %2")
        .arg(name, ShellWords::quoted(QFileInfo(copy).absoluteFilePath()));
}

QString HubViewModel::unconfirmedInstallText(const QString &copy)
{
    // Same choice as installerOpenFailureText: without a copy the text advises downloading again;
    // with one it gives a quoted absolute-path apt line.
    if (copy.isEmpty())
        return unconfirmedInstallNote() + QStringLiteral(" Download it again to install it.");
    return unconfirmedInstallNote() + QStringLiteral(" To install it by hand: sudo apt install ")
        + ShellWords::quoted(QFileInfo(copy).absoluteFilePath());
}

void HubViewModel::noteUnconfirmedInstall(const QString &productId)
{
    // Only a package handed to the desktop: what the desktop did with it is
    // unknown, so the row says so, and the message line (which keeps the
    // command's letters as they are) says how to install it by hand.
    if (!m_readyInstallerURLByProductId.contains(productId))
        return;
    // Taking the copy hands its folder to the command message. It stays on disk for the pasted
    // line until that message is released.
    const QString copy = takeCopyForCommand(productId);
    const QString text = unconfirmedInstallText(copy);
    HubFileLog::append(QStringLiteral("[Install] ") + productId + QStringLiteral(": not found after the hand-off: ") + text);
    // The notice is set with false, where refuseHandOver passes true.
    setPackageNotice(productId, PackageNotice{unconfirmedInstallNote(), false});
    showCommandMessage(productId, text, copy);
}

void HubViewModel::settleInstallerOpen(const QString &productId, const QString &path)
{
    // A launcher that reports no outcome leaves only the ladder and the exit watch to decide.
    if (!m_installerLauncher->reportsOpenOutcome()) {
        HubFileLog::append(QStringLiteral("Installer opened"));
        return;
    }
    // The answer may arrive before this call. Then it was stored by path in installerOpenSettled
    // and is applied at once.
    const auto known = m_installerOpenOutcomeByPath.constFind(path);
    if (known != m_installerOpenOutcomeByPath.constEnd()) {
        const auto [opened, detail] = *known;
        m_installerOpenOutcomeByPath.erase(known);
        applyInstallerOpenOutcome(productId, path, opened, detail);
        return;
    }
    // Otherwise the path is registered, so installerOpenSettled can apply the answer when it
    // comes. The two maps meet whichever side comes first.
    m_installerOpenAwaitedByPath.insert(path, productId);
    HubFileLog::append(QStringLiteral("[Install] ") + productId + QStringLiteral(": installer handed to the desktop (")
                       + QFileInfo(path).fileName() + QStringLiteral("), waiting for its answer"));
}

void HubViewModel::installerOpenSettled(const QString &path, bool opened, const QString &detail)
{
    // An answer with nobody waiting for it is kept by path for settleInstallerOpen.
    const auto awaited = m_installerOpenAwaitedByPath.constFind(path);
    if (awaited == m_installerOpenAwaitedByPath.constEnd()) {
        m_installerOpenOutcomeByPath.insert(path, {opened, detail});
        return;
    }
    const QString productId = *awaited;
    m_installerOpenAwaitedByPath.erase(awaited);
    applyInstallerOpenOutcome(productId, path, opened, detail);
}

void HubViewModel::applyInstallerOpenOutcome(const QString &productId, const QString &path, bool opened,
                                             const QString &detail)
{
    // A successful open only logs; the watch already running goes on.
    if (opened) {
        HubFileLog::append(QStringLiteral("Installer opened"));
        HubFileLog::append(QStringLiteral("[Install] ") + productId + QStringLiteral(": ") + detail);
        return;
    }
    // The command names the checked copy that was handed over, never the
    // package kept in Downloads.
    const QString copy = m_handOverCopyByProductId.value(productId) == path ? takeCopyForCommand(productId) : QString();
    const QString text = installerOpenFailureText(QFileInfo(path).fileName(), copy);
    HubFileLog::append(QStringLiteral("[Install] ") + productId + QStringLiteral(": installer not opened (") + detail
                       + QStringLiteral("): ") + text);
    // Nothing is installing: the row offers the package again (OPEN INSTALLER,
    // SHOW IN FOLDER) and the message says how to install it by hand.
    closeInstallWatch(productId);
    setPackageNotice(productId, std::nullopt);
    emit readyInstallersChanged();
    showCommandMessage(productId, text, copy);
}

void HubViewModel::revealReadyInstaller(const Product &product)
{
    // Reveals the kept package, not the private checked copy.
    const auto it = m_readyInstallerURLByProductId.constFind(product.id);
    if (it == m_readyInstallerURLByProductId.constEnd())
        return;
    HubFileLog::append(QStringLiteral("[Install] ") + product.id + QStringLiteral(": SHOW IN FOLDER -> ")
                       + QFileInfo(*it).fileName());
    m_workspace->revealPath(*it);
}

void HubViewModel::forgetReadyInstaller(const QString &productId, const QString &reason)
{
    // The copy and the accepted digest are dropped even when no ready path is recorded; the signal
    // and log follow only when an entry was actually removed.
    dropHandOverCopy(productId);
    m_acceptedInstallerByProductId.remove(productId);
    if (!m_readyInstallerURLByProductId.remove(productId))
        return;
    // Keeps the order in step with the map, so dockReadyInstaller never finds this id again.
    m_readyInstallerOrder.removeAll(productId);
    emit readyInstallersChanged();
    HubFileLog::append(QStringLiteral("[Install] ") + productId + QStringLiteral(": READY TO INSTALL cleared (") + reason
                       + QStringLiteral(")"));
}

void HubViewModel::scheduleInstallRefreshes(const Product &product, const std::optional<InstallationState> &baselineOverride)
{
    const QString id = product.id;
    // One ladder per product: the earlier token is cancelled, then replaced by the insert below.
    if (const HubTaskHandle old = m_installRefreshTasksByProductId.value(id))
        old->cancel();
    // The baseline is kept so resolveInstallWatch and reconcileInstallWatches compare against the
    // state before the install, not against the current one.
    const InstallationState baseline = baselineOverride ? *baselineOverride : installationState(product);
    m_installWatchBaselineByProductId.insert(id, baseline);
    const platform::RunningInstallerHandle app = m_installerAppsByProductId.value(id);
    HubFileLog::append(QStringLiteral("[State] install izleniyor: ") + id + QStringLiteral(" öncesi kurulu=")
                       + (baseline.components.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"))
                       + QStringLiteral(" sürüm=") + baseline.version().value_or(QStringLiteral("\u2014"))
                       + QStringLiteral(" installerPid=") + (app ? QString::number(app->pid()) : QStringLiteral("-")));
    auto task = std::make_shared<CancellationToken>();
    m_installRefreshTasksByProductId.insert(id, task);
    // A fresh ladder clears any mark that an earlier ladder ended while its installer was open.
    m_installLadderEndedIds.remove(id);
    emit installWatchesChanged();
    runInstallLadder(QPointer<HubViewModel>(this), task, product, baseline, m_clock);
    // Connects the launcher's termination signal the first time any watch starts.
    observeInstallerTerminationIfNeeded();
    if (app) {
        // An installer that has already exited is resolved at once; a running one is polled until
        // it exits.
        if (app->isTerminated())
            resolveInstallWatch(product, QStringLiteral("installerAlreadyGone"));
        else
            watchInstallerProcess(app, product);
    }
}

QCoro::Task<void> HubViewModel::runInstallLadder(QPointer<HubViewModel> self, HubTaskHandle task, Product product,
                                                 InstallationState baseline, Clock *clock)
{
    const QString id = product.id;
    // Eight waits, each checked after sleeping; the cumulative times are in the comment on
    // ladderWaitsMs.
    for (std::size_t step = 0; step < ladderWaitsMs.size(); ++step) {
        const std::chrono::milliseconds wait(ladderWaitsMs[step]);
        // A false sleep, a cancelled token or a destroyed object ends the ladder without touching
        // the watch.
        const bool slept = co_await clock->sleep(wait, task.get());
        if (!slept || task->isCancelled() || !self)
            co_return;
        const platform::RunningInstallerHandle app = self->m_installerAppsByProductId.value(id);
        const bool installerRunning = app && !app->isTerminated();
        const bool last = step + 1 == ladderWaitsMs.size();
        // Each earlier step only checks; the ladder stops as soon as the product shows up as
        // installed.
        if (!last) {
            if (self->runInstallRefreshCheck(product, baseline, false))
                co_return;
            continue;
        }
        // At the last step an installer still running gets one more check and then hands the
        // decision to its exit.
        if (installerRunning) {
            if (self->runInstallRefreshCheck(product, baseline, false))
                co_return;
            HubFileLog::append(QStringLiteral("[State] merdiven bitti ama yükleyici açık: ") + id + QStringLiteral(" pid=")
                               + (app ? QString::number(app->pid()) : QStringLiteral("-"))
                               + QStringLiteral(" -- izleme çıkışa kadar sürüyor"));
            // From here the installer's end settles the watch.
            self->m_installLadderEndedIds.insert(id);
            co_return;
        }
        // The final check closes the watch and notes an unconfirmed install when nothing shows up.
        self->runInstallRefreshCheck(product, baseline, true);
    }
}

bool HubViewModel::runInstallRefreshCheck(const Product &product, const InstallationState &baseline, bool isFinalCheck)
{
    QElapsedTimer timer;
    timer.start();
    // Rescans only this product, then compares with the baseline the watch started with.
    refreshInstallationStates(QList<Product>{product}, QStringLiteral("installWatch:") + product.id);
    if (showsUpAsInstalled(product, baseline)) {
        // A found install clears the ready package and ends the watch; the true result stops the
        // ladder.
        forgetReadyInstaller(product.id, QStringLiteral("installed"));
        closeInstallWatch(product.id);
        return true;
    }
    if (isFinalCheck) {
        // The watch closes before the note. noteUnconfirmedInstall still finds the ready path,
        // which only a found install clears.
        closeInstallWatch(product.id);
        noteUnconfirmedInstall(product.id);
        HubFileLog::append(QString::asprintf("[State] install izlemesi kapandı (ladderEnd): %s kurulu=hayır süre=%.1fms",
                                             qUtf8Printable(product.id), double(timer.nsecsElapsed()) / 1e6));
    }
    return false;
}

bool HubViewModel::installLadderDecides(const QString &productId) const
{
    const platform::RunningInstallerHandle app = m_installerAppsByProductId.value(productId);
    // An installer of ours that is still open, or that closed itself, is
    // followed to its end; an opener that handed the package on, or no
    // installer at all, leaves it to the ladder while that runs.
    if (app && (!app->isTerminated() || !app->wasHandedOn()))
        return false;
    // Returns true only while the watch is open, the ladder has not passed its last step, and no
    // package-service install is running for the product.
    return isInstallWatchOpen(productId) && !m_installLadderEndedIds.contains(productId)
        && !m_packageInstallingIds.contains(productId);
}

void HubViewModel::resolveInstallWatch(const Product &product, const QString &trigger)
{
    // A closed watch ignores later triggers, so an exit poll and an exit signal for the same
    // process resolve it once.
    if (!isInstallWatchOpen(product.id))
        return;
    // Without a stored baseline, the state read just before this refresh serves as the baseline.
    const InstallationState baseline = m_installWatchBaselineByProductId.contains(product.id)
        ? m_installWatchBaselineByProductId.value(product.id)
        : installationState(product);
    QElapsedTimer timer;
    timer.start();
    refreshInstallationStates(QList<Product>{product},
                              QStringLiteral("installWatch:") + trigger + QStringLiteral(":") + product.id);
    const bool installed = showsUpAsInstalled(product, baseline);
    if (!installed && installLadderDecides(product.id)) {
        // The desktop's opener handed the package on and returned (most do,
        // at once): its installer is open elsewhere, so nothing is known yet.
        // The watch goes on; its ladder's end says what it found.
        const platform::RunningInstallerHandle app = m_installerAppsByProductId.take(product.id);
        if (const HubTaskHandle poll = m_installerExitTasksByProductId.take(product.id))
            poll->cancel();
        HubFileLog::append(QStringLiteral("[State] install watch goes on (") + trigger + QStringLiteral("): ")
                           + product.id + (app ? QStringLiteral(" handed on by pid=") + QString::number(app->pid())
                                               : QStringLiteral(" no installer to follow"))
                           + QStringLiteral(", the ladder decides"));
        if (app)
            emit installWatchesChanged();
        return;
    }
    // A miss still gets one delayed rescan, in case the install lands on disk just after the
    // installer exits.
    if (!installed)
        scheduleTrailingInstallScan(product);
    closeInstallWatch(product.id);
    // Not found: the desktop's handling is unknown and the row says so. Found: the kept package is
    // cleared.
    if (!installed)
        noteUnconfirmedInstall(product.id);
    else
        // The kept package is the version now installed: a later update
        // offers the newer one, never this file again.
        forgetReadyInstaller(product.id, QStringLiteral("installed"));
    HubFileLog::append(QString::asprintf("[State] install izlemesi kapandı (%s): %s kurulu=%s süre=%.1fms",
                                         qUtf8Printable(trigger), qUtf8Printable(product.id),
                                         installed ? "evet" : "hayır", double(timer.nsecsElapsed()) / 1e6));
}

void HubViewModel::closeInstallWatch(const QString &productId)
{
    // Cancels both the ladder and the exit poll, and drops every piece of per-product watch state.
    // Hand-over and package-service flags are left as they are. The signal is emitted even when
    // nothing was open.
    if (const HubTaskHandle ladder = m_installRefreshTasksByProductId.take(productId))
        ladder->cancel();
    if (const HubTaskHandle poll = m_installerExitTasksByProductId.take(productId))
        poll->cancel();
    m_installerAppsByProductId.remove(productId);
    m_installWatchBaselineByProductId.remove(productId);
    m_installLadderEndedIds.remove(productId);
    emit installWatchesChanged();
}

void HubViewModel::watchInstallerProcess(const platform::RunningInstallerHandle &app, const Product &product)
{
    // At most one exit poll per product; a new one cancels the earlier.
    if (const HubTaskHandle old = m_installerExitTasksByProductId.take(product.id))
        old->cancel();
    auto task = std::make_shared<CancellationToken>();
    m_installerExitTasksByProductId.insert(product.id, task);
    runInstallerPoll(QPointer<HubViewModel>(this), task, product, app, m_clock);
}

QCoro::Task<void> HubViewModel::runInstallerPoll(QPointer<HubViewModel> self, HubTaskHandle task, Product product,
                                                 platform::RunningInstallerHandle app, Clock *clock)
{
    // Termination is tested before the first sleep, so an installer already gone resolves at once;
    // after that it is checked once per installerPollPeriod.
    for (;;) {
        if (task->isCancelled())
            co_return;
        // Resolves only while the object still exists; the poll ends either way.
        if (app->isTerminated()) {
            if (self)
                self->resolveInstallWatch(product, QStringLiteral("installerExitPoll"));
            co_return;
        }
        // A false sleep ends the poll without resolving.
        const bool slept = co_await clock->sleep(installerPollPeriod, task.get());
        if (!slept)
            co_return;
    }
}

void HubViewModel::observeInstallerTerminationIfNeeded()
{
    // The flag keeps the signal connected once, so each exit reaches installerProcessDidExit a
    // single time.
    if (m_installerTerminationObserved)
        return;
    m_installerTerminationObserved = true;
    connect(m_installerLauncher, &platform::InstallerLauncher::applicationTerminated, this,
            &HubViewModel::installerProcessDidExit);
}

void HubViewModel::installerProcessDidExit(qint64 pid)
{
    // Ids are collected first, because resolving or closing removes entries from the map being
    // walked. Every product following that pid is handled.
    QStringList ids;
    for (auto it = m_installerAppsByProductId.constBegin(); it != m_installerAppsByProductId.constEnd(); ++it)
        if (it.value() && it.value()->pid() == pid)
            ids.append(it.key());
    for (const QString &id : std::as_const(ids)) {
        // A product whose row is gone has its watch closed without a check.
        if (const auto product = rowProduct(m_products, id))
            resolveInstallWatch(*product, QStringLiteral("installerExit"));
        else
            closeInstallWatch(id);
    }
}

void HubViewModel::scheduleTrailingInstallScan(const Product &product)
{
    // Started and not awaited; no token can cancel it.
    runTrailingInstallScan(QPointer<HubViewModel>(this), product, m_clock);
}

QCoro::Task<void> HubViewModel::runTrailingInstallScan(QPointer<HubViewModel> self, Product product, Clock *clock)
{
    // After the delay it only refreshes this product's state. It opens, closes or resolves no
    // watch, and does nothing if the object is gone.
    co_await clock->sleep(trailingInstallScanDelay);
    if (self)
        self->refreshInstallationStates(QList<Product>{product}, QStringLiteral("installTrailing:") + product.id);
}

void HubViewModel::rescanInstallations(const QString &reason)
{
    // All products are rescanned first, so the watches below judge fresh states.
    refreshInstallationStates(std::nullopt, reason);
    reconcileInstallWatches(reason);
}

void HubViewModel::reconcileInstallWatches(const QString &reason)
{
    if (m_installRefreshTasksByProductId.isEmpty())
        return;
    // Keys are copied, because closing or resolving a watch removes it from the map.
    const QStringList ids = m_installRefreshTasksByProductId.keys();
    for (const QString &id : ids) {
        if (!isInstallWatchOpen(id))
            continue;
        // An install through the package service ends with the service's
        // own answer; a look at the folders meanwhile (the window activated
        // again after the authorization dialog) must not end it.
        if (m_packageInstallingIds.contains(id))
            continue;
        const auto product = rowProduct(m_products, id);
        // A watch whose product row is gone is closed.
        if (!product) {
            closeInstallWatch(id);
            continue;
        }
        const platform::RunningInstallerHandle app = m_installerAppsByProductId.value(id);
        // While the followed installer runs, the watch ends only if the product already shows up
        // as installed; otherwise it goes on.
        if (app && !app->isTerminated()) {
            const InstallationState baseline = m_installWatchBaselineByProductId.contains(id)
                ? m_installWatchBaselineByProductId.value(id)
                : installationState(*product);
            refreshInstallationStates(QList<Product>{*product},
                                      QStringLiteral("installWatch:") + reason + QStringLiteral(":") + id);
            if (showsUpAsInstalled(*product, baseline))
                resolveInstallWatch(*product, reason);
            else
                HubFileLog::append(QStringLiteral("[State] install izlemesi sürüyor (") + reason + QStringLiteral("): ") + id
                                   + QStringLiteral(" yükleyici pid=") + QString::number(app->pid())
                                   + QStringLiteral(" hâlâ açık"));
            continue;
        }
        // With no running installer, resolveInstallWatch decides; it may still leave the watch to
        // the ladder.
        resolveInstallWatch(*product, reason);
    }
}

void HubViewModel::openPluginFolder(const std::optional<Product> &product)
{
    // The user's .vst3 folder is the fallback when there is no product or no component to show.
    const QString vst3 = QDir(InstallationInventory::userHomeDirectory()).filePath(QStringLiteral(".vst3"));
    if (!product) {
        m_workspace->openPath(vst3);
        return;
    }
    const InstallationState state = installationState(*product);
    // For this id only the first application component is used; both branches below return.
    if (product->id == QLatin1String("orsel")) {
        for (const InstalledComponent &component : state.components) {
            if (component.kind != InstalledComponentKind::app)
                continue;
            // The application is opened by running its program; a folder
            // without one is shown instead.
            if (const auto program = InstallationInventory::applicationExecutable(component.path)) {
                // If the program starts, nothing is opened; if it fails to start or none is found,
                // the component's folder is opened instead.
                const bool started = m_workspace->runProgram(*program);
                HubFileLog::append(QStringLiteral("[Install] orsel: run ") + *program
                                   + (started ? QStringLiteral(" -> started") : QStringLiteral(" -> could not start")));
                if (started)
                    return;
            }
            m_workspace->openPath(component.path);
            return;
        }
    }
    // Any other product reveals its first component. The .vst3 folder is opened when none is
    // installed.
    if (!state.components.isEmpty()) {
        m_workspace->revealPath(state.components.first().path);
        return;
    }
    m_workspace->openPath(vst3);
}
