/*
 * Decides, draws and carries out what each sample row's three slots (status, heart, overflow) do.
 * It reads each row from the preview player, the fetcher's phase, the materialised pack contents,
 * the favourites and the entitlement test. getState folds these readings into one GetState kind,
 * and the help text, status painting, status click and menu items all branch on that kind, so any
 * new kind must be handled in each of their switches. Services can be injected through setters;
 * otherwise the fetcher, workspace and player services come from the state's view model, and
 * contents and favourites come from their shared instances. Changes in those sources come back out
 * as rowsChanged, sampleChanged or rowChanged so the list can repaint.
 */
#include "samples/lists/HubSampleTableLogic.h"
#include "samples/lists/HubSampleRowActions.h"

#include <algorithm>

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "state/HubViewModel.h"
#include "core/HubLog.h"
#include "platform/Workspace.h"
#include "samples/data/HubFavourites.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/HubSampleFetcher.h"
#include "state/HubSampleServices.h"
#include "samples/lists/HubDragGhost.h"
#include "samples/lists/HubDragTypes.h"
#include "samples/lists/HubFetchRing.h"
#include "samples/lists/HubSampleFilePromise.h"
#include "samples/lists/HubSymbols.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetByteText.h"
#include "ui/KimbetTheme.h"
#include "core/PathNames.h"
#include "core/SampleRow.h"

namespace {

using Kind = HubSampleRowActions::GetState::Kind;

// The fetch runs on whether or not anybody still looks: its outcome shows
// through the fetcher's phase and the extracted-file set.
QCoro::Task<void> fetchDetached(QPointer<HubSampleFetcher> fetcher, QString pack, QString path)
{
    // The fetcher is held by a QPointer, so one destroyed before the task runs arrives as null and
    // nothing is fetched.
    if (!fetcher)
        co_return;
    // Nobody awaits this task, so every exception is swallowed here rather than escaping a
    // detached coroutine.
    try {
        auto fetching = fetcher->file(pack, path);
        co_await std::move(fetching);
    } catch (...) {
    }
}

// The preview's download into the cache, its failure silent: the drag has
// already handed over the address.
QCoro::Task<void> cachePreviewDetached(SampleRow row, SamplePreviewPlayer::Services services)
{
    try {
        // playbackFile is awaited only for its side effect of filling the cache; its result is
        // dropped.
        auto downloading = SamplePreviewPlayer::playbackFile(row, services);
        co_await std::move(downloading);
    } catch (...) {
    }
}

// Does nothing when the application has no clipboard, so the menu's copy actions need no check of
// their own.
void putOnClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace

// Menu and current-sample changes alter which rows show their heart and overflow, hence
// rowsChanged. The nullptr calls bind the shared contents and favourites, so contents() and
// favourites() never see null, and watchFetcher connects to whichever fetcher is reachable now.
HubSampleRowActions::HubSampleRowActions(SamplesScreenState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    if (m_state) {
        connect(m_state, &SamplesScreenState::menuChanged, this, &HubSampleRowActions::rowsChanged);
        if (SamplePreviewPlayer *player = m_state->player())
            connect(player, &SamplePreviewPlayer::currentChanged, this, &HubSampleRowActions::rowsChanged);
    }
    setContents(nullptr);
    setFavourites(nullptr);
    watchFetcher();
}

HubSampleRowActions::~HubSampleRowActions() = default;

// --- services ----------------------------------------------------------------

void HubSampleRowActions::setEntitlement(std::function<bool(const QString &)> entitlement)
{
    // A new entitlement test can change the GetState of every row, so all rows are asked to
    // repaint.
    m_entitlement = std::move(entitlement);
    emit rowsChanged();
}

void HubSampleRowActions::setFetcher(HubSampleFetcher *fetcher)
{
    // watchFetcher moves the phaseChanged connection to the new fetcher; nullptr falls back to the
    // view model's fetcher.
    m_fetcher = fetcher;
    watchFetcher();
}

void HubSampleRowActions::setContents(HubPackContents *contents)
{
    // Only this object's connections from the old source are dropped, so a swap never leaves two
    // feeds into rowsChanged.
    if (m_contents)
        disconnect(m_contents, nullptr, this, nullptr);
    // nullptr selects the shared instance, which keeps m_contents non-null for contents().
    m_contents = contents ? contents : &HubPackContents::shared();
    connect(m_contents, &HubPackContents::materialisedChanged, this, &HubSampleRowActions::rowsChanged);
}

void HubSampleRowActions::setFavourites(HubFavourites *favourites)
{
    if (m_favourites)
        disconnect(m_favourites, nullptr, this, nullptr);
    // Same rule as setContents: a null argument binds the shared favourites.
    m_favourites = favourites ? favourites : &HubFavourites::shared();
    connect(m_favourites, &HubFavourites::indexChanged, this, &HubSampleRowActions::rowsChanged);
}

void HubSampleRowActions::setWorkspace(platform::Workspace *workspace)
{
    m_workspace = workspace;
}

void HubSampleRowActions::setPlayerServices(const SamplePreviewPlayer::Services &services)
{
    m_playerServices = services;
}

HubSampleFetcher *HubSampleRowActions::fetcher() const
{
    // Lookup order: the injected fetcher, then the view model's services; the result is null when
    // neither exists, and callers check for that.
    if (m_fetcher)
        return m_fetcher;
    if (m_state)
        if (HubSampleServices *services = HubSampleServices::of(m_state->viewModel()))
            return services->fetcher();
    return nullptr;
}

HubPackContents &HubSampleRowActions::contents() const
{
    return *m_contents;
}

HubFavourites &HubSampleRowActions::favourites() const
{
    return *m_favourites;
}

platform::Workspace *HubSampleRowActions::workspace() const
{
    if (m_workspace)
        return m_workspace;
    // The injected workspace wins; otherwise the view model's, or null when the state or its view
    // model is gone.
    return m_state && m_state->viewModel() ? m_state->viewModel()->workspace() : nullptr;
}

SamplePreviewPlayer::Services HubSampleRowActions::playerServices() const
{
    // An unset optional means the services are derived from the view model, or from a null view
    // model once the state is gone.
    if (m_playerServices)
        return *m_playerServices;
    return HubSampleServices::playerServicesFor(m_state ? m_state->viewModel() : nullptr);
}

void HubSampleRowActions::watchFetcher()
{
    HubSampleFetcher *now = fetcher();
    // An unchanged fetcher returns early, so repeated calls from startFetch never stack
    // connections that would emit sampleChanged twice per phase change.
    if (now == m_watched)
        return;
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = now;
    if (now)
        connect(now, &HubSampleFetcher::phaseChanged, this, &HubSampleRowActions::sampleChanged);
}

// --- readings ------------------------------------------------------------------

QString HubSampleRowActions::entryKey(const SampleRow &row)
{
    // Only pack files get a key; other rows get an empty string, which isHere never looks up
    // because it tests isPackFile first.
    return isPackFile(row) ? HubSampleFetcher::sampleKey(row.packID, row.origin.path) : QString();
}

bool HubSampleRowActions::isEntitled(const SampleRow &row) const
{
    // An installed entitlement function wins; without one the table logic answers from the state,
    // and with no state the row counts as not entitled.
    if (m_entitlement)
        return m_entitlement(row.packID);
    return m_state && HubSampleTableLogic::isEntitled(*m_state, row.packID);
}

bool HubSampleRowActions::isHere(const SampleRow &row) const
{
    return isPackFile(row) && contents().materialised().contains(entryKey(row));
}

bool HubSampleRowActions::isFavourite(const SampleRow &row) const
{
    return favourites().index().contains(row.id);
}

bool HubSampleRowActions::isCurrent(const SampleRow &row) const
{
    SamplePreviewPlayer *player = m_state ? m_state->player() : nullptr;
    return player && player->current() && player->current()->id == row.id;
}

bool HubSampleRowActions::isMenuOpen(const SampleRow &row) const
{
    return m_state && m_state->menu() && m_state->menu()->id == row.id;
}

HubSampleRowActions::GetState HubSampleRowActions::getState(const SampleRow &row) const
{
    // The phase is read only for pack files. isHere and isEntitled are read now and passed on, so
    // the static overload depends only on its inputs.
    std::optional<HubSampleFetcher::Phase> phase;
    if (const HubSampleFetcher *f = fetcher(); f && isPackFile(row))
        phase = f->phase(row.packID, row.origin.path);
    return getState(row, phase, isHere(row), isEntitled(row));
}

HubSampleRowActions::GetState HubSampleRowActions::getState(const SampleRow &row,
                                                            const std::optional<HubSampleFetcher::Phase> &phase,
                                                            bool isHere, bool isEntitled)
{
    if (isPackFile(row)) {
        // A running or failed fetch shows even for a file that is here.
        if (phase) {
            if (phase->kind == HubSampleFetcher::Phase::Kind::failed)
                return GetState::failed(phase->message);
            // An expected size below 1 means the total is unknown, so the ring shows a fetch with
            // no fraction instead of dividing by zero.
            if (phase->expected < 1)
                return GetState::fetching(std::nullopt);
            // Example: 300 of 1200 bytes received gives 0.25; min caps the fraction at 1.0 if more
            // arrives than expected.
            return GetState::fetching(std::min(1.0, double(phase->received) / double(phase->expected)));
        }
        if (isHere)
            return GetState::of(Kind::onDisk);
        // A pack file neither fetching nor here is fetchable for an entitled pack and locked
        // otherwise.
        return GetState::of(isEntitled ? Kind::fetchable : Kind::notOnAccount);
    }
    // A row that is not a pack file is a store demo when the pack is entitled or the row has a
    // preview; otherwise it is locked.
    if (isEntitled || row.hasPreview())
        return GetState::of(Kind::storeDemo);
    return GetState::of(Kind::notOnAccount);
}

QString HubSampleRowActions::getHelp(const SampleRow &row) const
{
    return getHelp(getState(row), row);
}

QString HubSampleRowActions::getHelp(const GetState &state, const SampleRow &row)
{
    switch (state.kind) {
    case Kind::fetching:
        return QStringLiteral("Downloading");
    case Kind::failed:
        return state.message;
    case Kind::notOnAccount:
        return QStringLiteral("This pack is not on your account");
    case Kind::storeDemo:
        return QStringLiteral("A demo from the store page; it is not a file in the pack");
    case Kind::onDisk:
        return QStringLiteral("Show in folder, or drag it into your DAW");
    case Kind::fetchable:
        // Fetchable leaves the switch so that the download text below can add the size.
        break;
    }
    // When KimbetByteText yields no size text, the help drops the parenthesised size.
    if (const auto size = KimbetByteText::size(row.bytes))
        return QStringLiteral("Download this sample (") + *size + QLatin1Char(')');
    return QStringLiteral("Download this sample");
}

QString HubSampleRowActions::statusText(const SampleRow &row) const
{
    const GetState state = getState(row);
    // Only a running fetch reads differently aloud, since the ring's label carries the progress;
    // every other kind speaks its help text.
    if (state.kind == Kind::fetching)
        return HubFetchRing::accessibilityLabel(state.fraction);
    return getHelp(state, row);
}

bool HubSampleRowActions::heartShows(const SampleRow &row, bool hovered) const
{
    // Unlike the overflow button below, the heart also stays visible for a favourite that is not
    // hovered.
    return hovered || isFavourite(row) || isCurrent(row) || isMenuOpen(row);
}

bool HubSampleRowActions::overflowShows(const SampleRow &row, bool hovered) const
{
    return hovered || isCurrent(row) || isMenuOpen(row);
}

// --- acting ----------------------------------------------------------------------

void HubSampleRowActions::startFetch(const SampleRow &row)
{
    // Rows that are not pack files have nothing to fetch.
    if (!isPackFile(row))
        return;
    // Rebinding first means phase changes from this fetch reach sampleChanged even when the
    // fetcher became reachable after construction.
    watchFetcher();
    const QString named = row.packID + QStringLiteral(" / ") + lastComponent(row.origin.path);
    HubFileLog::append(QStringLiteral("[Samples] tek ses istendi: ") + HubPackArchive::printable(named));
    // Pack and path are copied into locals and the fetcher is wrapped in a QPointer, so the
    // detached coroutine holds nothing tied to the row or to this object.
    QPointer<HubSampleFetcher> f(fetcher());
    QString pack = row.packID;
    QString path = row.origin.path;
    // The returned task is not awaited; the fetch carries on by itself.
    fetchDetached(f, pack, path);
}

void HubSampleRowActions::statusClicked(const SampleRow &row)
{
    const GetState state = getState(row);
    switch (state.kind) {
    case Kind::failed:
        // The stored failure is cleared before the retry starts.
        if (isPackFile(row))
            if (HubSampleFetcher *f = fetcher())
                f->clearFailure(row.packID, row.origin.path);
        startFetch(row);
        break;
    case Kind::onDisk:
        reveal(row);
        break;
    case Kind::fetchable:
        startFetch(row);
        break;
    case Kind::fetching:
    // A running fetch, a locked pack and a store demo take no action on click.
    case Kind::notOnAccount:
    case Kind::storeDemo:
        break;
    }
}

void HubSampleRowActions::reveal(const SampleRow &row)
{
    if (!isPackFile(row))
        return;
    const QString file = HubPackLibrary::fileURL(row.packID, row.origin.path);
    // A file that is not on disk, or a missing workspace, ends the call silently.
    if (!QFileInfo(file).isFile())
        return;
    if (platform::Workspace *w = workspace())
        w->revealPath(file);
}

double HubSampleRowActions::heartFill(const SampleRow &row) const
{
    // While a heart fade runs, its value is the fill. Once it finishes and removes itself, the
    // favourite flag gives 1 or 0.
    if (KimbetTween *fade = m_heartFades.value(row.id))
        return fade->value();
    return isFavourite(row) ? 1.0 : 0.0;
}

void HubSampleRowActions::toggleFavourite(const SampleRow &row)
{
    // The fill is read before toggling, so a fade interrupted midway continues from where it was
    // last drawn.
    const double from = heartFill(row);
    favourites().toggle(row.id, row.packID);
    const double to = isFavourite(row) ? 1.0 : 0.0;
    KimbetTween *fade = m_heartFades.value(row.id);
    if (!fade) {
        // There is one fade per row id, owned by this object. On finishing it drops out of
        // m_heartFades and is deleted later.
        fade = new KimbetTween(from, this);
        const QString id = row.id;
        m_heartFades.insert(id, fade);
        connect(fade, &KimbetTween::valueChanged, this, [this, id] { emit rowChanged(id); });
        connect(fade, &KimbetTween::finished, this, [this, id, fade] {
            // The entry is removed only while it is still this fade.
            if (m_heartFades.value(id) == fade)
                m_heartFades.remove(id);
            fade->deleteLater();
        });
    }
    // A change that lands at once has been drawn by the fade's own step.
    const double start = fade->value();
    fade->animateTo(to, KimbetKit::Duration::state);
    // Example: a fade already at its target keeps its value, so rowChanged is emitted here to
    // repaint the row anyway.
    if (fade->value() == start)
        emit rowChanged(row.id);
}

QString HubSampleRowActions::sampleName(const SampleRow &row)
{
    // Name order: the pack entry's file name, then the preview address's last path component, then
    // the row title.
    if (isPackFile(row))
        return lastComponent(row.origin.path);
    if (row.previewURL)
        return lastComponent(row.previewURL->path());
    return row.title;
}

QList<HubMenuItem> HubSampleRowActions::menuItems(const SampleRow &row)
{
    const GetState state = getState(row);
    // Each action captures a QPointer to this object and a copy of the row, so a menu item run
    // after this object is gone does nothing.
    QPointer<HubSampleRowActions> self(this);
    QList<HubMenuItem> items;
    auto action = [&items](const QString &id, const QString &title, std::function<void()> run) {
        HubMenuItem item;
        item.id = id;
        item.title = title;
        item.action = std::move(run);
        items << item;
    };
    // The fetchable and failed kinds exclude each other, so at most one of download and retry
    // appears.
    if (state.kind == Kind::fetchable) {
        QString title = QStringLiteral("DOWNLOAD");
        if (const auto size = KimbetByteText::size(row.bytes))
            title += QStringLiteral("  \u00B7  ") + *size;
        action(row.id + QStringLiteral("-download"), title, [self, row] {
            if (self)
                self->startFetch(row);
        });
    }
    if (state.kind == Kind::failed) {
        action(row.id + QStringLiteral("-retry"), QStringLiteral("TRY AGAIN"), [self, row] {
            if (!self)
                return;
            if (HubSampleFetcher *f = self->fetcher(); f && isPackFile(row))
                f->clearFailure(row.packID, row.origin.path);
            self->startFetch(row);
        });
    }
    // SHOW IN FOLDER follows isHere rather than the kind, so it also shows for a file that is here
    // while a fetch runs or after one failed.
    if (isHere(row)) {
        action(row.id + QStringLiteral("-finder"), QStringLiteral("SHOW IN FOLDER"), [self, row] {
            if (self)
                self->reveal(row);
        });
    }
    // The title is fixed when the menu is built; the action toggles whatever the flag is when it
    // runs.
    action(row.id + QStringLiteral("-fav"),
           isFavourite(row) ? QStringLiteral("REMOVE FROM FAVORITES") : QStringLiteral("ADD TO FAVORITES"),
           [self, row] {
               if (self)
                   self->toggleFavourite(row);
           });
    HubMenuItem rule;
    // The "rule-" prefix keeps the separator's id apart from the action ids, which all start with
    // the row id.
    rule.id = QStringLiteral("rule-") + row.id;
    rule.role = HubMenuItem::Role::separator;
    items << rule;
    // The name is computed now and captured by value, so the copy action needs no row or object at
    // run time.
    const QString name = sampleName(row);
    action(row.id + QStringLiteral("-copy-name"), QStringLiteral("COPY NAME"), [name] { putOnClipboard(name); });
    if (isPackFile(row)) {
        const QString path = row.origin.path;
        action(row.id + QStringLiteral("-copy-path"), QStringLiteral("COPY PATH IN PACK"),
               [path] { putOnClipboard(path); });
    }
    return items;
}

void HubSampleRowActions::overflowClicked(const SampleRow &row, const QPointF &pointInPage)
{
    if (!m_state)
        return;
    // Clicking the overflow of the row whose menu is already open closes that menu.
    if (isMenuOpen(row)) {
        m_state->setMenu(std::nullopt);
        return;
    }
    HubMenuRequest request;
    request.id = row.id;
    request.width = menuWidth;
    request.alignsRight = true;
    request.items = menuItems(row);
    // The overflow button's place on the click's line: the last slot of the
    // row, 24 + 4 + 36 points from the page's right edge.
    const double pageWidth = m_state->geometry().pageSize.width();
    // Example: a page 1000 wide gives x = 936. With no page width yet, the anchor is centred on
    // the click instead.
    const double x = pageWidth > 0 ? pageWidth - 64 : pointInPage.x() - slotWidth / 2;
    // The anchor starts 12 points above the click's y, at slot width and glyph height.
    request.anchor = QRectF(x, pointInPage.y() - 12, slotWidth, glyphHeight);
    m_state->setMenu(request);
}

// --- drag -----------------------------------------------------------------------

HubSampleRowActions::DragKind HubSampleRowActions::dragKind(const SampleRow &row) const
{
    // Drag kinds: non-pack rows drag a preview or nothing; pack files drag the file when here, a
    // fetch when entitled, and nothing otherwise.
    if (!isPackFile(row))
        return row.hasPreview() ? DragKind::preview : DragKind::inStore;
    if (isHere(row))
        return DragKind::fullQuality;
    return isEntitled(row) ? DragKind::fetches : DragKind::inStore;
}

QMimeData *HubSampleRowActions::dragProvider(const SampleRow &row)
{
    switch (dragKind(row)) {
    case DragKind::fullQuality: {
        const QString file = HubPackLibrary::fileURL(row.packID, row.origin.path);
        // A materialised entry whose file is gone gives empty mime data, so the drop carries
        // nothing.
        if (!QFileInfo(file).isFile())
            return new QMimeData;
        HubFileLog::append(QStringLiteral("[Samples] surukleme: ") + HubPackArchive::printable(lastComponent(file))
                           + QStringLiteral(" diskteki dosyadan verildi"));
        return new HubSampleFileData(file);
    }
    case DragKind::preview: {
        // This case is reached only when dragKind found hasPreview true.
        const QUrl address = *row.previewURL;
        // The receiver gets the file under the name the ghost shows, not the
        // cache's hash name.
        if (const auto cached = HubPreviewCache::existing(SamplePreviewPlayer::previewName(address)))
            return new HubSampleFileData(SamplePreviewPlayer::namedForDrag(address, *cached));
        // When the preview is not cached, the drag carries the remote address and the cache
        // download starts alongside it.
        auto *data = new QMimeData;
        SampleRow copy = row;
        SamplePreviewPlayer::Services services = playerServices();
        cachePreviewDetached(copy, services);
        data->setUrls({address});
        return data;
    }
    case DragKind::fetches: {
        const QString fileName = lastComponent(row.origin.path);
        HubFileLog::append(QStringLiteral("[Samples] surukleme tek ses istedi, bu Mac'te yok: ")
                           + HubPackArchive::printable(row.packID + QStringLiteral(" / ") + fileName));
        // The fetch starts as the drag begins, and the drag carries a promise built from the
        // fetcher, pack, path and file name.
        startFetch(row);
        return promise(row.packID, row.origin.path, fileName);
    }
    case DragKind::inStore:
        break;
    }
    // Rows only in the store drag empty mime data.
    return new QMimeData;
}

HubSampleFilePromise *HubSampleRowActions::promise(const QString &pack, const QString &path,
                                                   const QString &fileName) const
{
    // The fetcher passed here may be null when none is reachable.
    return new HubSampleFilePromise(fetcher(), pack, path, fileName);
}

QPixmap HubSampleRowActions::dragPixmap(const SampleRow &row)
{
    HubDragGhost ghost(row, dragKind(row));
    // The ghost is sized to its hint before grab, so the pixmap has exactly that size.
    ghost.resize(ghost.sizeHint());
    return ghost.grab();
}

// --- slots -----------------------------------------------------------------------

void HubSampleRowActions::paintStatus(QPainter &painter, const QRectF &rect, const GetState &state)
{
    // Each kind has one symbol at size 12, except fetchable at 13; a running fetch draws the
    // progress ring instead.
    const QPointF centre = rect.center();
    switch (state.kind) {
    case Kind::fetching:
        HubFetchRing::paint(painter, rect, state.fraction);
        break;
    case Kind::failed:
        HubSymbols::paint(painter, HubSymbol::arrowClockwise, centre, 12, KimbetTheme::statusWarn());
        break;
    case Kind::notOnAccount:
        HubSymbols::paint(painter, HubSymbol::lock, centre, 12, KimbetTheme::textLow());
        break;
    case Kind::storeDemo:
        HubSymbols::paint(painter, HubSymbol::waveform, centre, 12, KimbetTheme::textLow());
        break;
    case Kind::onDisk:
        HubSymbols::paint(painter, HubSymbol::checkmark, centre, 12, KimbetTheme::statusOk(), true);
        break;
    case Kind::fetchable:
        HubSymbols::paint(painter, HubSymbol::arrowDownToLine, centre, 13, KimbetTheme::brand());
        break;
    }
}

void HubSampleRowActions::paintSlot(QPainter &painter, Slot slot, const QRectF &rect, const SampleRow &row,
                                    bool hovered) const
{
    const QPointF centre = rect.center();
    switch (slot) {
    case Slot::status:
        paintStatus(painter, rect, getState(row));
        break;
    case Slot::heart: {
        // The filled heart fades in and the outline out (or back) as the
        // favourite flag changes; the outline shows only where the heart is
        // revealed, so an unmarked favourite fades away off the pointer.
        const double fill = heartFill(row);
        // The outline is revealed under the same condition as overflowShows.
        const bool revealed = hovered || isCurrent(row) || isMenuOpen(row);
        const double outline = revealed ? 1.0 - fill : 0.0;
        // Opacities multiply the painter's current opacity, which is restored afterwards so the
        // caller's row fade still applies. Example: base 0.5 and fill 0.4 draw the filled heart at
        // 0.2 and a revealed outline at 0.3.
        const double base = painter.opacity();
        if (outline > 0.0) {
            painter.setOpacity(base * outline);
            HubSymbols::paint(painter, HubSymbol::heart, centre, 12, KimbetTheme::textMid());
        }
        if (fill > 0.0) {
            painter.setOpacity(base * fill);
            HubSymbols::paint(painter, HubSymbol::heartFill, centre, 12, KimbetTheme::brand());
        }
        painter.setOpacity(base);
        break;
    }
    case Slot::overflow:
        // A hidden overflow button draws nothing, leaving the slot empty.
        if (!overflowShows(row, hovered))
            break;
        HubSymbols::paint(painter, HubSymbol::ellipsis, centre, 13,
                          isMenuOpen(row) ? KimbetTheme::textWhite() : KimbetTheme::textMid());
        break;
    }
}

QString HubSampleRowActions::slotHelp(Slot slot, const SampleRow &row) const
{
    switch (slot) {
    case Slot::status:
        return getHelp(row);
    case Slot::heart:
        return isFavourite(row) ? QStringLiteral("Remove from favorites") : QStringLiteral("Add to favorites");
    case Slot::overflow:
        // Overflow leaves the switch to share the "More" text below.
        break;
    }
    return QStringLiteral("More");
}

void HubSampleRowActions::clickSlot(Slot slot, const SampleRow &row, const QPointF &pointInPage)
{
    // pointInPage matters only for overflow, where it places the menu's anchor.
    switch (slot) {
    case Slot::status:
        statusClicked(row);
        break;
    case Slot::heart:
        toggleFavourite(row);
        break;
    case Slot::overflow:
        overflowClicked(row, pointInPage);
        break;
    }
}
