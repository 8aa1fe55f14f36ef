#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "core/DownloadItem.h"
#include "core/Product.h"

// What the download dock and the top bar's count read of the transfers, and
// the operations they call. The download side implements it over the state
// object and hands it to the shell (HubShellView::setDockSource); until then
// the shell uses HubEmptyDockSource, so the dock stays away.
//
// Every reading may change at any time; implementations emit changed() after
// any change, and the dock re-reads everything.
class HubDockSource : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDockSource)

public:
    struct ReadyInstaller
    {
        Product product;
        QUrl file;
    };
    // The device package's download-and-install pass.
    struct EngineInstall
    {
        bool isInstalling = false;
        QString stage; // "ASKING", "DOWNLOADING", "VERIFYING", "INSTALLING", "DONE"
        double fraction = 0.0;
    };

    // A plug-in package the system's package service is installing.
    struct PackageInstall
    {
        Product product;
        std::optional<double> fraction; // none while the service does not know
    };

    explicit HubDockSource(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    // Downloading rows first, then queued, then paused.
    virtual QList<DownloadTaskState> activeDownloads() const = 0;
    virtual std::optional<DownloadTaskState> lastCompletedDownload() const = 0;
    virtual std::optional<ReadyInstaller> dockReadyInstaller() const = 0;
    virtual EngineInstall engineInstall() const = 0;
    virtual std::optional<PackageInstall> packageInstall() const { return std::nullopt; }
    virtual std::optional<QString> downloadSpeedText() const = 0;
    virtual std::optional<QString> estimatedRemainingText() const = 0;

    virtual void pauseDownload(const QString &productId) = 0;
    virtual void resumeDownload(const QString &productId) = 0;
    virtual void cancelDownload(const QString &productId) = 0;
    virtual void openReadyInstaller(const Product &product) = 0;
    virtual void revealReadyInstaller(const Product &product) = 0;

    // Derived from activeDownloads().
    int runningDownloadTransfers() const;
    int queuedDownloadTransfers() const;
    int pausedDownloadTransfers() const;
    std::optional<double> overallDownloadProgress() const;

    // The transfers by state, in the words their rows use: "1 ACTIVE" for
    // those moving bytes, then "  ·  1 PAUSED" and "  ·  3 QUEUED" only when
    // there are any. The dock and the DOWNLOADS page say it alike.
    static QString countsText(int running, int paused, int queued);

signals:
    void changed();
};

// No transfers, nothing ready: what the shell shows before the download side
// is plugged in.
class HubEmptyDockSource final : public HubDockSource
{
    Q_OBJECT

public:
    using HubDockSource::HubDockSource;
    QList<DownloadTaskState> activeDownloads() const override { return {}; }
    std::optional<DownloadTaskState> lastCompletedDownload() const override { return std::nullopt; }
    std::optional<ReadyInstaller> dockReadyInstaller() const override { return std::nullopt; }
    EngineInstall engineInstall() const override { return {}; }
    std::optional<QString> downloadSpeedText() const override { return std::nullopt; }
    std::optional<QString> estimatedRemainingText() const override { return std::nullopt; }
    void pauseDownload(const QString &) override {}
    void resumeDownload(const QString &) override {}
    void cancelDownload(const QString &) override {}
    void openReadyInstaller(const Product &) override {}
    void revealReadyInstaller(const Product &) override {}
};

// A source whose readings are set by hand; it records the operations called
// and applies pause, resume and cancel to its own rows. For tests and the
// rendered screens.
class HubFixedDockSource final : public HubDockSource
{
    Q_OBJECT

public:
    using HubDockSource::HubDockSource;

    QList<DownloadTaskState> active;
    std::optional<DownloadTaskState> completed;
    std::optional<ReadyInstaller> ready;
    EngineInstall engine;
    std::optional<PackageInstall> package;
    std::optional<QString> speed;
    std::optional<QString> remaining;
    // "pause:<id>", "resume:<id>", "cancel:<id>", "open:<id>", "reveal:<id>"
    QStringList calls;

    void publish() { emit changed(); }

    QList<DownloadTaskState> activeDownloads() const override { return active; }
    std::optional<DownloadTaskState> lastCompletedDownload() const override { return completed; }
    std::optional<ReadyInstaller> dockReadyInstaller() const override { return ready; }
    EngineInstall engineInstall() const override { return engine; }
    std::optional<PackageInstall> packageInstall() const override { return package; }
    std::optional<QString> downloadSpeedText() const override { return speed; }
    std::optional<QString> estimatedRemainingText() const override { return remaining; }
    void pauseDownload(const QString &productId) override;
    void resumeDownload(const QString &productId) override;
    void cancelDownload(const QString &productId) override;
    void openReadyInstaller(const Product &product) override;
    void revealReadyInstaller(const Product &product) override;
};
