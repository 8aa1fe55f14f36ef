#pragma once

#include <QPointer>

#include "ui/HubDockSource.h"

class HubViewModel;

// The dock's readings over the state object's download queue and ready
// installers and the device install pass; changed() follows every change of
// the fields they read.
class HubDownloadDockSource final : public HubDockSource
{
    Q_OBJECT

public:
    explicit HubDownloadDockSource(HubViewModel *viewModel, QObject *parent = nullptr);

    QList<DownloadTaskState> activeDownloads() const override;
    std::optional<DownloadTaskState> lastCompletedDownload() const override;
    std::optional<ReadyInstaller> dockReadyInstaller() const override;
    EngineInstall engineInstall() const override;
    std::optional<PackageInstall> packageInstall() const override;
    std::optional<QString> downloadSpeedText() const override;
    std::optional<QString> estimatedRemainingText() const override;

    void pauseDownload(const QString &productId) override;
    void resumeDownload(const QString &productId) override;
    void cancelDownload(const QString &productId) override;
    void openReadyInstaller(const Product &product) override;
    void revealReadyInstaller(const Product &product) override;

private:
    QPointer<HubViewModel> m_viewModel;
};
