#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QString>

#include "core/DownloadItem.h"
#include "core/ProductItem.h"

class HubViewModel;
class HubPackActions;

// What the device package installer shows of itself. The state object's
// device coordinator is not reachable from here yet: the application installs
// a reader over it with HubProductStatus::setDeviceReader; without one the
// device product follows the queue like any plug-in.
struct HubDeviceReading
{
    bool isInstallingEngine = false;
    double installFraction = 0;
    std::optional<QString> waitingForHost;
    std::optional<QString> lastFailure;
};

// A product's install state as every screen shows it: one install case and a
// few flags, with the status word, the progress button word and the colour.
struct HubProductStatus
{
    enum class Case { downloading, installed, queued, installing, failed, ready, paused };

    struct Install
    {
        Case kind = Case::ready;
        // downloading: the fraction when the total is known.
        std::optional<double> fraction;
        // installed: an update is available.
        bool update = false;
        bool operator==(const Install &) const = default;
    };

    Install install;
    std::optional<double> progress;
    bool comingSoon = false;
    bool updating = false;
    bool isExternal = false;
    // A failure of the install itself (the device pass, the package
    // service), not of the transfer before it.
    bool failedWhileInstalling = false;
    bool waitingForHost = false;
    std::optional<QString> failureLine;
    bool hasReadyInstaller = false;
    // installing: the product is being uninstalled, not installed.
    bool removing = false;

    bool operator==(const HubProductStatus &) const = default;

    // Everything resolve reads of the live state, so the rules can be run
    // over any state.
    struct Readings
    {
        std::function<std::optional<HubDeviceReading>()> device;
        std::function<bool(const QString &)> queued;
        std::function<std::optional<DownloadProgress>(const Product &)> transfer;
        // The product's newest entry of the download list.
        std::function<std::optional<DownloadItem::State>(const QString &)> newestEntry;
        std::function<bool(const QString &)> installWatch;
        std::function<bool(const QString &)> uninstalling;
        std::function<bool(const Product &)> readyInstaller;
        std::function<bool(const Product &)> archiveOnDisk;
        // The package service's percentage while it installs the product.
        std::function<std::optional<int>(const QString &)> installPercent;
        // What the package service's last install of the product left: the
        // text and whether it failed.
        std::function<std::optional<std::pair<QString, bool>>(const QString &)> installNotice;
    };

    static HubProductStatus resolve(const ProductItem &item, const HubViewModel &viewModel);
    static HubProductStatus resolve(const ProductItem &item, const HubViewModel &viewModel, const HubPackActions &packs);
    static HubProductStatus resolve(const ProductItem &item, const Readings &readings);
    static Readings readings(const HubViewModel &viewModel, const HubPackActions &packs);

    using DeviceReader = std::function<std::optional<HubDeviceReading>(const HubViewModel &)>;
    static void setDeviceReader(DeviceReader reader);

    QString word(bool pack) const;
    QString progressButtonWord() const;
    QColor railColor(const QColor &accent) const;

    // 0.425 -> "43": times 100, halves away from zero.
    static QString percent(double fraction);
};

// The short upper-case display name of a product.
QString hubShortName(const Product &product);
