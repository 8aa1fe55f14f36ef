/*
 * Adapts the state object to the dock's HubDockSource interface. Readings are forwarded from the
 * view model or the device coordinator, with transfers renamed to their short product names.
 * Actions are passed back to the view model. The constructor relays every view-model and
 * coordinator signal the readings depend on into changed(), so the dock re-reads everything on any
 * single change. The view model is held through a QPointer, so once it is destroyed the readings
 * return empty values and the actions do nothing.
 */
#include "state/HubDownloadDockSource.h"

#include "state/HubViewModel.h"
#include "device/BrellV1Coordinator.h"
#include "state/HubProductStatus.h"

namespace {

// The dock names a product as its rows on the pages do ("VELLOR", not
// "KIMBET VELLOR"); a transfer of a product the catalogue no longer lists
// keeps the name it was started with.
DownloadTaskState dockNamed(DownloadTaskState task, const HubViewModel &viewModel)
{
    // Ids are matched case-blind and the loop stops at the first match; with no match the task
    // keeps the name it carried.
    for (const ProductItem &item : viewModel.products())
        if (item.product.id.compare(task.productId, Qt::CaseInsensitive) == 0) {
            task.productName = hubShortName(item.product);
            break;
        }
    return task;
}

} // namespace

HubDownloadDockSource::HubDownloadDockSource(HubViewModel *viewModel, QObject *parent)
    : HubDockSource(parent)
    , m_viewModel(viewModel)
{
    // Every listed signal feeds the same changed(), so the dock cannot tell which field moved and
    // re-reads them all.
    for (auto signal : {&HubViewModel::downloadsChanged, &HubViewModel::downloadQueueChanged,
                        &HubViewModel::downloadProgressChanged, &HubViewModel::downloadReadingChanged,
                        &HubViewModel::lastCompletedDownloadChanged, &HubViewModel::readyInstallersChanged,
                        &HubViewModel::installWatchesChanged, &HubViewModel::productsChanged})
        connect(viewModel, signal, this, &HubDockSource::changed);
    // The device pass shows in the dock while it runs.
    BrellV1Coordinator *brell = viewModel->brell();
    for (auto signal : {&BrellV1Coordinator::isInstallingEngineChanged, &BrellV1Coordinator::installStageChanged,
                        &BrellV1Coordinator::installFractionChanged})
        connect(brell, signal, this, &HubDockSource::changed);
}

HubDockSource::EngineInstall HubDownloadDockSource::engineInstall() const
{
    if (!m_viewModel)
        return {};
    const BrellV1Coordinator *brell = m_viewModel->brell();
    return {brell->isInstallingEngine(), brell->installStage(), brell->installFraction()};
}

std::optional<HubDockSource::PackageInstall> HubDownloadDockSource::packageInstall() const
{
    if (!m_viewModel)
        return std::nullopt;
    // Only the first product in catalogue order that is installing through the package service is
    // reported; others running at the same time are not shown.
    for (const ProductItem &item : m_viewModel->products()) {
        if (!m_viewModel->isInstallingThroughPackageService(item.product.id))
            continue;
        const std::optional<int> percent = m_viewModel->packageInstallPercent(item.product.id);
        // The percent becomes a fraction, so 45 gives 0.45; an unknown percent stays absent rather
        // than turning into zero.
        return PackageInstall{item.product, percent ? std::optional<double>(*percent / 100.0) : std::nullopt};
    }
    return std::nullopt;
}

QList<DownloadTaskState> HubDownloadDockSource::activeDownloads() const
{
    if (!m_viewModel)
        return {};
    // Each row is renamed in a local copy of the list; the view model's own list is not changed.
    QList<DownloadTaskState> rows = m_viewModel->activeDownloads();
    for (DownloadTaskState &row : rows)
        row = dockNamed(row, *m_viewModel);
    return rows;
}

std::optional<DownloadTaskState> HubDownloadDockSource::lastCompletedDownload() const
{
    if (!m_viewModel)
        return std::nullopt;
    const auto done = m_viewModel->lastCompletedDownload();
    return done ? std::optional<DownloadTaskState>(dockNamed(*done, *m_viewModel)) : std::nullopt;
}

std::optional<HubDockSource::ReadyInstaller> HubDownloadDockSource::dockReadyInstaller() const
{
    if (!m_viewModel)
        return std::nullopt;
    const auto ready = m_viewModel->dockReadyInstaller();
    if (!ready)
        return std::nullopt;
    // The dock receives the installer as a file URL built from its local path.
    return ReadyInstaller{ready->product, QUrl::fromLocalFile(ready->path)};
}

std::optional<QString> HubDownloadDockSource::downloadSpeedText() const
{
    return m_viewModel ? m_viewModel->downloadSpeedText() : std::nullopt;
}

std::optional<QString> HubDownloadDockSource::estimatedRemainingText() const
{
    return m_viewModel ? m_viewModel->estimatedRemainingText() : std::nullopt;
}

void HubDownloadDockSource::pauseDownload(const QString &productId)
{
    if (m_viewModel)
        m_viewModel->pauseDownload(productId);
}

void HubDownloadDockSource::resumeDownload(const QString &productId)
{
    if (m_viewModel)
        m_viewModel->resumeDownload(productId);
}

void HubDownloadDockSource::cancelDownload(const QString &productId)
{
    if (m_viewModel)
        m_viewModel->cancelDownload(productId);
}

void HubDownloadDockSource::openReadyInstaller(const Product &product)
{
    if (m_viewModel)
        m_viewModel->openReadyInstaller(product);
}

void HubDownloadDockSource::revealReadyInstaller(const Product &product)
{
    if (m_viewModel)
        m_viewModel->revealReadyInstaller(product);
}
