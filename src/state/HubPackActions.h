#pragma once

#include <optional>

#include <QString>
#include <QUrl>

#include "core/Product.h"
#include "core/ProductItem.h"

// What the library screens ask of the sample pack downloads: whether a pack's
// archive is on disk, how its download stands, and the pack actions. The
// default answers "no pack state" and does nothing; the application installs
// the one that works over the state object.
class HubPackActions
{
public:
    enum class DownloadState { none, downloading, completed, failed };

    virtual ~HubPackActions() = default;

    // The downloaded archive of the pack when it is on disk.
    virtual std::optional<QUrl> completedSamplePackDownloadURL(const Product &) const { return std::nullopt; }
    virtual DownloadState samplePackDownloadState(const Product &) const { return DownloadState::none; }
    // A short badge word for a pack row; empty for none.
    virtual QString packBadge(const Product &) const { return {}; }
    // The word of the button that downloads the pack (RE-DOWNLOAD for one
    // downloaded before and gone from this computer).
    virtual QString downloadWord(const ProductItem &) const { return QStringLiteral("DOWNLOAD"); }

    virtual void downloadSamplePack(const Product &) {}
    virtual void revealSamplePackDownload(const Product &) {}
    // Shows the pack on the SAMPLES screen.
    virtual void browseSamples(const Product &) {}

    // The one the screens use; never null (the default when none was set).
    static HubPackActions &current();
    // Installs `actions` (not owned; null restores the default).
    static void setCurrent(HubPackActions *actions);
};
