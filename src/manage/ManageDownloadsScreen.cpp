#include "manage/ManageDownloadsScreen.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "core/Cancellation.h"
#include "downloads/ContentDownloadService.h"
#include "downloads/DownloadService.h"
#include "state/HubProductStatus.h"
#include "platform/Workspace.h"
#include "ui/HubDockSource.h"
#include "ui/HubHeldPress.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetByteText.h"
#include "ui/KimbetTheme.h"
#include "ui/HubShownText.h"

namespace {

using Action = HubManageRow::Action;
using Case = HubProductStatus::Case;

const QString pluginsTitle = QStringLiteral("PLUGINS");
const QString packsTitle = QStringLiteral("PACKS");
const QString contentTitle = QStringLiteral("CONTENT");

Action muted(const QString &title, const QColor &hover, std::function<void()> run)
{
    return {title, Action::Kind::muted, hover, false, std::move(run)};
}

Action button(const QString &title, bool disabled, std::function<void()> run)
{
    return {title, Action::Kind::button, QColor(), disabled, std::move(run)};
}

QString emptiedDash(const QString &text)
{
    return text == QLatin1String("-") ? QString() : text;
}

// A transfer that moves, waits or rests reads the same for a plug-in and a
// pack: PAUSE or RESUME where it applies, and STOP.
QList<Action> transferActions(Case kind, const QPointer<HubViewModel> &vm, const Product &product)
{
    const Action stop = muted(QStringLiteral("STOP"), KimbetTheme::statusError(), [vm, product] {
        if (vm)
            vm->cancelDownload(product);
    });
    switch (kind) {
    case Case::downloading:
        return {muted(QStringLiteral("PAUSE"), KimbetTheme::textWhite(), [vm, id = product.id] {
                    if (vm)
                        vm->pauseDownload(id);
                }),
                stop};
    case Case::queued:
        return {stop};
    case Case::paused:
        return {muted(QStringLiteral("RESUME"), KimbetTheme::textWhite(), [vm, id = product.id] {
                    if (vm)
                        vm->resumeDownload(id);
                }),
                stop};
    default:
        return {};
    }
}

std::optional<ContentDownloadProgress> contentProgress(const HubViewModel &vm, const QString &key)
{
    const auto it = vm.contentProgressByProductId().constFind(key);
    if (it == vm.contentProgressByProductId().constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

// ---- rules ----

bool ManageDownloadsScreen::isListed(const Product &product)
{
    const QString lower = product.id.toLower();
    if (!product.isBackendOwned && !product.isFree())
        return false;
    if (Product::parkedProductIDs().contains(lower))
        return false;
    if (product.id == QLatin1String("orsel"))
        return false;
    return product.visibleFlag.value_or(true);
}

QList<ProductItem> ManageDownloadsScreen::items(const HubViewModel &viewModel)
{
    QList<ProductItem> out;
    for (const ProductItem &item : viewModel.products())
        if (isListed(item.product))
            out.append(item);
    return out;
}

QList<ProductItem> ManageDownloadsScreen::plugins(const HubViewModel &viewModel)
{
    QList<ProductItem> out;
    for (const ProductItem &item : items(viewModel))
        if (item.product.category == ProductCategory::plugin)
            out.append(item);
    return out;
}

QList<ProductItem> ManageDownloadsScreen::packs(const HubViewModel &viewModel)
{
    QList<ProductItem> out;
    for (const ProductItem &item : items(viewModel))
        if (item.product.category != ProductCategory::plugin)
            out.append(item);
    return out;
}

QList<ProductItem> ManageDownloadsScreen::content(const HubViewModel &viewModel)
{
    QList<ProductItem> out;
    for (const ProductItem &item : viewModel.contentCapableProducts()) {
        const auto it = viewModel.contentCatalogByProductId().constFind(item.product.id.toLower());
        if (it != viewModel.contentCatalogByProductId().constEnd() && !it->isEmpty())
            out.append(item);
    }
    return out;
}

ManageDownloadsScreen::Counts ManageDownloadsScreen::counts(const HubViewModel &viewModel)
{
    Counts c;
    const QList<ProductItem> pluginList = plugins(viewModel);
    c.items = static_cast<int>(pluginList.size() + packs(viewModel).size() + content(viewModel).size());
    c.active = static_cast<int>(viewModel.contentProgressByProductId().size());
    for (const DownloadTaskState &row : viewModel.activeDownloads()) {
        c.active += row.status == DownloadTaskStatus::downloading ? 1 : 0;
        c.paused += row.status == DownloadTaskStatus::paused ? 1 : 0;
        c.queued += row.status == DownloadTaskStatus::queued ? 1 : 0;
    }
    for (const ProductItem &item : pluginList) {
        if (item.isInstalled) {
            ++c.installed;
            continue;
        }
        const QString &id = item.product.id;
        if (item.product.hasInstallSource() && !viewModel.downloadProgressByProductId().contains(id)
            && !viewModel.downloadQueue().contains(id))
            ++c.ready;
    }
    return c;
}

HubManageRow::Fields ManageDownloadsScreen::pluginFields(const ProductItem &item, const HubViewModel &viewModel)
{
    const Product &product = item.product;
    const HubProductStatus status = HubProductStatus::resolve(item, viewModel);
    const QColor rail = KimbetTheme::rowRail(product);
    HubManageRow::Fields f;
    f.name = hubShortName(product);
    f.accent = rail;
    f.status = status.word(false);
    f.statusColor = status.railColor(rail);
    const QString version = item.isInstalled && item.installedVersion ? *item.installedVersion : product.latestVersion;
    f.version = version == QLatin1String("Unknown") ? QString() : version;
    f.file = emptiedDash(KimbetByteText::cell(product.linuxInstallerSizeBytes));
    f.progress = status.progress;
    f.reading = viewModel.downloadReadingLine(product.id);
    return f;
}

QList<HubManageRow::Action> ManageDownloadsScreen::pluginActions(const ProductItem &item, HubViewModel &viewModel)
{
    const HubProductStatus status = HubProductStatus::resolve(item, viewModel);
    const Product product = item.product;
    const QPointer<HubViewModel> vm(&viewModel);
    const bool noSource = !product.hasInstallSource();
    auto install = [vm, item] {
        if (vm)
            vm->installOrUpdate(item); // started, not kept: the queue reports back
    };
    const QColor white = KimbetTheme::textWhite();
    const QColor error = KimbetTheme::statusError();
    switch (status.install.kind) {
    case Case::downloading:
    case Case::queued:
        // Moved by the device pass, not by a transfer of ours: nothing
        // here pauses or stops it.
        if (status.isExternal)
            return {};
        return transferActions(status.install.kind, vm, product);
    case Case::paused:
        return transferActions(status.install.kind, vm, product);
    case Case::installing:
        return {};
    case Case::installed: {
        auto uninstall = [vm, product] {
            if (vm)
                vm->requestUninstall(product);
        };
        return {muted(QStringLiteral("UNINSTALL"), error, uninstall),
                button(status.install.update ? QStringLiteral("UPDATE") : QStringLiteral("REINSTALL"), noSource, install)};
    }
    case Case::failed: {
        auto folder = [vm] {
            if (vm && vm->downloadService())
                vm->downloadService()->openDownloadsFolder();
        };
        return {muted(QStringLiteral("OPEN FOLDER"), white, folder), button(QStringLiteral("RETRY"), false, install)};
    }
    case Case::ready:
        if (status.hasReadyInstaller) {
            auto reveal = [vm, product] {
                if (vm)
                    vm->revealReadyInstaller(product);
            };
            auto open = [vm, product] {
                if (vm)
                    vm->openReadyInstaller(product);
            };
            return {muted(QStringLiteral("SHOW IN FOLDER"), white, reveal), button(QStringLiteral("OPEN INSTALLER"), false, open)};
        }
        return {button(QStringLiteral("DOWNLOAD"), noSource, install)};
    }
    return {};
}

HubManageRow::Fields ManageDownloadsScreen::packFields(const ProductItem &item, const HubViewModel &viewModel)
{
    HubManageRow::Fields f = pluginFields(item, viewModel);
    const HubProductStatus status = HubProductStatus::resolve(item, viewModel);
    f.status = status.word(true);
    f.version.clear();
    f.file.clear();
    return f;
}

bool ManageDownloadsScreen::canDownloadPack(const Product &product, const HubViewModel &viewModel)
{
    return viewModel.packDownloadEndpoint(product).has_value() || product.downloadURL.has_value();
}

QList<HubManageRow::Action> ManageDownloadsScreen::packActions(const ProductItem &item, HubViewModel &viewModel)
{
    const HubProductStatus status = HubProductStatus::resolve(item, viewModel);
    const Product product = item.product;
    const QPointer<HubViewModel> vm(&viewModel);
    auto fetch = [vm, product] {
        if (vm)
            vm->downloadSamplePack(product);
    };
    switch (status.install.kind) {
    case Case::downloading:
    case Case::queued:
    case Case::paused:
        return transferActions(status.install.kind, vm, product);
    case Case::failed:
        return {button(QStringLiteral("RETRY"), false, fetch)};
    case Case::installed:
        return {button(QStringLiteral("OPEN FOLDER"), false, [vm, product] {
            if (vm)
                vm->revealSamplePackDownload(product);
        })};
    case Case::installing:
    case Case::ready:
        break;
    }
    return {button(QStringLiteral("DOWNLOAD"), !canDownloadPack(product, viewModel), fetch)};
}

HubManageRow::Fields ManageDownloadsScreen::contentFields(const ProductItem &item, const HubViewModel &viewModel)
{
    const Product &product = item.product;
    const QString key = product.id.toLower();
    const QColor rail = KimbetTheme::rowRail(product);
    HubManageRow::Fields f;
    f.name = hubShortName(product) + QStringLiteral(" SOUND BANK");
    f.accent = rail;
    f.file = emptiedDash(KimbetByteText::cell(viewModel.contentTotalBytes(product)));
    const std::optional<ContentDownloadProgress> progress = contentProgress(viewModel, key);
    if (progress) {
        const double fraction = progress->total < 1
                                    ? 0.0
                                    : std::min(static_cast<double>(progress->received) / static_cast<double>(progress->total), 1.0);
        f.progress = fraction;
        f.statusColor = rail;
        f.status = progress->isVerifying
                       ? QStringLiteral("VERIFYING")
                       : QStringLiteral("DOWNLOADING ") + QString::number(std::lround(fraction * 100.0)) + QLatin1Char('%');
    } else if (viewModel.contentErrorByProductId().contains(key)) {
        f.status = QStringLiteral("DOWNLOAD FAILED");
        f.statusColor = KimbetTheme::statusError();
    } else if (viewModel.isContentComplete(product).value_or(false)) {
        f.status = QStringLiteral("DOWNLOADED ON FIRST LAUNCH");
        f.statusColor = KimbetTheme::textMid();
    } else {
        f.status = QStringLiteral("NOT DOWNLOADED");
        f.statusColor = KimbetTheme::textMid();
    }
    return f;
}

QList<HubManageRow::Action> ManageDownloadsScreen::contentActions(const ProductItem &item, HubViewModel &viewModel)
{
    const Product product = item.product;
    const QString key = product.id.toLower();
    const QPointer<HubViewModel> vm(&viewModel);
    if (viewModel.contentProgressByProductId().contains(key))
        return {muted(QStringLiteral("STOP"), KimbetTheme::statusError(), [vm, product] {
            if (vm)
                vm->cancelContentDownload(product);
        })};
    if (!viewModel.isContentComplete(product).value_or(false)) {
        const bool failed = viewModel.contentErrorByProductId().contains(key);
        return {button(failed ? QStringLiteral("RETRY") : QStringLiteral("DOWNLOAD"), false, [vm, product] {
            if (vm)
                vm->downloadContent(product);
        })};
    }
    return {button(QStringLiteral("OPEN FOLDER"), false, [vm, key] {
        // The content folder itself, selected in its parent.
        if (vm && vm->workspace())
            vm->workspace()->revealPath(ProductContentLocation::directory(key));
    })};
}

// ---- the page ----

ManageDownloadsScreen::ManageDownloadsScreen(HubViewModel &viewModel, QWidget *parent)
    : HubManagePage(QStringLiteral("downloads-screen"), viewModel, parent)
{
    // The page's standing parts, above the frame's closing stretch: the
    // head and the body each in a slot of their own, the table's column
    // titles between them and the installer folder at the foot.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_well->column()->insertLayout(0, column);
    QWidget *content = m_well->content();

    m_headSlot = new QVBoxLayout;
    m_headSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_headSlot);
    column->addWidget(spacer(30, content));
    m_tableHead = addTableHead(column, HubManageRow::columns(), content);
    m_bodySlot = new QVBoxLayout;
    m_bodySlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodySlot);

    column->addWidget(spacer(30, content));
    auto *folderLine = new QWidget(content);
    auto *folder = new QHBoxLayout(folderLine);
    folder->setContentsMargins(0, 0, 0, 0);
    folder->setSpacing(24);
    folder->addWidget(new HubWord(QStringLiteral("INSTALLER FOLDER"), KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(),
                                  false, folderLine));
    m_folderPath = new HubWord(QString(), KimbetTheme::mono(13, 0.26), KimbetTheme::textHi(), true, folderLine);
    folder->addWidget(m_folderPath);
    auto *open = new HubLinkWord(QStringLiteral("OPEN"), folderLine);
    m_folderLink = open;
    connect(open, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel && m_viewModel->downloadService())
            m_viewModel->downloadService()->openDownloadsFolder();
    });
    folder->addWidget(open);
    folder->addStretch(1);
    column->addWidget(folderLine);

    auto redraw = [this] { scheduleRebuild(); };
    for (auto signal : {&HubViewModel::productsChanged, &HubViewModel::isLoadingChanged, &HubViewModel::downloadsChanged,
                        &HubViewModel::downloadQueueChanged, &HubViewModel::downloadProgressChanged,
                        &HubViewModel::downloadReadingChanged, &HubViewModel::readyInstallersChanged,
                        &HubViewModel::installWatchesChanged, &HubViewModel::uninstallingProductIdsChanged,
                        &HubViewModel::installationByProductIdChanged, &HubViewModel::samplePackDownloadStatesChanged,
                        &HubViewModel::completedSamplePackDownloadsChanged, &HubViewModel::contentCatalogChanged,
                        &HubViewModel::contentProgressChanged, &HubViewModel::contentErrorChanged,
                        &HubViewModel::contentTasksChanged})
        connect(&viewModel, signal, this, redraw);
    rebuildNow();
}

ManageDownloadsScreen::~ManageDownloadsScreen()
{
    if (m_catalogueTask)
        m_catalogueTask->cancel();
}

void ManageDownloadsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_catalogueAsked && m_viewModel) {
        m_catalogueAsked = true;
        // The catalogue lands in the state object, which the page observes;
        // the pass itself ends with the page.
        m_catalogueTask = std::make_shared<CancellationToken>();
        m_viewModel->loadContentCatalogIfNeeded(m_catalogueTask);
    }
}

void ManageDownloadsScreen::rebuildNow()
{
    if (!m_viewModel)
        return;
    HubViewModel &vm = *m_viewModel;
    rebuildHeader();

    const QList<ProductItem> pluginList = plugins(vm);
    const QList<ProductItem> packList = packs(vm);
    const QList<ProductItem> contentList = content(vm);
    QStringList shape;
    for (const ProductItem &item : pluginList)
        shape << pluginsTitle + QLatin1Char('/') + item.product.id;
    for (const ProductItem &item : packList)
        shape << packsTitle + QLatin1Char('/') + item.product.id;
    for (const ProductItem &item : contentList)
        shape << contentTitle + QLatin1Char('/') + item.product.id;
    const bool noItems = pluginList.isEmpty() && packList.isEmpty();
    if (noItems)
        shape = QStringList{vm.isLoading() ? QStringLiteral("LOADING...") : QStringLiteral("NO DOWNLOADS")};
    if (shape != m_shape && waitsForRelease())
        return;
    if (shape != m_shape || !m_body)
        rebuildBody(shape);
    if (!noItems) {
        for (const ProductItem &item : pluginList)
            if (HubManageRow *r = m_rows.value(pluginsTitle + QLatin1Char('/') + item.product.id)) {
                r->setFields(pluginFields(item, vm));
                r->setActions(pluginActions(item, vm));
            }
        for (const ProductItem &item : packList)
            if (HubManageRow *r = m_rows.value(packsTitle + QLatin1Char('/') + item.product.id)) {
                r->setFields(packFields(item, vm));
                r->setActions(packActions(item, vm));
            }
        for (const ProductItem &item : contentList)
            if (HubManageRow *r = m_rows.value(contentTitle + QLatin1Char('/') + item.product.id)) {
                r->setFields(contentFields(item, vm));
                r->setActions(contentActions(item, vm));
            }
    }
    // One action column for the whole table: a row whose actions need more
    // than the column's width widens it for the head and every row, so the
    // status, version and file columns stay under their titles. The status
    // column alike: a long status word ("DOWNLOADED ON FIRST LAUNCH") widens
    // it for the head and every row, never one row alone.
    struct SharedColumn
    {
        QString title;
        double least;
        int (HubManageRow::*natural)() const;
        void (HubManageRow::*apply)(int);
    };
    for (const SharedColumn &shared :
         {SharedColumn{QStringLiteral("ACTION"), HubManageRow::actionWidth, &HubManageRow::naturalActionWidth,
                       &HubManageRow::setActionColumnWidth},
          SharedColumn{QStringLiteral("STATUS"), HubManageRow::statusWidth, &HubManageRow::naturalStatusWidth,
                       &HubManageRow::setStatusColumnWidth}}) {
        int width = static_cast<int>(shared.least);
        for (const HubManageRow *r : std::as_const(m_rows))
            if (r)
                width = std::max(width, (r->*shared.natural)());
        for (HubManageRow *r : std::as_const(m_rows))
            if (r)
                (r->*shared.apply)(width);
        if (m_tableHead)
            m_tableHead->setColumnWidth(shared.title, width);
    }
    const QString dir = vm.downloadService() ? vm.downloadService()->installerDirectory() : QString();
    m_folderPath->setText(hubShownPath(dir));
}

void ManageDownloadsScreen::rebuildHeader()
{
    HubViewModel &vm = *m_viewModel;
    const Counts c = counts(vm);
    const bool inProgress = c.active + c.paused + c.queued > 0;
    // "ACTIVE" counts what moves, as the dock does: a paused or waiting
    // transfer is named by its own word beside it.
    m_status = inProgress ? HubDockSource::countsText(c.active, c.paused, c.queued) : QStringLiteral("NONE ACTIVE");
    m_facts = {{QStringLiteral("ITEMS"), QString::number(c.items)},
               {QStringLiteral("ACTIVE"), QString::number(c.active)},
               {QStringLiteral("INSTALLED"), QString::number(c.installed)},
               {QStringLiteral("READY"), QString::number(c.ready)},
               {QStringLiteral("DELIVERY"), QStringLiteral("KIMBET HUB")}};
    QString key = m_status;
    for (const HubSpecCell &cell : m_facts)
        key += QLatin1Char('|') + cell.value;
    if (m_header && (key == m_headKey || HubHeldPress::isHeld())) {
        m_header->setRefreshing(vm.isLoading());
        if (key != m_headKey)
            HubHeldPress::whenReleased(this, [this] { scheduleRebuild(); });
        return;
    }
    m_headKey = key;
    HubPageHeader::Content head;
    head.section = QStringLiteral("DOWNLOADS");
    head.status = m_status;
    head.statusColor = inProgress ? KimbetTheme::statusOk() : KimbetTheme::textMid();
    head.crumbs = QStringLiteral("PLUGINS / PACKS / CONTENT");
    head.word = QStringLiteral("DOWNLOADS");
    head.facts = m_facts;
    auto *header = makeHeader(head, m_well->content());
    if (m_header) {
        m_headSlot->replaceWidget(m_header, header);
        m_header->deleteLater();
    } else {
        m_headSlot->addWidget(header);
    }
    m_header = header;
}

void ManageDownloadsScreen::rebuildBody(const QStringList &shape)
{
    m_shape = shape;
    m_rows.clear();
    m_sectionTitles.clear();
    m_emptyText.clear();
    QVBoxLayout *column = replaceBody(m_bodySlot);
    HubViewModel &vm = *m_viewModel;

    if (shape.size() == 1 && !shape.first().contains(QLatin1Char('/'))) {
        m_emptyText = shape.first();
        auto *line = new QWidget(m_body);
        auto *l = new QHBoxLayout(line);
        l->setContentsMargins(0, 32, 0, 32);
        l->addStretch(1);
        l->addWidget(new HubWord(m_emptyText, KimbetTheme::mono(11, 0.8), KimbetTheme::textMid(), false, line));
        l->addStretch(1);
        column->addWidget(line);
        return;
    }

    auto section = [&](const QString &title, const QList<ProductItem> &list,
                       HubManageRow::Fields (*fields)(const ProductItem &, const HubViewModel &),
                       QList<HubManageRow::Action> (*actions)(const ProductItem &, HubViewModel &)) {
        if (list.isEmpty())
            return;
        m_sectionTitles << title;
        addSectionTag(column, title, 20, 10, m_body);
        for (const ProductItem &item : list) {
            auto *row = new HubManageRow(fields(item, vm), actions(item, vm), m_body);
            row->setObjectName(title + QLatin1Char('/') + item.product.id);
            m_rows.insert(title + QLatin1Char('/') + item.product.id, row);
            addTableRow(column, row, m_body);
        }
    };
    section(pluginsTitle, plugins(vm), &pluginFields, &pluginActions);
    section(packsTitle, packs(vm), &packFields, &packActions);
    section(contentTitle, content(vm), &contentFields, &contentActions);
}

HubManageRow *ManageDownloadsScreen::row(const QString &section, const QString &productId) const
{
    return m_rows.value(section + QLatin1Char('/') + productId);
}

QStringList ManageDownloadsScreen::rowNames(const QString &section) const
{
    QStringList names;
    for (const QString &key : m_shape)
        if (key.startsWith(section + QLatin1Char('/')))
            if (HubManageRow *r = m_rows.value(key))
                names << r->fields().name;
    return names;
}

QStringList ManageDownloadsScreen::sectionTitles() const
{
    return m_sectionTitles;
}

QString ManageDownloadsScreen::emptyText() const
{
    return m_emptyText;
}

QString ManageDownloadsScreen::folderText() const
{
    return m_folderPath->text();
}
