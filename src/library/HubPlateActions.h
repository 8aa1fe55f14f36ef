#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QUrl>

#include "core/ProductItem.h"
#include "state/HubProductStatus.h"

class HubViewModel;
class HubPackActions;

// The buttons under the stage plate: which ones, titles, kinds, enabled
// states, and the operation each one runs.
namespace HubPlateActions {

enum class Kind { primary, outline };
enum class Tone { neutral, danger, brand };
enum class Operation {
    none,
    buy,
    productPage,
    cancel,
    revealPack,
    browseSamples,
    downloadPack,
    installOrUpdate,
    openPluginFolder,
    releaseNotes,
    uninstall,
    openDownloadsFolder,
    openInstaller,
    revealInstaller,
};

struct Button
{
    QString title;
    Kind kind = Kind::primary;
    Tone tone = Tone::neutral;
    bool enabled = true;
    Operation operation = Operation::none;
    // Why a disabled button cannot be pressed, in words the plate shows
    // beside it; empty when it says nothing.
    QString note = {};
    bool operator==(const Button &) const = default;
};

// The catalogue address when it is http or https; none otherwise, so that
// outside input never chooses what the desktop opener runs.
std::optional<QUrl> webAddress(const std::optional<QUrl> &url);

QList<Button> row(const ProductItem &item, const HubProductStatus &status);

// Runs `operation` for `item`. `openURL` opens an address with the desktop;
// `showReleaseNotes` presents the sheet.
void perform(Operation operation, const ProductItem &item, HubViewModel &viewModel, HubPackActions &packs,
             const std::function<void(const QUrl &)> &openURL, const std::function<void()> &showReleaseNotes);

} // namespace HubPlateActions
