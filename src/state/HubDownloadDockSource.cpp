#include "state/HubDownloadDockSource.h"

#include "state/HubViewModel.h"
#include "device/BrellV1Coordinator.h"

HubDownloadDockSource::HubDownloadDockSource(HubViewModel *viewModel, QObject *parent)
    : HubDockSource(parent)
    , m_viewModel(viewModel)
{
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

QList<DownloadTaskState> HubDownloadDockSource::activeDownloads() const
{
    return m_viewModel ? m_viewModel->activeDownloads() : QList<DownloadTaskState>{};
}

std::optional<DownloadTaskState> HubDownloadDockSource::lastCompletedDownload() const
{
    return m_viewModel ? m_viewModel->lastCompletedDownload() : std::nullopt;
}

std::optional<HubDockSource::ReadyInstaller> HubDownloadDockSource::dockReadyInstaller() const
{
    if (!m_viewModel)
        return std::nullopt;
    const auto ready = m_viewModel->dockReadyInstaller();
    if (!ready)
        return std::nullopt;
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
