#include "samples/lists/HubSampleTableLogic.h"

#include "state/HubViewModel.h"
#include "core/SampleRow.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/SamplesScreenState.h"

namespace {
const QString sortMenuID = QStringLiteral("sort");
} // namespace

QString HubSampleTableLogic::label(SamplesSort sort)
{
    switch (sort) {
    case SamplesSort::popular: return QStringLiteral("POPULAR");
    case SamplesSort::index: return QStringLiteral("#");
    case SamplesSort::name: return QStringLiteral("SAMPLE");
    case SamplesSort::bpm: return QStringLiteral("BPM");
    case SamplesSort::key: return QStringLiteral("KEY");
    case SamplesSort::length: return QStringLiteral("LENGTH");
    }
    return {};
}

QString HubSampleTableLogic::menuTitle(SamplesSort sort)
{
    return sort == SamplesSort::index ? QStringLiteral("PACK ORDER") : label(sort);
}

QString HubSampleTableLogic::directionMark(bool ascending)
{
    return ascending ? QStringLiteral("↑") : QStringLiteral("↓");
}

QString HubSampleTableLogic::sortHelp(SamplesSort sort)
{
    return QStringLiteral("Sort by ") + label(sort).toLower();
}

std::optional<QString> HubSampleTableLogic::headingMark(const SamplesScreenState &state, SamplesSort sort)
{
    if (state.sort() != sort)
        return std::nullopt;
    return directionMark(state.sortAscending());
}

void HubSampleTableLogic::choose(SamplesScreenState &state, SamplesSort sort)
{
    bool ascending = true;
    if (sort == state.sort()) {
        if (sort == SamplesSort::popular)
            return;
        ascending = !state.sortAscending();
    }
    state.chooseSort(sort, ascending);
}

QList<HubMenuItem> HubSampleTableLogic::sortMenuItems(SamplesScreenState &state)
{
    QList<HubMenuItem> items;
    HubMenuItem heading;
    heading.id = QStringLiteral("heading-SORT BY");
    heading.title = QStringLiteral("SORT BY");
    heading.role = HubMenuItem::Role::heading;
    heading.action = [] {};
    items.append(heading);
    QPointer<SamplesScreenState> target(&state);
    for (SamplesSort sort : allSamplesSorts()) {
        HubMenuItem item;
        item.id = QStringLiteral("sort-") + rawValue(sort);
        item.title = menuTitle(sort);
        if (state.sort() == sort)
            item.mark = sort == SamplesSort::popular ? QStringLiteral("✓") : directionMark(state.sortAscending());
        item.action = [target, sort] {
            if (target)
                choose(*target, sort);
        };
        items.append(item);
    }
    return items;
}

QString HubSampleTableLogic::sortControlWord(const SamplesScreenState &state)
{
    if (state.sort() == SamplesSort::popular)
        return label(SamplesSort::popular);
    return label(state.sort()) + QStringLiteral("  ") + directionMark(state.sortAscending());
}

bool HubSampleTableLogic::isSortMenuOpen(const SamplesScreenState &state)
{
    return state.menu() && state.menu()->id == sortMenuID;
}

void HubSampleTableLogic::pressSortControl(SamplesScreenState &state)
{
    if (isSortMenuOpen(state)) {
        state.setMenu(std::nullopt);
        return;
    }
    HubMenuRequest request;
    request.id = sortMenuID;
    request.anchor = state.sortAnchor();
    request.width = 210;
    request.alignsRight = true;
    request.items = sortMenuItems(state);
    state.setMenu(request);
}

HubSampleTableBody HubSampleTableLogic::tableBody(SamplesScreenState &state)
{
    const HubPackDirectory &directory = HubPackDirectory::shared();
    const HubLoadState::Kind kind = directory.state().kind;
    if (kind == HubLoadState::Kind::loading && directory.packs().isEmpty())
        return HubSampleTableBody::loading;
    if (state.indexedPacks().isEmpty()) {
        if (kind == HubLoadState::Kind::loading || kind == HubLoadState::Kind::loaded)
            return HubSampleTableBody::noPacks;
        if (kind == HubLoadState::Kind::unavailable)
            return HubSampleTableBody::unavailable;
    }
    if (state.rows().isEmpty())
        return HubSampleTableBody::empty;
    return HubSampleTableBody::list;
}

QString HubSampleTableLogic::statusWord(HubSampleTableBody body)
{
    switch (body) {
    case HubSampleTableBody::loading: return QStringLiteral("LOADING");
    case HubSampleTableBody::noPacks: return QStringLiteral("NO PACKS YET");
    case HubSampleTableBody::unavailable: return QStringLiteral("CATALOGUE NOT AVAILABLE");
    case HubSampleTableBody::empty:
    case HubSampleTableBody::list: break;
    }
    return {};
}

namespace {
const QString favouritesWord = QStringLiteral("NOTHING IS FAVORITED YET");
const QString unreachableWord = QStringLiteral("THE SAMPLE LIST COULD NOT BE REACHED");
const QString noMatchWord = QStringLiteral("NO SAMPLE MATCHES THIS FILTER");

bool favouritesEmpty(SamplesScreenState &state)
{
    return !state.selectedPack() && state.tabState() == HubSamplesTab::favorites
        && HubFavourites::shared().entries().isEmpty();
}
} // namespace

QString HubSampleTableLogic::emptyWord(SamplesScreenState &state)
{
    if (favouritesEmpty(state))
        return favouritesWord;
    bool loading = false;
    bool unavailable = false;
    for (const SamplePackIndex &pack : state.shownPacks()) {
        // A pack never asked for reads as loading.
        const HubLoadState::Kind kind = HubPackSamples::shared().state(pack.id.toLower()).kind;
        loading = loading || kind == HubLoadState::Kind::loading;
        unavailable = unavailable || kind == HubLoadState::Kind::unavailable;
    }
    if (loading)
        return QStringLiteral("LOADING");
    if (state.source() == SamplesSource::onThisMac)
        return QStringLiteral("NOTHING FROM THIS PACK IS ON THIS COMPUTER YET");
    if (unavailable)
        return unreachableWord;
    // With nothing narrowing the list, there is no filter to clear: the list
    // itself is empty.
    if (!state.hasFilter())
        return state.selectedPack() ? QStringLiteral("THIS PACK HAS NO SOUNDS") : QStringLiteral("NO SOUNDS YET");
    return noMatchWord;
}

std::optional<QString> HubSampleTableLogic::emptyDetail(SamplesScreenState &state)
{
    const QString word = emptyWord(state);
    if (word == favouritesWord)
        return QStringLiteral("THE HEART ON ANY ROW PUTS IT HERE. FAVORITES ARE KEPT ON THIS COMPUTER.");
    if (word == unreachableWord)
        return QStringLiteral("THE LAST LIST IN HAND IS STILL SHOWN WHERE THERE IS ONE.");
    if (word == noMatchWord)
        return QStringLiteral("CLEAR A FILTER TO WIDEN THE LIST.");
    return std::nullopt;
}

bool HubSampleTableLogic::isEntitled(SamplesScreenState &state, const QString &packID)
{
    return isEntitled(state, packID, HubPackDirectory::shared().state().kind);
}

bool HubSampleTableLogic::isEntitled(SamplesScreenState &state, const QString &packID, HubLoadState::Kind directory)
{
    for (const SamplesPackEntry &entry : state.indexedPacks()) {
        if (entry.id() != packID)
            continue;
        if (entry.item) {
            HubViewModel *vm = state.viewModel();
            return !vm || vm->packBadge(*entry.item) != HubViewModel::HubPackBadge::notOwned;
        }
        // Without a catalogue row nothing says the pack is owned: only while
        // the directory still loads is it given the benefit of the doubt.
        return directory == HubLoadState::Kind::loading;
    }
    return false;
}

qint64 HubSampleTableLogic::number(bool packPage, const SampleRow &row, qsizetype position)
{
    return packPage ? row.index : qint64(position) + 1;
}

void HubSampleTableLogic::onMenu(SamplesScreenState &state, const HubMenuRequest &request,
                                 const std::optional<QPointF> &clickInPage)
{
    if (state.menu() && state.menu()->id == request.id) {
        state.setMenu(std::nullopt);
        return;
    }
    HubMenuRequest stored = request;
    if (clickInPage) {
        // 24 + 4 + 36 from the page's right edge: over the row's overflow slot.
        stored.anchor = QRectF(state.geometry().pageSize.width() - 64, clickInPage->y() - 12, 36, 24);
    }
    state.setMenu(stored);
}
