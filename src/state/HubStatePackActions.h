#pragma once

#include <QPointer>

#include "state/HubViewModel.h"
#include "state/HubPackActions.h"

// The library screens' pack readings and actions over the state object's
// sample pack downloads.
class HubStatePackActions final : public HubPackActions
{
public:
    explicit HubStatePackActions(HubViewModel *viewModel);

    std::optional<QUrl> completedSamplePackDownloadURL(const Product &product) const override;
    DownloadState samplePackDownloadState(const Product &product) const override;
    QString downloadWord(const ProductItem &item) const override;
    void downloadSamplePack(const Product &product) override;
    void revealSamplePackDownload(const Product &product) override;
    void browseSamples(const Product &product) override;

    // Has the product status read the device product's state from the state
    // object's device installer.
    static void installDeviceReader();

private:
    QPointer<HubViewModel> m_viewModel;
};
