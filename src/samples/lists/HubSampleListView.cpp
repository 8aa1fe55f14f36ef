/*
 * Shows the sample table as a list of fixed-height rows, each painted through one delegate that
 * asks this view for a HubSampleRowView at its position. Per-row state (pointer boxes, menu
 * anchors, appear tasks, seen waveform bins and hover and current fades) is kept only for rows on
 * screen, and syncVisible rebuilds it on scroll, model reset and resize; entitlement is cached per
 * pack until a source it depends on changes. Mouse events are hit-tested against the row view's
 * areas to play, seek, run a slot or start a drag. When the screen state has a header collapse,
 * the list feeds its scroll to the fold and adds rest room to its scroll range; with page
 * scrolling the wheel moves the page before the list.
 */
#include "samples/lists/HubSampleListView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include "ui/HubOverlayMenu.h"
#include "state/HubViewModel.h"
#include "core/Cancellation.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackDownloadLedger.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubRowDrag.h"
#include "samples/lists/HubSampleRowSlots.h"
#include "samples/lists/HubSampleTableLogic.h"
#include "samples/lists/HubSampleTableModel.h"
#include "samples/lists/HubCollapsingHeader.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"

namespace {
// Pack-file rows key their bins by origin path and other rows by id; syncVisible, binsMaybeChanged
// and updateSample all use this so their lookups agree.
QString binsEntry(const SampleRow &row)
{
    return row.origin.kind() == SampleRow::Origin::Case::packFile ? row.origin.path : row.id;
}
} // namespace

HubSampleListView::HubSampleListView(SamplesScreenState *state, HubSampleTableModel *model, QWidget *parent)
    : QListView(parent)
    , m_state(state)
    , m_model(model)
{
    setModel(model);
    setItemDelegate(new HubSampleRowDelegate(this));
    // Every row is itemHeight tall, which visibleRange and updateGeometries rely on when they turn
    // offsets into positions by division.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Nothing is selected; clicks are handled in mouseReleaseEvent against the row's areas
    // instead.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // Half a row per step; wheelPixels scales this by the wheel lines per notch.
    verticalScrollBar()->setSingleStep(HubSampleRowView::itemHeight / 2);
    // The page well's slim indicator, not the desktop's bright bar.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); min-height: 24px;"
        " border-radius: 3px; margin: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));

    // Fold, menu, player and view-model wiring happen only with a screen state; without one the
    // list still paints rows and follows the shared data below.
    if (state) {
        m_appearServices.clock = state->viewModel() ? &state->viewModel()->clock() : nullptr;
        HubHeaderCollapse *collapse = state->collapse();
        // The collapse is held as a QPointer so an observer call after the fold is gone returns at
        // once.
        m_observer = new HubScrollObserver([this, collapse = QPointer<HubHeaderCollapse>(collapse)](double offset,
                                                                                                   double room) {
            if (!collapse)
                return;
            if (collapse->pageScroll()) {
                // A page that scrolls as one folds from the wheel; a list
                // scrolled otherwise (the keys) has the page folded whole.
                if (offset > 0)
                    collapse->scrollPage(collapse->travel() + collapse->extra());
                return;
            }
            // The fold is judged on the room the list has with the head open
            // (the rest room under the last row included) whatever the fold
            // is now: judged on the room of the moment, a fold that takes that
            // room away would unfold the head, which gives it back, and so on
            // without end.
            const int rest = int(std::lround(collapse->slackAtRest(HubHeaderCollapse::gapTall,
                                                                  HubHeaderCollapse::gapCompact)));
            // The slack this list added is taken out of the room and the open head's rest room put
            // back: room 500, slack 80, rest 80 gives 500; a room below the slack counts as 0
            // before the rest is added.
            collapse->note(offset, std::max(0.0, room - m_slack) + rest);
        }, this);
        m_observer->attach(this);
        m_scrollSlack = new HubScrollSlack(collapse, HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact, this, this);
        // The slack depends on the fold's fraction, tallness and lift, so each change recomputes
        // it.
        connect(collapse, &HubHeaderCollapse::fractionChanged, this, &HubSampleListView::followSlack);
        connect(collapse, &HubHeaderCollapse::tallChanged, this, &HubSampleListView::followSlack);
        connect(collapse, &HubHeaderCollapse::liftChanged, this, &HubSampleListView::followSlack);
        connect(state, &SamplesScreenState::menuChanged, viewport(), qOverload<>(&QWidget::update));
        connect(state, &SamplesScreenState::derivedChanged, this, &HubSampleListView::forgetEntitlement);
        if (SamplePreviewPlayer *player = state->player()) {
            connect(player, &SamplePreviewPlayer::currentChanged, this, &HubSampleListView::currentMaybeChanged);
            // One repaint of the current row serves every playback change; a change of which
            // sample is current goes through currentMaybeChanged, which repaints both rows.
            const auto current = [this] { updateRow(m_currentId); };
            connect(player, &SamplePreviewPlayer::isPlayingChanged, this, current);
            connect(player, &SamplePreviewPlayer::isLoadingChanged, this, current);
            connect(player, &SamplePreviewPlayer::failureChanged, this, current);
            connect(player, &SamplePreviewPlayer::currentTimeChanged, this, current);
            connect(player, &SamplePreviewPlayer::durationChanged, this, current);
            connect(player, &SamplePreviewPlayer::waveformChanged, this, current);
            // Seeds the current id so a sample already playing when the list is built is
            // recognised without a currentChanged signal.
            if (player->current())
                m_currentId = player->current()->id;
        }
        if (HubViewModel *vm = state->viewModel()) {
            // Cleared so appear tasks started after the view model goes are not handed its clock.
            connect(vm, &QObject::destroyed, this, [this] { m_appearServices.clock = nullptr; });
            // Whether a pack is on the account is judged on the download
            // history too: while it loads every catalogue pack counts as
            // the account's, and its answer settles that.
            if (HubPackDownloadLedger *ledger = vm->packDownloadLedger()) {
                connect(ledger, &HubPackDownloadLedger::stateChanged, this, &HubSampleListView::forgetEntitlement);
                connect(ledger, &HubPackDownloadLedger::rowsChanged, this, &HubSampleListView::forgetEntitlement);
            }
            connect(vm, &HubViewModel::productsChanged, this, &HubSampleListView::forgetEntitlement);
        }
    }
    connect(&HubPackContents::shared(), &HubPackContents::materialisedChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&HubPackContents::shared(), &HubPackContents::binsByKeyChanged, this, &HubSampleListView::binsMaybeChanged);
    connect(&HubFavourites::shared(), &HubFavourites::indexChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&HubPackDirectory::shared(), &HubPackDirectory::stateChanged, this, &HubSampleListView::forgetEntitlement);
    // Scrolling and a model reset change which rows are on screen, so the per-row state is
    // rebuilt.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HubSampleListView::syncVisible);
    connect(model, &QAbstractItemModel::modelReset, this, &HubSampleListView::syncVisible);
    // Applies the fold's present slack and the scroll bar policy that goes with it.
    followSlack();
}

HubSampleListView::~HubSampleListView()
{
    // Stops every appear task still running for a row this list put on screen.
    for (const auto &token : std::as_const(m_appear))
        token->cancel();
}

void HubSampleListView::setColumns(const HubSampleColumns &cols)
{
    // Equal column sets cause no repaint.
    if (m_cols == cols)
        return;
    m_cols = cols;
    viewport()->update();
}

void HubSampleListView::setRowSlots(HubSampleRowSlots *rowSlots)
{
    m_slots = rowSlots;
    viewport()->update();
}

HubSampleRowView HubSampleListView::rowView(int position) const
{
    const SampleRow &row = m_model->rowAt(position);
    const bool menuOpen = m_state && m_state->menu() && m_state->menu()->id == row.id;
    // Entitlement comes from the per-pack cache, so painting many rows of one pack judges it once.
    return HubSampleRowView(row, m_model->numberAt(position), m_cols, m_state ? m_state->player() : nullptr,
                            isEntitled(row.packID), menuOpen);
}

// An empty list gives {0, -1} so the callers' first-to-last loops run no times. With rows 40 high,
// offset 0 and a viewport 100 high, first is 0 and last is (0+100-1)/40 = 2.
std::pair<int, int> HubSampleListView::visibleRange() const
{
    const int count = m_model->rowCount();
    if (count == 0)
        return {0, -1};
    const int offset = std::max(0, verticalOffset());
    const int h = HubSampleRowView::itemHeight;
    const int first = std::min(count - 1, offset / h);
    const int last = std::min(count - 1, (offset + std::max(1, viewport()->height()) - 1) / h);
    // The slack lets the offset run past the last row; the range is then empty rather than clamped
    // to the last row.
    if (offset / h >= count)
        return {0, -1};
    return {first, last};
}

QRect HubSampleListView::rowRect(int position) const
{
    return visualRect(m_model->index(position));
}

// Only on-screen rows are searched, so an id that is off screen or empty gives -1 and its repaint
// is dropped.
int HubSampleListView::positionOf(const QString &id) const
{
    if (id.isEmpty())
        return -1;
    const auto [first, last] = visibleRange();
    for (int i = first; i <= last; ++i)
        if (m_model->rowAt(i).id == id)
            return i;
    return -1;
}

void HubSampleListView::updateRow(const QString &id)
{
    const int position = positionOf(id);
    if (position >= 0)
        viewport()->update(rowRect(position));
}

// Several visible rows can share a sample key, and each matching one is repainted.
void HubSampleListView::updateSample(const QString &sampleKey)
{
    const auto [first, last] = visibleRange();
    for (int i = first; i <= last; ++i) {
        const SampleRow &row = m_model->rowAt(i);
        if (HubPackContents::sampleKey(row.packID, binsEntry(row)) == sampleKey)
            viewport()->update(rowRect(i));
    }
}

// Memoised in m_entitled per pack id; forgetEntitlement empties it whenever the ledger, the pack
// directory, the products or the derived state change.
bool HubSampleListView::isEntitled(const QString &packID) const
{
    const auto found = m_entitled.constFind(packID);
    if (found != m_entitled.constEnd())
        return *found;
    const bool entitled = m_state && HubSampleTableLogic::isEntitled(*m_state, packID);
    m_entitled.insert(packID, entitled);
    return entitled;
}

void HubSampleListView::forgetEntitlement()
{
    m_entitled.clear();
    viewport()->update();
}

QPointF HubSampleListView::pointInPage(const QPoint &viewportPoint) const
{
    // Without an enclosing menu page the window stands in as the page.
    QWidget *page = HubMenuSpace::pageOf(this);
    if (!page)
        page = window();
    return QPointF(viewport()->mapTo(page, viewportPoint));
}

HubMenuAnchorBox *HubSampleListView::anchorBox(const QString &id)
{
    const auto found = m_anchors.find(id);
    return found == m_anchors.end() ? nullptr : &found.value();
}

// Counts every cached entry, the per-pack entitlement entries included.
int HubSampleListView::rowStateCount() const
{
    return int(m_pointers.size() + m_anchors.size() + m_appear.size() + m_binsSeen.size() + m_hoverFades.size()
               + m_currentFades.size() + m_entitled.size());
}

// ---- rows on screen ----

void HubSampleListView::syncVisible()
{
    const auto [first, last] = visibleRange();
    // Ids of rows in the visible range; everything below keeps per-row state only for these.
    QSet<QString> onScreen;
    for (int i = first; i <= last; ++i) {
        const SampleRow &row = m_model->rowAt(i);
        onScreen.insert(row.id);
        // Each row gets a pointer box whose isHere change starts the hover fade and repaints the
        // row.
        if (!m_pointers.contains(row.id)) {
            auto *box = new HubRowPointerBox(this);
            const QString id = row.id;
            connect(box, &HubRowPointerBox::isHereChanged, this, [this, box, id] {
                fade(m_hoverFades, id, box->isHere() ? 1.0 : 0.0);
                updateRow(id);
            });
            m_pointers.insert(row.id, box);
        }
        // The menu anchor is the third slot's frame in page coordinates, computed once per row
        // while on screen; resizeEvent clears anchors so they are measured again.
        if (!m_anchors.contains(row.id)) {
            const QRect r = rowRect(i);
            const HubSampleRowView::Geometry g = rowView(i).geometry(r.width());
            const QRectF slot = g.slot[2].translated(r.topLeft());
            const QPointF inPage = pointInPage(slot.topLeft().toPoint());
            m_anchors.insert(row.id, HubMenuAnchorBox{QRectF(inPage, slot.size())});
        }
        // The bins seen now are kept so binsMaybeChanged can tell whether a row's waveform really
        // changed.
        if (!m_binsSeen.contains(row.id))
            m_binsSeen.insert(row.id, HubPackContents::shared().bins(row.packID, binsEntry(row)));
        if (!m_appear.contains(row.id)) {
            auto token = std::make_shared<CancellationToken>();
            m_appear.insert(row.id, token);
            // The appear task runs only for rows whose bins are not known yet; it gets a copy of
            // the row and of the services, and the token lets the row's later departure cancel it.
            if (!HubSampleRowView::binsKnown(row, m_appearServices.contents)) {
                SampleRow held = row;
                const HubSampleRowView::AppearServices services = m_appearServices;
                HubSampleRowView::appear(held, services, token);
            }
        }
    }
    // Rows that left the screen give up their state and their task.
    for (auto it = m_appear.begin(); it != m_appear.end();) {
        if (onScreen.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->cancel();
        it = m_appear.erase(it);
    }
    for (auto it = m_pointers.begin(); it != m_pointers.end();) {
        // The hovered row's box is kept even off screen so setHovered can still switch it off.
        if (onScreen.contains(it.key()) || it.key() == m_hoveredId) {
            ++it;
            continue;
        }
        // Deleted at once: a long scroll without a pass through the event
        // loop would otherwise pile up boxes waiting to go.
        delete it.value();
        it = m_pointers.erase(it);
    }
    m_anchors.removeIf([&onScreen](const auto &it) { return !onScreen.contains(it.key()); });
    m_binsSeen.removeIf([&onScreen](const auto &it) { return !onScreen.contains(it.key()); });
}

void HubSampleListView::binsMaybeChanged()
{
    const auto [first, last] = visibleRange();
    for (int i = first; i <= last; ++i) {
        const SampleRow &row = m_model->rowAt(i);
        const std::optional<QList<float>> now = HubPackContents::shared().bins(row.packID, binsEntry(row));
        auto seen = m_binsSeen.find(row.id);
        // Equal when both have no bins, or both have bins that share data or compare equal; the
        // sharing check skips an element-by-element compare. A row not seen before always counts
        // as changed.
        const bool same = seen != m_binsSeen.end() && seen->has_value() == now.has_value()
            && (!now || (**seen).isSharedWith(*now) || **seen == *now);
        if (same)
            continue;
        // Stored before the repaint so the next change notice compares against it.
        m_binsSeen.insert(row.id, now);
        viewport()->update(rowRect(i));
    }
}

void HubSampleListView::currentMaybeChanged()
{
    SamplePreviewPlayer *player = m_state ? m_state->player() : nullptr;
    const QString now = player && player->current() ? player->current()->id : QString();
    if (now == m_currentId)
        return;
    const QString before = m_currentId;
    m_currentId = now;
    // The old current row fades out and the new one fades in; an empty id on either side means no
    // sample was or is current.
    if (!before.isEmpty())
        fade(m_currentFades, before, 0.0);
    if (!now.isEmpty())
        fade(m_currentFades, now, 1.0);
    updateRow(before);
    updateRow(now);
}

void HubSampleListView::fade(QHash<QString, KimbetTween *> &fades, const QString &id, double target)
{
    // At most one tween per id in each map; amount reads it while it exists.
    KimbetTween *tween = fades.value(id);
    if (!tween) {
        // With no tween, amount already gives 0 for a row that is off, so a fade out has nothing
        // to do.
        if (target == 0.0)
            return; // nothing shows: no fade to run
        tween = new KimbetTween(0.0, this);
        connect(tween, &KimbetTween::valueChanged, this, [this, id] { updateRow(id); });
        // A tween that ends at 0 and is still the map's entry for the id is dropped, so fades kept
        // equal the rows still lit or moving.
        connect(tween, &KimbetTween::finished, this, [this, &fades, id, tween] {
            if (tween->value() == 0.0 && fades.value(id) == tween) {
                fades.remove(id);
                tween->deleteLater();
            }
        });
        fades.insert(id, tween);
    }
    tween->animateTo(target, KimbetKit::Duration::state);
    // A tween already resting at 0 and asked for 0 is dropped now instead of waiting for its
    // finish.
    if (tween->value() == 0.0 && target == 0.0 && fades.value(id) == tween) {
        fades.remove(id);
        tween->deleteLater();
    }
}

double HubSampleListView::amount(const QHash<QString, KimbetTween *> &fades, const QString &id, bool on) const
{
    // A running or resting tween gives its value; without one the row shows fully on or fully off.
    if (KimbetTween *tween = fades.value(id))
        return tween->value();
    return on ? 1.0 : 0.0;
}

void HubSampleListView::setHovered(const QString &id)
{
    if (id == m_hoveredId)
        return;
    const QString before = m_hoveredId;
    m_hoveredId = id;
    // The box left behind is switched off before the new one is switched on, so its fade out
    // starts.
    if (HubRowPointerBox *box = m_pointers.value(before))
        box->setIsHere(false);
    if (!id.isEmpty()) {
        HubRowPointerBox *box = m_pointers.value(id);
        if (!box) {
            // A row can be hovered before syncVisible has seen it, so the boxes are brought up to
            // date first.
            syncVisible();
            box = m_pointers.value(id);
        }
        if (box)
            box->setIsHere(true);
    }
}

// ---- painting ----

void HubSampleListView::paintRow(QPainter &painter, const QRect &rect, int position)
{
    // Counts row paints.
    ++m_painted;
    const HubSampleRowView view = rowView(position);
    const QString &id = view.row().id;
    HubSampleRowView::Look look;
    const HubRowPointerBox *box = m_pointers.value(id);
    // hovered is the pointer's presence now; hover and current are the faded amounts the row
    // paints with.
    look.hovered = box && box->isHere();
    look.hover = amount(m_hoverFades, id, look.hovered);
    look.current = amount(m_currentFades, id, view.isCurrent());
    look.rowSlots = m_slots;
    // Painted rowHeight tall from the top of the delegate's rect.
    view.paint(painter, QRectF(rect.x(), rect.y(), rect.width(), HubSampleRowView::rowHeight), look);
}

void HubSampleListView::paintEvent(QPaintEvent *event)
{
    // The list paints every row meeting the event's bounding box; two rows far
    // apart (the pointer left one, entered another) are painted apart.
    const QRegion region = event->region();
    // One rectangle needs no splitting.
    if (region.rectCount() <= 1) {
        QListView::paintEvent(event);
        return;
    }
    for (const QRect &part : region) {
        QPaintEvent piece(part);
        QListView::paintEvent(&piece);
    }
}

void HubSampleListView::updateGeometries()
{
    QListView::updateGeometries();
    // Without slack the list's own range stands; with it, 20 rows 40 high in a 600-high viewport
    // give 800-600 = 200 plus a slack of 80, a range of 0 to 280.
    if (m_slack > 0) {
        QScrollBar *bar = verticalScrollBar();
        const int content = m_model->rowCount() * HubSampleRowView::itemHeight;
        const int room = std::max(0, content - viewport()->height());
        bar->setRange(0, room + m_slack);
    }
}

void HubSampleListView::followSlack()
{
    HubHeaderCollapse *collapse = m_state ? m_state->collapse() : nullptr;
    // A page that scrolls as one needs no rest room: the list scrolls only
    // once the head is folded and the rows above it are lifted away.
    const int slack = collapse && !collapse->pageScroll()
        ? int(std::lround(collapse->slackAtRestIfResting(HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact)))
        : 0;
    // An unchanged slack leaves the bar policy and range as they are.
    if (slack == m_slack)
        return;
    m_slack = slack;
    // While the slack is added the range is never empty, so the bar is always
    // wanted. Left "as needed", the frame's own show-or-hide pass could read
    // the plain list's range between the list setting it and the slack being
    // added: the bar then hid, the viewport widened, the range came back and
    // the bar showed again, round after round, starving the event loop.
    setVerticalScrollBarPolicy(slack > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    // Applies the new slack to the scroll range at once.
    updateGeometries();
}

double HubSampleListView::wheelPixels(const QWheelEvent *event) const
{
    // Pixel deltas are used as given, negated so scrolling down is positive.
    if (!event->pixelDelta().isNull())
        return -event->pixelDelta().y();
    // One notch is 120 angle units: a notch down with 3 wheel lines and a step of s pixels gives
    // 3s.
    const double pixels =
        -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * verticalScrollBar()->singleStep();
    // A notch down over a page that scrolls as one folds the head and lifts
    // the rows above the list in one go: on a short window a step of a row
    // and a half would leave the list out of sight for several notches.
    // (A touchpad's pixel steps keep following the fingers.)
    const HubHeaderCollapse *collapse = m_state ? m_state->collapse() : nullptr;
    if (pixels > 0 && collapse && collapse->pageScroll())
        return std::max(pixels, collapse->pageToGo());
    return pixels;
}

void HubSampleListView::scrollPageBy(double pixels)
{
    HubHeaderCollapse *collapse = m_state ? m_state->collapse() : nullptr;
    QScrollBar *bar = verticalScrollBar();
    // Without page scrolling the pixels go straight to the list's bar.
    if (!collapse || !collapse->pageScroll()) {
        bar->setValue(bar->value() + int(std::lround(pixels)));
        return;
    }
    // Down: the page takes the pixels first and the list only what it leaves. Up: the list gives
    // back first and the page takes the rest; from a bar at 30, -100 moves the bar to 0 and the
    // page by -70.
    if (pixels > 0) {
        const double left = collapse->scrollPage(pixels);
        if (left > 0)
            bar->setValue(bar->value() + int(std::lround(left)));
    } else if (pixels < 0) {
        const int before = bar->value();
        bar->setValue(before + int(std::lround(pixels)));
        const double left = pixels + (before - bar->value());
        if (left < 0)
            collapse->scrollPage(left);
    }
}

void HubSampleListView::wheelEvent(QWheelEvent *event)
{
    HubHeaderCollapse *collapse = m_state ? m_state->collapse() : nullptr;
    // Horizontal-only wheel turns and lists without page scrolling keep the list's own wheel
    // handling.
    if (!collapse || !collapse->pageScroll() || event->angleDelta().y() == 0) {
        QListView::wheelEvent(event);
        return;
    }
    scrollPageBy(wheelPixels(event));
    event->accept();
}

void HubSampleListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // A resize moves rows within the page, so every menu anchor is measured again by syncVisible.
    m_anchors.clear();
    syncVisible();
}

// ---- pointer ----

void HubSampleListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // A drag starts only from a left press on a row, once the pointer has moved far enough by
    // HubRowDrag's test, and only once per press.
    if (m_pressAt && (event->buttons() & Qt::LeftButton) && !m_dragging && m_pressRow >= 0
        && HubRowDrag::startsDrag(*m_pressAt, at)) {
        m_dragging = true;
        startDrag(m_pressRow);
        return;
    }
    setHovered(index.isValid() ? m_model->rowAt(index.row()).id : QString());
    if (index.isValid()) {
        // A hand over a sound: the engine gets ready while it moves to play.
        if (SamplePreviewPlayer *player = m_state ? m_state->player() : nullptr; player && !player->engineAsked())
            player->prepareEngine();
        const QRect r = rowRect(index.row());
        const HubSampleRowView::Area area = rowView(index.row()).hitTest(QPointF(at - r.topLeft()), r.width());
        // The hand shows over areas a click acts on: the glyph, the waveform, and the slots when
        // slots are set.
        const bool acts = area == HubSampleRowView::Area::glyph || area == HubSampleRowView::Area::wave
            || (m_slots && HubSampleRowView::slotOf(area));
        viewport()->setCursor(acts ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

bool HubSampleListView::opensMenuAt(const QWidget *pressed, const QPoint &point) const
{
    // True only for a press on the viewport over a row's overflow area while that row's menu is
    // closed.
    if (pressed != viewport() || !m_slots)
        return false;
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return false;
    const QRect r = rowRect(index.row());
    const HubSampleRowView view = rowView(index.row());
    return view.hitTest(QPointF(point - r.topLeft()), r.width()) == HubSampleRowView::Area::overflow
        && !view.isMenuOpen();
}

void HubSampleListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press only records where and on which row; the action happens on release.
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressAt = event->position().toPoint();
    // -1 marks a press outside every row, which neither drags nor clicks.
    m_pressRow = index.isValid() ? index.row() : -1;
    m_dragging = false;
}

void HubSampleListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click acts as a click of its own (play, then pause).
    mousePressEvent(event);
}

void HubSampleListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool dragged = m_dragging;
    const int pressed = m_pressRow;
    m_pressAt.reset();
    m_pressRow = -1;
    m_dragging = false;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // A click acts only without a drag and when released on the row that was pressed.
    if (dragged || !index.isValid() || index.row() != pressed)
        return;
    const int position = index.row();
    const QRect r = rowRect(position);
    const HubSampleRowView view = rowView(position);
    const QPointF inRow(at - r.topLeft());
    const HubSampleRowView::Area area = view.hitTest(inRow, r.width());
    // Kept in page coordinates for the slot the click opens.
    m_lastClickInPage = pointInPage(at);
    if (area == HubSampleRowView::Area::glyph) {
        view.clickGlyph();
    } else if (area == HubSampleRowView::Area::wave) {
        // The seek point is measured from the waveform's left edge within the row.
        view.clickWave(inRow.x() - view.geometry(r.width()).wave.left());
    } else if (const auto slot = HubSampleRowView::slotOf(area); slot && m_slots) {
        // The overflow slot's anchor is measured again at the click, so the menu opens against the
        // row's present place.
        if (*slot == HubSampleRowSlots::Slot::overflow) {
            const QRectF frame = view.geometry(r.width()).slot[2].translated(r.topLeft());
            m_anchors.insert(view.row().id, HubMenuAnchorBox{QRectF(pointInPage(frame.topLeft().toPoint()), frame.size())});
        }
        const SampleRow row = view.row(); // the slot may change the list
        m_slots->clickSlot(*slot, row, *m_lastClickInPage);
    }
}

void HubSampleListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    setHovered(QString());
}

bool HubSampleListView::viewportEvent(QEvent *event)
{
    // Leaving the viewport clears the hover as leaving the list does.
    if (event->type() == QEvent::Leave)
        setHovered(QString());
    // Tooltips are always handled here: an area with no help text hides any tooltip showing.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        QString text;
        if (index.isValid()) {
            const QRect r = rowRect(index.row());
            const HubSampleRowView view = rowView(index.row());
            text = view.help(view.hitTest(QPointF(help->pos() - r.topLeft()), r.width()), m_slots);
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QListView::viewportEvent(event);
}

void HubSampleListView::startDrag(int position)
{
    // Nothing drags without slots or for a position outside the model.
    if (!m_slots || position < 0 || position >= m_model->rowCount())
        return;
    const SampleRow row = m_model->rowAt(position);
    HubRowDrag::run(this, *m_slots, row);
}

// ---- delegate ----

HubSampleRowDelegate::HubSampleRowDelegate(HubSampleListView *view)
    : QAbstractItemDelegate(view)
    , m_view(view)
{
}

void HubSampleRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    m_view->paintRow(*painter, option.rect, index.row());
}

QSize HubSampleRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row reports itemHeight, the height visibleRange and updateGeometries count with.
    return QSize(1, HubSampleRowView::itemHeight);
}
