/*
 * Implements the pack actions over the view model, held as a guarded pointer, so every query
 * returns the default answer and every action does nothing once the model is gone.
 * installDeviceReader separately points the product-status device reading at the model's device
 * coordinator.
 */
#include "state/HubStatePackActions.h"

#include "device/BrellV1Coordinator.h"
#include "state/HubProductStatus.h"

HubStatePackActions::HubStatePackActions(HubViewModel *viewModel)
    : m_viewModel(viewModel)
{
}

std::optional<QUrl> HubStatePackActions::completedSamplePackDownloadURL(const Product &product) const
{
    if (!m_viewModel)
        return std::nullopt;
    const std::optional<QString> path = m_viewModel->completedSamplePackDownloadURL(product);
    if (!path)
        return std::nullopt;
    // The model gives a local path, which is turned into a file URL.
    return QUrl::fromLocalFile(*path);
}

HubPackActions::DownloadState HubStatePackActions::samplePackDownloadState(const Product &product) const
{
    if (!m_viewModel)
        return DownloadState::none;
    const std::optional<DownloadItem::State> state = m_viewModel->samplePackDownloadState(product);
    if (!state)
        return DownloadState::none;
    // Queued and paused entries both count as downloading, and a cancelled one reads as no state.
    switch (state->kind()) {
    case DownloadItem::State::Case::queued:
    case DownloadItem::State::Case::downloading:
    case DownloadItem::State::Case::paused:
        return DownloadState::downloading;
    case DownloadItem::State::Case::completed:
        return DownloadState::completed;
    case DownloadItem::State::Case::failed:
        return DownloadState::failed;
    case DownloadItem::State::Case::cancelled:
        return DownloadState::none;
    }
    return DownloadState::none;
}

QString HubStatePackActions::downloadWord(const ProductItem &item) const
{
    if (!m_viewModel)
        return HubPackActions::downloadWord(item);
    // The word is derived from the item's badge, so it follows the same rules as the badge.
    return HubViewModel::packDownloadWord(m_viewModel->packBadge(item));
}

void HubStatePackActions::downloadSamplePack(const Product &product)
{
    if (m_viewModel)
        m_viewModel->downloadSamplePack(product);
}

void HubStatePackActions::revealSamplePackDownload(const Product &product)
{
    if (m_viewModel)
        m_viewModel->revealSamplePackDownload(product);
}

void HubStatePackActions::browseSamples(const Product &product)
{
    if (!m_viewModel)
        return;
    // The pack is selected before the section changes, so the SAMPLES screen already sees it when
    // it opens; the section is set only when it differs.
    m_viewModel->setSelectedSamplePackID(product.id);
    if (m_viewModel->selectedSection() != HubViewModel::SidebarSection::samples)
        m_viewModel->setSelectedSection(HubViewModel::SidebarSection::samples);
}

void HubStatePackActions::installDeviceReader()
{
    // The lambda captures nothing, so the reader stays valid after this object is gone. It reads
    // from the view model passed at each call.
    HubProductStatus::setDeviceReader([](const HubViewModel &state) -> std::optional<HubDeviceReading> {
        // The coordinator accessor is non-const, while the reader receives the model as const.
        BrellV1Coordinator *brell = const_cast<HubViewModel &>(state).brell();
        if (!brell)
            return std::nullopt;
        HubDeviceReading reading;
        reading.isInstallingEngine = brell->isInstallingEngine();
        reading.installFraction = brell->installFraction();
        reading.waitingForHost = brell->waitingForHost();
        reading.lastFailure = brell->lastFailure();
        return reading;
    });
}
