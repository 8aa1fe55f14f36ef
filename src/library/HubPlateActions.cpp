/*
 * Chooses the buttons under the stage plate for a product and runs the operation a pressed button
 * carries. row() reads whether the product is held, its category and its install status, and
 * returns titled buttons, each tagged with an Operation. perform() later switches on that tag and
 * calls the view model, the pack actions or the caller's callbacks. Every address bound for the
 * desktop opener passes webAddress first.
 */
#include "library/HubPlateActions.h"

#include "state/HubViewModel.h"
#include "downloads/DownloadService.h"
#include "state/HubLibraryLists.h"
#include "state/HubPackActions.h"

namespace HubPlateActions {

namespace {

Button primary(const QString &title, Operation op, bool enabled = true)
{
    // Primary buttons are always neutral in tone; only outline buttons take another tone, such as
    // danger for uninstall.
    return Button{title, Kind::primary, Tone::neutral, enabled, op};
}

Button outline(const QString &title, Operation op, bool enabled = true, Tone tone = Tone::neutral)
{
    return Button{title, Kind::outline, tone, enabled, op};
}

void appendProductPage(QList<Button> &buttons, const Product &product)
{
    // The product page button is added only when the purchase address passes webAddress.
    if (webAddress(product.purchaseURL))
        buttons.append(outline(QStringLiteral("PRODUCT PAGE"), Operation::productPage));
}

// The click returns at once; the transfer runs on and the plate follows
// the state object.
void startInstall(HubViewModel &viewModel, const ProductItem &item)
{
    viewModel.installOrUpdate(item);
}

} // namespace

std::optional<QUrl> webAddress(const std::optional<QUrl> &url)
{
    // Rejects, in turn, a missing or invalid address, any scheme other than http or https
    // (compared lowercased, so "HTTPS" passes), and an empty host.
    if (!url || !url->isValid())
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url->host().isEmpty())
        return std::nullopt;
    return url;
}

QList<Button> row(const ProductItem &item, const HubProductStatus &status)
{
    const Product &product = item.product;
    QList<Button> buttons;
    using C = HubProductStatus::Case;

    // A product not held gets only BUY and, when its page is a web address, PRODUCT PAGE. The
    // install status is not read at all.
    if (!HubLibraryLists::isHeld(product)) {
        const bool onSale = webAddress(product.purchaseURL).has_value();
        Button buy = primary(QStringLiteral("BUY"), Operation::buy, onSale);
        // Without a shop page there is nothing to buy through: the greyed
        // button says so rather than leaving the reader to guess.
        if (!onSale)
            buy.note = QStringLiteral("NOT ON SALE YET");
        buttons.append(buy);
        appendProductPage(buttons, product);
        return buttons;
    }

    // Packs and other non-plugins take this branch. In-flight states offer only CANCEL. Installed
    // offers the folder and samples. Every other state offers a download, enabled when either
    // source exists.
    if (product.category != ProductCategory::plugin) {
        switch (status.install.kind) {
        case C::downloading:
        case C::queued:
        case C::paused:
            buttons.append(outline(QStringLiteral("CANCEL"), Operation::cancel));
            break;
        case C::installed:
            buttons.append(primary(QStringLiteral("OPEN FOLDER"), Operation::revealPack));
            buttons.append(outline(QStringLiteral("BROWSE SAMPLES"), Operation::browseSamples));
            appendProductPage(buttons, product);
            break;
        case C::installing:
        case C::failed:
        case C::ready:
            // A pack downloads from its own address or from the pack
            // endpoint; either one will do.
            buttons.append(primary(HubPackActions::current().downloadWord(item), Operation::downloadPack,
                                   product.downloadURL.has_value() || product.downloadEndpoint.has_value()));
            appendProductPage(buttons, product);
            break;
        }
        return buttons;
    }

    // For plugins, install, update and retry are enabled only when the product has an install
    // source.
    const bool canInstall = product.hasInstallSource();
    switch (status.install.kind) {
    case C::downloading:
        // A download that status marks as external is not cancelled from here. It shows a disabled
        // progress word with no operation.
        if (status.isExternal)
            buttons.append(primary(status.progressButtonWord(), Operation::none, false));
        else
            buttons.append(outline(QStringLiteral("CANCEL"), Operation::cancel));
        break;
    case C::installed:
        // For example, an installed plugin with an update gives UPDATE, then RELEASE NOTES (greyed
        // when the notes are empty), then UNINSTALL in the danger tone.
        if (status.install.update)
            buttons.append(primary(QStringLiteral("UPDATE"), Operation::installOrUpdate, canInstall));
        else
            buttons.append(primary(QStringLiteral("OPEN"), Operation::openPluginFolder));
        buttons.append(outline(QStringLiteral("RELEASE NOTES"), Operation::releaseNotes, !product.releaseNotes.isEmpty()));
        buttons.append(outline(QStringLiteral("UNINSTALL"), Operation::uninstall, true, Tone::danger));
        break;
    case C::queued:
        // While the status waits for the host, the only button is disabled and runs nothing.
        // Otherwise the queued item can be cancelled.
        if (status.waitingForHost)
            buttons.append(primary(QStringLiteral("WAITING FOR LIVE"), Operation::none, false));
        else
            buttons.append(outline(QStringLiteral("CANCEL"), Operation::cancel));
        break;
    case C::installing:
        buttons.append(outline(status.removing ? QStringLiteral("REMOVING...") : QStringLiteral("INSTALLING..."),
                               Operation::none, false));
        break;
    case C::failed:
        buttons.append(primary(QStringLiteral("RETRY"), Operation::installOrUpdate, canInstall));
        // The downloads folder is offered only for a failure that was not external.
        if (!status.isExternal)
            buttons.append(outline(QStringLiteral("OPEN FOLDER"), Operation::openDownloadsFolder));
        break;
    case C::ready:
        // A ready installer wins over coming soon, and coming soon wins over a plain INSTALL.
        if (status.hasReadyInstaller) {
            buttons.append(primary(QStringLiteral("OPEN INSTALLER"), Operation::openInstaller));
            buttons.append(outline(QStringLiteral("SHOW IN FOLDER"), Operation::revealInstaller));
        } else if (status.comingSoon) {
            buttons.append(primary(QStringLiteral("COMING SOON"), Operation::none, false));
        } else {
            buttons.append(primary(QStringLiteral("INSTALL"), Operation::installOrUpdate, canInstall));
            appendProductPage(buttons, product);
        }
        break;
    case C::paused:
        buttons.append(outline(QStringLiteral("CANCEL"), Operation::cancel));
        break;
    }
    return buttons;
}

void perform(Operation operation, const ProductItem &item, HubViewModel &viewModel, HubPackActions &packs,
             const std::function<void(const QUrl &)> &openURL, const std::function<void()> &showReleaseNotes)
{
    const Product &product = item.product;
    // Every case returns. Operation::none does nothing, which is what disabled progress and
    // waiting buttons carry.
    switch (operation) {
    case Operation::none:
        return;
    case Operation::buy:
    case Operation::productPage:
        // The address is checked again here, so a purchase address failing webAddress, or an empty
        // opener, makes BUY and PRODUCT PAGE do nothing.
        if (const auto url = webAddress(product.purchaseURL); url && openURL)
            openURL(*url);
        return;
    case Operation::cancel:
        viewModel.cancelDownload(product);
        return;
    case Operation::revealPack:
        packs.revealSamplePackDownload(product);
        return;
    case Operation::browseSamples:
        // Selects the pack before switching sections, and switches only when samples is not
        // already the section shown.
        viewModel.setSelectedSamplePackID(product.id);
        if (viewModel.selectedSection() != HubViewModel::SidebarSection::samples)
            viewModel.setSelectedSection(HubViewModel::SidebarSection::samples);
        return;
    case Operation::downloadPack:
        packs.downloadSamplePack(product);
        return;
    case Operation::installOrUpdate:
        // RETRY, UPDATE and INSTALL all arrive here.
        startInstall(viewModel, item);
        return;
    case Operation::openPluginFolder:
        viewModel.openPluginFolder(product);
        return;
    case Operation::releaseNotes:
        // An empty release-notes callback makes the button do nothing.
        if (showReleaseNotes)
            showReleaseNotes();
        return;
    case Operation::uninstall:
        viewModel.requestUninstall(product);
        return;
    case Operation::openDownloadsFolder:
        viewModel.downloadService()->openDownloadsFolder();
        return;
    case Operation::openInstaller:
        viewModel.openReadyInstaller(product);
        return;
    case Operation::revealInstaller:
        viewModel.revealReadyInstaller(product);
        return;
    }
}

} // namespace HubPlateActions
