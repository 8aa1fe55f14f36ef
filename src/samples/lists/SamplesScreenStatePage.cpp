// The samples page's readings and actions that need no widget: the head's
// facts and words, the rails' counts and titles, tab and pack choices, and
// the lifecycle steps the page runs when shown and on changes.

#include "samples/lists/SamplesScreenState.h"

#include <algorithm>

#include "state/HubViewModel.h"
#include "core/APIClient.h"
#include "state/HubLibraryLists.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/HubSampleFetcher.h"
#include "state/HubSampleServices.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/query/HubKeyName.h"
#include "samples/lists/HubSampleTableLogic.h"
#include "samples/lists/HubSampleText.h"
#include "ui/KimbetTheme.h"

namespace {

const QString dotSeparator = QStringLiteral("  \u00B7  ");
const QString check = QStringLiteral("\u2713 ");

bool directoryLoading()
{
    return HubPackDirectory::shared().state().kind == HubLoadState::Kind::loading;
}

} // namespace

// ---- badges ----

QString SamplesScreenState::badgeWord(PackBadge badge)
{
    switch (badge) {
    case PackBadge::loading: return QStringLiteral("LOADING");
    case PackBadge::inStore: return QStringLiteral("IN STORE");
    case PackBadge::downloaded: return QStringLiteral("DOWNLOADED");
    case PackBadge::reDownload: return QStringLiteral("RE-DOWNLOAD");
    case PackBadge::notDownloaded: return QStringLiteral("NOT DOWNLOADED");
    }
    return {};
}

QColor SamplesScreenState::badgeColor(PackBadge badge)
{
    return badge == PackBadge::downloaded ? KimbetTheme::statusOk() : KimbetTheme::textMid();
}

SamplesScreenState::PackBadge SamplesScreenState::railBadge(const SamplesPackEntry &entry) const
{
    if (!entry.item || !m_viewModel)
        return directoryLoading() ? PackBadge::loading : PackBadge::inStore;
    switch (m_viewModel->packBadge(*entry.item)) {
    case HubViewModel::HubPackBadge::checking: return PackBadge::loading;
    case HubViewModel::HubPackBadge::notOwned: return PackBadge::inStore;
    case HubViewModel::HubPackBadge::onThisMac: return PackBadge::downloaded;
    case HubViewModel::HubPackBadge::notOnThisMac: return PackBadge::reDownload;
    case HubViewModel::HubPackBadge::notDownloaded: return PackBadge::notDownloaded;
    }
    return PackBadge::loading;
}

// ---- header facts ----

QString SamplesScreenState::sortWord(SamplesSort sort)
{
    return HubSampleTableLogic::label(sort);
}

QList<HubSpecCell> SamplesScreenState::browseSpec()
{
    const QList<SamplesPackEntry> &packs = indexedPacks();
    const QString n = QString::number(packs.size());
    switch (m_tabState) {
    case HubSamplesTab::browse:
        return {{QStringLiteral("PACKS"), n},
                {QStringLiteral("SOUNDS"), QString::number(browseCounts().total)},
                {QStringLiteral("CATEGORIES"), QString::number(browseCounts().cards().size())}};
    case HubSamplesTab::sounds:
        return {{QStringLiteral("PACKS"), n},
                {QStringLiteral("SOUNDS"), QString::number(allRows().size())},
                {QStringLiteral("SHOWN"), shownText()},
                {QStringLiteral("SORT"), sortWord(m_sort)}};
    case HubSamplesTab::favorites:
        return {{QStringLiteral("PACKS"), n},
                {QStringLiteral("FAVORITES"), QString::number(HubFavourites::shared().entries().size())},
                {QStringLiteral("SHOWN"), shownText()},
                {QStringLiteral("SORT"), sortWord(m_sort)}};
    case HubSamplesTab::packs: {
        int owned = 0;
        int downloaded = 0;
        for (const SamplesPackEntry &entry : packs) {
            if (!entry.item)
                continue;
            if (HubLibraryLists::isHeld(entry.item->product))
                ++owned;
            if (m_viewModel && m_viewModel->packBadge(*entry.item) == HubViewModel::HubPackBadge::onThisMac)
                ++downloaded;
        }
        return {{QStringLiteral("PACKS"), n},
                {QStringLiteral("OWNED"), QString::number(owned)},
                {QStringLiteral("SOUNDS"), QString::number(browseCounts().total)},
                {QStringLiteral("DOWNLOADED"), QString::number(downloaded)}};
    }
    }
    return {};
}

HubSpecCell SamplesScreenState::soundsCell(const QString &packID) const
{
    auto &samples = HubPackSamples::shared();
    const HubLoadState state = samples.state(packID);
    const qsizetype k = samples.deliverableRows(packID).size();
    QString value;
    switch (state.kind) {
    case HubLoadState::Kind::loaded: value = QString::number(k); break;
    case HubLoadState::Kind::unavailable:
        value = k == 0 ? QStringLiteral("-") : QString::number(k) + QStringLiteral("  \u00B7  PARTIAL");
        break;
    default: value = QStringLiteral("LOADING"); break;
    }
    return {QStringLiteral("SOUNDS"), value};
}

HubSpecCell SamplesScreenState::packFilesCell(const QString &packID) const
{
    const QString label = QStringLiteral("ON THIS COMPUTER");
    auto &samples = HubPackSamples::shared();
    const HubLoadState::Kind kind = samples.state(packID).kind;
    if (kind != HubLoadState::Kind::loaded && kind != HubLoadState::Kind::unavailable)
        return {label, QStringLiteral("LOADING")};
    const int files = samples.packFileCount(packID);
    const int present = HubPackContents::shared().materialisedCount(packID);
    if (files < 1)
        return {label, present > 0 ? QString::number(present) : QStringLiteral("-")};
    return {label, QString::number(present) + QStringLiteral("  OF  ") + QString::number(files)};
}

QList<HubSpecCell> SamplesScreenState::fitting(const QList<HubSpecCell> &cells, double measure)
{
    if (measure <= 0)
        return cells;
    static const QStringList passes{QStringLiteral("LICENCE"), QStringLiteral("CATEGORIES"), QStringLiteral("FORMAT")};
    QList<HubSpecCell> out = cells;
    for (const QString &label : passes) {
        if (out.isEmpty())
            break;
        const HubSpecCell &last = out.last();
        const double lastWidth = 8.06 * std::max(0.85 * hubPerceivedLength(last.label),
                                                 double(hubPerceivedLength(last.value)));
        const double estimate = 150.0 * double(out.size() - 1) + lastWidth;
        if (measure >= estimate)
            break;
        for (qsizetype i = 0; i < out.size(); ++i)
            if (out.at(i).label == label) {
                out.removeAt(i);
                break;
            }
    }
    return out;
}

bool SamplesScreenState::showsVocabularyButton()
{
    return !selectedPack() && m_tabState == HubSamplesTab::sounds;
}

void SamplesScreenState::openVocabulary()
{
    HubMenuRequest request;
    request.id = QStringLiteral("browse-vocabulary");
    request.anchor = m_wordAnchor;
    request.width = 230;
    // Under the chevron at the word's end: on a wide word its left edge is
    // hundreds of points away from where the user clicked.
    request.alignsRight = true;
    QPointer<SamplesScreenState> self(this);
    HubMenuItem all;
    all.id = QStringLiteral("browse-all");
    all.title = m_browseKindState ? QStringLiteral("ALL SOUNDS") : check + QStringLiteral("ALL SOUNDS");
    all.action = [self] {
        if (self)
            self->setBrowseKindState(std::nullopt);
    };
    request.items.append(all);
    HubMenuItem rule;
    rule.id = QStringLiteral("rule-browse-vocab");
    rule.role = HubMenuItem::Role::separator;
    rule.action = [] {};
    request.items.append(rule);
    for (const HubBrowseCategory category : allHubBrowseCategories()) {
        HubMenuItem item;
        item.id = QStringLiteral("browse-") + ::rawValue(category);
        item.title = (m_browseKindState == category ? check : QString()) + ::rawValue(category).toUpper();
        item.action = [self, category] {
            if (self)
                self->setBrowseKindState(category);
        };
        request.items.append(item);
    }
    setMenu(request);
}

// ---- tabs, packs, clicks ----

void SamplesScreenState::pick(HubSamplesTab tab)
{
    if (m_viewModel)
        m_viewModel->setSelectedSamplePackID(std::nullopt);
    setTabState(tab);
    if (tab != HubSamplesTab::sounds)
        setBrowseKindState(std::nullopt);
    setCategorySelection({});
    setTagFilter(std::nullopt);
    setMenu(std::nullopt);
    setFilterPanel(std::nullopt);
    m_collapse->setFraction(0);
}

void SamplesScreenState::openPack(const QString &packID)
{
    if (m_viewModel)
        m_viewModel->setSelectedSamplePackID(packID);
    setTabState(HubSamplesTab::packs);
    setBrowseKindState(std::nullopt);
    setCategorySelection({});
    setTagFilter(std::nullopt);
    setMenu(std::nullopt);
    setFilterPanel(std::nullopt);
    m_collapse->setFraction(0);
    // A pack opens in its own archive order; with a pack selected there is
    // no view key, so this is not remembered.
    setSort(SamplesSort::index);
    setSortAscending(true);
}

std::optional<QPointF> SamplesScreenState::clickInPage(const std::optional<QPointF> &pointInWindow) const
{
    if (!pointInWindow)
        return std::nullopt;
    return *pointInWindow - m_geometry.pageOrigin;
}

std::optional<DownloadItem::State> SamplesScreenState::packDownloadState(const SamplesPackEntry &entry) const
{
    if (!entry.item || !m_viewModel)
        return std::nullopt;
    return m_viewModel->samplePackDownloadState(entry.item->product);
}

// ---- right column ----

QString SamplesScreenState::searchPlaceholder()
{
    if (!selectedPack() && m_tabState == HubSamplesTab::packs)
        return QStringLiteral("Search packs");
    return QStringLiteral("Search samples");
}

bool SamplesScreenState::showsTableControls()
{
    return selectedPack().has_value() || m_tabState == HubSamplesTab::sounds
        || m_tabState == HubSamplesTab::favorites;
}

bool SamplesScreenState::showsFilterBand()
{
    // On the narrow page too: without a pack there is no rail to hold the
    // filters, and the field, the band and the sort button fit side by side
    // down to the window's least width.
    return showsTableControls() && !selectedPack();
}

// ---- rails ----

QString SamplesScreenState::sourceWord(SamplesSource source)
{
    switch (source) {
    case SamplesSource::all: return QStringLiteral("ALL");
    case SamplesSource::previews: return QStringLiteral("PREVIEWS");
    case SamplesSource::packFiles: return QStringLiteral("PACK FILES");
    case SamplesSource::onThisMac: return QStringLiteral("ON THIS COMPUTER");
    case SamplesSource::favourites: return QStringLiteral("FAVORITES");
    }
    return {};
}

int SamplesScreenState::sourceCount(SamplesSource source)
{
    // The packs on view before any source, search or filter.
    const HubPickedRows rows = packRowsForFacets();
    if (source == SamplesSource::all)
        return int(rows.size());
    const QSet<QString> &materialised = HubPackContents::shared().materialised();
    const QSet<QString> &favourites = HubFavourites::shared().index();
    int count = 0;
    for (const SampleRow &row : rows) {
        const bool packFile = row.origin.kind() == SampleRow::Origin::Case::packFile;
        switch (source) {
        case SamplesSource::all: ++count; break;
        case SamplesSource::previews: count += row.previewURL.has_value(); break;
        case SamplesSource::packFiles: count += packFile; break;
        case SamplesSource::onThisMac:
            count += packFile && materialised.contains(row.packID.toLower() + QLatin1Char('/') + row.origin.path);
            break;
        case SamplesSource::favourites: count += favourites.contains(row.id); break;
        }
    }
    return count;
}

QString SamplesScreenState::libraryCount()
{
    const qsizetype n = indexedPacks().size();
    return n == 1 ? QStringLiteral("1 PACK") : QString::number(n) + QStringLiteral(" PACKS");
}

QString SamplesScreenState::railSubline(const SamplesPackEntry &entry, PackBadge badge)
{
    return HubSampleText::fitted({badgeWord(badge), chipLine(entry)}, 28);
}

bool SamplesScreenState::isRailRowSelected(const SamplesPackEntry &entry)
{
    const auto selected = selectedPack();
    return selected && selected->id() == entry.id() && indexedPacks().size() > 1;
}

QString SamplesScreenState::packSelectorTitle()
{
    const auto selected = selectedPack();
    return selected ? selected->index.name.toUpper() : QString();
}

QString SamplesScreenState::sourceMenuTitle(SamplesSource source)
{
    return (m_source == source ? check : QString()) + sourceWord(source) + dotSeparator
        + QString::number(sourceCount(source));
}

QString SamplesScreenState::filtersTitle()
{
    QStringList parts;
    if (m_typeFilter)
        parts << *m_typeFilter;
    if (m_bpmFilter)
        parts << QStringLiteral("BPM ") + bpmRangeWord();
    if (!m_keyRoots.isEmpty() || m_keyMode)
        parts << HubFilterWords::key(m_keyRoots, m_keyMode).remove(QStringLiteral("KEY "));
    if (parts.isEmpty())
        return QStringLiteral("FILTERS");
    return QStringLiteral("FILTERS") + dotSeparator + parts.join(QStringLiteral(" + "));
}

QString SamplesScreenState::tagMenuTitle()
{
    if (m_tagFilter)
        return QStringLiteral("TAG") + dotSeparator + m_tagFilter->toUpper();
    return QStringLiteral("TAGS");
}

void SamplesScreenState::toggleKeyMode(HubKeyMode mode)
{
    setKeyMode(m_keyMode == mode ? std::nullopt : std::optional<HubKeyMode>(mode));
}

// ---- page head ----

bool SamplesScreenState::directoryStillEmpty() const
{
    return directoryLoading() && HubPackDirectory::shared().packs().isEmpty();
}

QString SamplesScreenState::headSection()
{
    return selectedPack() ? QStringLiteral("PACK") : QStringLiteral("SAMPLES");
}

namespace {

struct HeadStatus
{
    QString word;
    QColor color;
};

} // namespace

static HeadStatus headStatusOf(SamplesScreenState &state)
{
    if (state.directoryStillEmpty())
        return {QStringLiteral("LOADING"), KimbetTheme::textMid()};
    const auto pack = state.selectedPack();
    if (!pack)
        return {QString::number(state.indexedPacks().size()) + QStringLiteral(" PACKS"), KimbetTheme::textMid()};
    if (pack->item && state.viewModel()) {
        if (const auto download = state.viewModel()->samplePackDownloadState(pack->item->product)) {
            switch (download->kind()) {
            case DownloadItem::State::Case::downloading:
                return {QStringLiteral("DOWNLOADING"), KimbetTheme::brand()};
            case DownloadItem::State::Case::paused: return {QStringLiteral("PAUSED"), KimbetTheme::textMid()};
            case DownloadItem::State::Case::failed:
                return {QStringLiteral("DOWNLOAD FAILED"), KimbetTheme::statusWarn()};
            default: break;
            }
        }
    }
    const SamplesScreenState::PackBadge badge = state.railBadge(*pack);
    return {SamplesScreenState::badgeWord(badge), SamplesScreenState::badgeColor(badge)};
}

QString SamplesScreenState::headStatus()
{
    return headStatusOf(*this).word;
}

QColor SamplesScreenState::headStatusColor()
{
    return headStatusOf(*this).color;
}

std::optional<QString> SamplesScreenState::headCrumbs()
{
    if (directoryStillEmpty())
        return std::nullopt;
    QStringList words;
    QString joint;
    if (const auto pack = selectedPack()) {
        for (const QString &category : pack->index.categories)
            words << category.toUpper();
        joint = QStringLiteral(" / ");
    } else {
        for (const SamplesPackEntry &entry : indexedPacks())
            words << entry.index.name.toUpper();
        joint = QStringLiteral("  /  ");
    }
    if (words.isEmpty())
        return std::nullopt;
    return words.join(joint);
}

QList<HubSpecCell> SamplesScreenState::headFacts()
{
    if (directoryStillEmpty())
        return {};
    const auto pack = selectedPack();
    if (!pack)
        return browseSpec();
    QList<HubSpecCell> cells;
    cells << soundsCell(pack->id()) << packFilesCell(pack->id());
    cells << HubSpecCell{QStringLiteral("CATEGORIES"), QString::number(categories().size())};
    cells << HubSpecCell{QStringLiteral("FORMAT"), pack->index.format.value_or(QStringLiteral("-"))};
    cells << HubSpecCell{QStringLiteral("LICENCE"), pack->index.licence.value_or(QStringLiteral("-"))};
    cells << HubSpecCell{QStringLiteral("SHOWN"), shownText()};
    if (m_tagFilter)
        cells << HubSpecCell{QStringLiteral("FILTER"), m_tagFilter->toUpper()};
    else if (!m_categorySelection.isEmpty())
        cells << HubSpecCell{QStringLiteral("FILTER"), HubFilterWords::category(m_categorySelection)};
    return fitting(cells, m_contentWidth);
}

// ---- lifecycle ----

void SamplesScreenState::handlePack(const SamplePackIndex &pack)
{
    auto &samples = HubPackSamples::shared();
    samples.seed(pack);
    APIClient *client = m_viewModel ? m_viewModel->apiClient() : nullptr;
    if (client)
        samples.ensureLoaded(pack.id, *client, false);
    auto &contents = HubPackContents::shared();
    contents.scanDisk(pack.id, false);
    contents.ensureLoaded(pack.id, false);
    if (HubSampleServices *services = HubSampleServices::of(m_viewModel))
        services->fetcher()->setClient(client);
}

void SamplesScreenState::appear()
{
    if (m_viewModel)
        m_viewModel->ensurePackDirectory();
    const QList<SamplesPackEntry> packs = indexedPacks();
    for (const SamplesPackEntry &entry : packs)
        handlePack(entry.index);
    m_seenPackIDs.clear();
    for (const SamplePackIndex &pack : HubPackDirectory::shared().packs())
        m_seenPackIDs << pack.id;
    m_packIDsSeen = true;
    // A preview that ends stays where it is: the page does not move on.
    if (m_player)
        m_player->didFinish = [](const SampleRow &) {};
    restoreSort();
}

void SamplesScreenState::packsMaybeChanged()
{
    QStringList ids;
    const QList<SamplePackIndex> &packs = HubPackDirectory::shared().packs();
    for (const SamplePackIndex &pack : packs)
        ids << pack.id;
    if (m_packIDsSeen && ids == m_seenPackIDs)
        return;
    m_seenPackIDs = ids;
    m_packIDsSeen = true;
    auto &directory = HubPackDirectory::shared();
    for (const QString &id : std::as_const(ids))
        if (const auto pack = directory.pack(id))
            handlePack(*pack);
}

void SamplesScreenState::queryReaction()
{
    if (!m_query.isEmpty() && m_tabState == HubSamplesTab::browse && !selectedPack()) {
        setTabState(HubSamplesTab::sounds);
        setBrowseKindState(std::nullopt);
    }
}

void SamplesScreenState::selectedPackReaction()
{
    m_collapse->setFraction(0);
    setMenu(std::nullopt);
}

void SamplesScreenState::activated()
{
    HubPackContents::shared().rescanDisk(QStringLiteral("app-active"));
}
