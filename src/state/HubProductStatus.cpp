/*
 * Works out the single install state a product row shows, then turns it into a status word, a
 * progress button word and a rail colour. resolve reads live state only through a Readings bundle.
 * readings() builds that bundle from the view model and pack actions, or tests can supply one of
 * their own. The rules are tried in a fixed priority order and the first that applies returns. The
 * device reader is process-wide state that the application installs; while it is empty, the device
 * product falls through to the ordinary rules.
 */
#include "state/HubProductStatus.h"

#include <algorithm>
#include <cmath>

#include "state/HubViewModel.h"
#include "downloads/HubOrsel.h"
#include "state/HubPackActions.h"
#include "ui/KimbetTheme.h"

namespace {

// A single process-wide reader; it starts as an empty function, which the device lambda treats as
// "no device state".
HubProductStatus::DeviceReader &deviceReader()
{
    static HubProductStatus::DeviceReader reader;
    return reader;
}

// Calls an optional std::function; a reading that was left unset yields a value-initialised result
// (false, nullopt) instead of throwing bad_function_call.
template<typename F, typename... A>
auto ask(const F &f, A &&...args) -> decltype(f(std::forward<A>(args)...))
{
    if (!f)
        return {};
    return f(std::forward<A>(args)...);
}

} // namespace

void HubProductStatus::setDeviceReader(DeviceReader reader)
{
    deviceReader() = std::move(reader);
}

// The lambdas capture raw pointers, so the view model and pack actions must outlive the returned
// Readings.
HubProductStatus::Readings HubProductStatus::readings(const HubViewModel &vm, const HubPackActions &packs)
{
    Readings r;
    const HubViewModel *model = &vm;
    const HubPackActions *actions = &packs;
    // The reader is looked up at each call, not at capture, so one installed after readings() were
    // built still applies.
    r.device = [model]() -> std::optional<HubDeviceReading> {
        if (!deviceReader())
            return std::nullopt;
        return deviceReader()(*model);
    };
    r.queued = [model](const QString &id) { return model->downloadQueue().contains(id); };
    r.transfer = [model](const Product &p) { return model->downloadProgress(p); };
    // Gives the state of the first entry in downloads() whose id matches; later entries for the
    // same product are ignored.
    r.newestEntry = [model](const QString &id) -> std::optional<DownloadItem::State> {
        for (const DownloadItem &entry : model->downloads())
            if (entry.productId == id)
                return entry.state;
        return std::nullopt;
    };
    r.installWatch = [model](const QString &id) { return model->installRefreshTasksByProductId().contains(id); };
    r.uninstalling = [model](const QString &id) { return model->uninstallingProductIds().contains(id); };
    r.readyInstaller = [model](const Product &p) { return model->readyInstallerURL(p).has_value(); };
    r.archiveOnDisk = [actions](const Product &p) { return actions->completedSamplePackDownloadURL(p).has_value(); };
    r.installPercent = [model](const QString &id) { return model->packageInstallPercent(id); };
    r.installNotice = [model](const QString &id) -> std::optional<std::pair<QString, bool>> {
        if (const auto notice = model->packageNotice(id))
            return std::pair{notice->text, notice->failed};
        return std::nullopt;
    };
    return r;
}

HubProductStatus HubProductStatus::resolve(const ProductItem &item, const HubViewModel &viewModel)
{
    // Uses whichever pack actions are installed at call time, or the do-nothing default.
    return resolve(item, viewModel, HubPackActions::current());
}

HubProductStatus HubProductStatus::resolve(const ProductItem &item, const HubViewModel &viewModel,
                                           const HubPackActions &packs)
{
    return resolve(item, readings(viewModel, packs));
}

// Priority order: device product states, queue, coming soon, live transfer, paused entry, then
// plug-in install states or a pack archive on disk, and finally failed or ready. The first rule
// that applies returns.
HubProductStatus HubProductStatus::resolve(const ProductItem &item, const Readings &r)
{
    const Product &product = item.product;
    HubProductStatus s;

    // The device product is recognised by id, ignoring case. It is checked before the queue so
    // that the device's own engine install, host wait and failure take over the row.
    if (product.id.toLower() == QLatin1String("brell")) {
        if (const auto device = ask(r.device)) {
            if (device->isInstallingEngine) {
                s.install = {Case::downloading, device->installFraction, false};
                s.progress = device->installFraction;
                s.updating = item.isInstalled;
                s.isExternal = true;
                return s;
            }
            // A device failure is shown only when it concerns the row: the product is not
            // installed yet, or an update is pending. Otherwise an installed, current product
            // reads as usual.
            const bool failureCounts = !item.isInstalled || item.updateStatus() == UpdateStatus::updateAvailable;
            if (device->waitingForHost) {
                const QString &name = *device->waitingForHost;
                s.install = {Case::queued, std::nullopt, false};
                s.waitingForHost = true;
                s.isExternal = true;
                s.updating = item.isInstalled;
                s.failureLine = QStringLiteral("Close %1 to finish installing QUARLO. Kimbet Hub installs it as soon as %1 quits.").arg(name);
                return s;
            }
            if (device->lastFailure && failureCounts) {
                s.install = {Case::failed, std::nullopt, false};
                s.failureLine = device->lastFailure;
                s.isExternal = true;
                s.failedWhileInstalling = true;
                s.updating = item.isInstalled;
                return s;
            }
        }
    }

    // Being queued outranks every state below, including a transfer or an earlier failure.
    if (ask(r.queued, product.id)) {
        s.install = {Case::queued, std::nullopt, false};
        return s;
    }

    // An installed product still shows its real state even when it is marked coming soon here.
    if (HubOrsel::isComingSoonHere(product) && !item.isInstalled) {
        s.install = {Case::ready, std::nullopt, false};
        s.comingSoon = true;
        return s;
    }

    // Any progress reading counts as downloading, even with an unknown total; progress then reads
    // 0 and the word drops the percentage.
    if (const auto reading = ask(r.transfer, product)) {
        const auto fraction = reading ? reading->fraction() : std::nullopt;
        s.install = {Case::downloading, fraction, false};
        s.progress = fraction.value_or(0.0);
        return s;
    }
    const auto newest = ask(r.newestEntry, product.id);
    // A paused newest entry keeps the fraction it had reached, or 0 when none was recorded.
    if (newest && newest->kind() == DownloadItem::State::Case::paused) {
        s.install = {Case::paused, std::nullopt, false};
        const auto &progress = newest->progress();
        s.progress = (progress ? progress->fraction() : std::nullopt).value_or(0.0);
        return s;
    }
    // Kept for the final fallback only, so an installed plug-in or a pack with its archive on disk
    // never reads as failed.
    const bool failed = newest && newest->kind() == DownloadItem::State::Case::failed;

    if (product.category == ProductCategory::plugin) {
        if (ask(r.installWatch, product.id)) {
            const auto percent = ask(r.installPercent, product.id);
            // The percentage is clamped before it is scaled: 42 gives 0.42, 150 gives 1.0 and -5
            // gives 0.0.
            const auto fraction = percent ? std::optional(std::clamp(*percent, 0, 100) / 100.0) : std::nullopt;
            s.install = {Case::installing, fraction, false};
            s.progress = fraction;
            return s;
        }
        if (ask(r.uninstalling, product.id)) {
            // Busy like an install (nothing to press meanwhile), but read
            // as what it is.
            s.install = {Case::installing, std::nullopt, false};
            s.removing = true;
            return s;
        }
        const auto notice = ask(r.installNotice, product.id);
        if (notice && notice->second) {
            // The package service failed: its words on the row, RETRY.
            s.install = {Case::failed, std::nullopt, false};
            s.failureLine = notice->first;
            s.updating = item.isInstalled;
            s.failedWhileInstalling = true;
            return s;
        }
        // A notice that did not fail is still shown under a ready installer as its failure line.
        if (ask(r.readyInstaller, product)) {
            s.install = {Case::ready, std::nullopt, false};
            s.hasReadyInstaller = true;
            s.updating = item.isInstalled;
            if (notice)
                s.failureLine = notice->first;
            return s;
        }
        if (item.isInstalled) {
            // Only installed plug-ins get the update flag; packs on disk are never flagged.
            s.install = {Case::installed, std::nullopt, item.updateStatus() == UpdateStatus::updateAvailable};
            return s;
        }
    } else if (ask(r.archiveOnDisk, product)) {
        s.install = {Case::installed, std::nullopt, false};
        return s;
    }
    s.install = {failed ? Case::failed : Case::ready, std::nullopt, false};
    return s;
}

QString HubProductStatus::percent(double fraction)
{
    // std::round rounds halves away from zero; 0.996 gives 99.6, which becomes "100".
    return QString::number(qint64(std::round(fraction * 100.0)));
}

// With pack set, downloads and disk presence are worded as DOWNLOADED or NOT DOWNLOADED instead of
// INSTALLED or NOT INSTALLED.
QString HubProductStatus::word(bool pack) const
{
    switch (install.kind) {
    case Case::downloading: {
        const QString base = updating ? QStringLiteral("UPDATING") : QStringLiteral("DOWNLOADING");
        // With fraction 0.5 and updating set this gives "UPDATING 50%"; without a fraction it
        // gives just "UPDATING".
        return install.fraction ? base + u' ' + percent(*install.fraction) + u'%' : base;
    }
    case Case::installed:
        if (install.update)
            return QStringLiteral("UPDATE AVAILABLE");
        return pack ? QStringLiteral("DOWNLOADED") : QStringLiteral("INSTALLED");
    case Case::queued:
        return waitingForHost ? QStringLiteral("WAITING FOR LIVE TO CLOSE") : QStringLiteral("QUEUED");
    case Case::installing:
        if (removing)
            return QStringLiteral("REMOVING...");
        return install.fraction ? QStringLiteral("INSTALLING ") + percent(*install.fraction) + u'%'
                                : QStringLiteral("INSTALLING...");
    case Case::failed:
        // The device pass and the package service fail while installing;
        // every other failure is of the transfer (the network, the digest),
        // and says so.
        if (pack || !failedWhileInstalling)
            return QStringLiteral("DOWNLOAD FAILED");
        return updating ? QStringLiteral("UPDATE FAILED") : QStringLiteral("INSTALL FAILED");
    case Case::ready:
        if (comingSoon)
            return QStringLiteral("COMING SOON");
        if (pack)
            return QStringLiteral("NOT DOWNLOADED");
        return hasReadyInstaller ? QStringLiteral("READY TO INSTALL") : QStringLiteral("NOT INSTALLED");
    case Case::paused:
        return QStringLiteral("PAUSED");
    }
    return {};
}

// Always ends with an ellipsis character. The percentage is appended only while downloading with a
// known fraction, for example fraction 0.43 gives "DOWNLOADING… 43%".
QString HubProductStatus::progressButtonWord() const
{
    QString text = (updating ? QStringLiteral("UPDATING") : QStringLiteral("DOWNLOADING")) + QChar(0x2026);
    if (install.kind == Case::downloading && install.fraction)
        text += u' ' + percent(*install.fraction) + u'%';
    return text;
}

// The caller's accent colours only an active download; every other case takes a fixed theme
// colour.
QColor HubProductStatus::railColor(const QColor &accent) const
{
    switch (install.kind) {
    case Case::downloading:
        return accent;
    case Case::installed:
        return install.update ? KimbetTheme::brand() : KimbetTheme::statusOk();
    case Case::queued:
        return waitingForHost ? KimbetTheme::statusWarn() : KimbetTheme::textMid();
    case Case::installing:
        return KimbetTheme::textMid();
    case Case::failed:
        return KimbetTheme::statusError();
    case Case::ready:
        return hasReadyInstaller ? KimbetTheme::brand() : KimbetTheme::textMid();
    case Case::paused:
        return KimbetTheme::statusWarn();
    }
    return KimbetTheme::textMid();
}

// One id gets a fixed name. Otherwise a leading seven-character prefix, the one checked below and
// matched ignoring case, is cut before the name is upper-cased.
QString hubShortName(const Product &product)
{
    if (product.id.toLower() == QLatin1String("quon"))
        return QStringLiteral("QUON TURKISH VOCALS");
    QString name = product.name;
    if (name.toLower().startsWith(QLatin1String("kimbet ")))
        name = name.mid(7);
    return name.toUpper();
}
