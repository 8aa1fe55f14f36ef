#include "library/LibraryScreen.h"

#include <QGraphicsEffect>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "device/BrellV1Coordinator.h"
#include "ui/HubDockSource.h"
#include "state/HubScreenRegistry.h"
#include "library/HubLibraryLayout.h"
#include "state/HubProductStatus.h"
#include "platform/Workspace.h"
#include "samples/data/HubCatalogChips.h"
#include "store/HubBlogFeed.h"
#include "store/views/HubFilmViews.h"
#include "store/views/HubStoreCategoryRail.h"
#include "ui/HubHeldPress.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "library/HubStageMotion.h"
#include "ui/KimbetPaint.h"
#include "store/views/HubRailGround.h"
#include "ui/KimbetTheme.h"

double LibraryScreen::lastPlateHeight = 0;

namespace {

// The rail's border, drawn inside its edge over the rows.
class RailEdge final : public QWidget
{
public:
    explicit RailEdge(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor edge = HubRailGroundRecipe::edge();
        edge.setAlphaF(0.9);
        kimbetpaint::strokeInside(p, rect(), edge);
    }
};

// The rail's container: the ground beneath the rows, the border over them.
class RailFrame final : public QWidget
{
public:
    explicit RailFrame(QWidget *parent)
        : QWidget(parent)
        , m_ground(new HubRailGround(this))
        , m_edge(new RailEdge(this))
    {
        m_ground->setObjectName(QStringLiteral("rail-ground"));
    }

    HubRailGround *ground() const { return m_ground; }
    // Keeps the border above rows added since.
    void raiseEdge() { m_edge->raise(); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_ground->setGeometry(rect());
        m_edge->setGeometry(rect());
        m_ground->lower();
        m_edge->raise();
    }

private:
    HubRailGround *m_ground;
    RailEdge *m_edge;
};

QScrollArea *clearScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HubPageWell::styleScrollBar(scroll->verticalScrollBar());
    QPalette pal = scroll->palette();
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(pal);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setPalette(pal);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// The plate's height at its fixed width: its wrapped texts take as many
// lines as that width needs.
int plateHeightFor(QWidget *plate, int width)
{
    return plate->hasHeightForWidth() ? plate->heightForWidth(width) : plate->sizeHint().height();
}

QWidget *padded(QWidget *inner, int left, int top, int right, int bottom, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(left, top, right, bottom);
    l->setSpacing(0);
    inner->setParent(box);
    l->addWidget(inner);
    return box;
}

} // namespace

LibraryScreen::LibraryScreen(HubViewModel &viewModel, bool isStore, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(&viewModel)
    , m_isStore(isStore)
    , m_plateHeight(lastPlateHeight)
{
    setObjectName(isStore ? QStringLiteral("store-screen") : QStringLiteral("library-screen"));
    // The stage sits in a vertical scroll view filling the area; the rail
    // lies above it, so the stage scrolls under a fixed rail.
    m_content = freshContent(this);
    m_content->setGeometry(rect());
    m_stageScroll = clearScroll(m_content);
    m_stageScroll->setObjectName(QStringLiteral("stage-scroll"));
    m_stageScroll->setWidgetResizable(false);
    m_stage = new QWidget;
    m_stage->setObjectName(QStringLiteral("stage"));
    m_stage->setAutoFillBackground(false);
    m_stageScroll->setWidget(m_stage);
    m_railFrame = new RailFrame(m_content);
    auto redraw = [this] { scheduleRebuild(); };
    connect(&viewModel, &HubViewModel::productsChanged, this, &LibraryScreen::markStructureChanged);
    for (auto signal : {&HubViewModel::downloadsChanged,
                        &HubViewModel::downloadQueueChanged, &HubViewModel::downloadProgressChanged,
                        &HubViewModel::readyInstallersChanged, &HubViewModel::installWatchesChanged,
                        &HubViewModel::uninstallingProductIdsChanged, &HubViewModel::installationByProductIdChanged,
                        &HubViewModel::selectedLibraryProductIDChanged, &HubViewModel::selectedStoreProductIDChanged})
        connect(&viewModel, signal, this, redraw);
    if (HubBlogFeed *feed = viewModel.blogFeed())
        connect(feed, &HubBlogFeed::postsChanged, this, &LibraryScreen::markStructureChanged);
    // The device package's own installer reports outside the download
    // queue: its progress, host wait and failure redraw the rows too.
    if (BrellV1Coordinator *brell = viewModel.brell())
        for (auto signal : {&BrellV1Coordinator::isInstallingEngineChanged, &BrellV1Coordinator::installFractionChanged,
                            &BrellV1Coordinator::installStageChanged, &BrellV1Coordinator::waitingForHostChanged,
                            &BrellV1Coordinator::lastFailureChanged, &BrellV1Coordinator::noticeChanged})
            connect(brell, signal, this, redraw);
    applyZoom();
    rebuildNow();
}

void LibraryScreen::registerSections()
{
    HubScreenRegistry::setFactory(HubViewModel::SidebarSection::myProducts, [](HubViewModel &vm, QWidget *parent) {
        return static_cast<QWidget *>(new LibraryScreen(vm, false, parent));
    });
    HubScreenRegistry::setFactory(HubViewModel::SidebarSection::allProducts, [](HubViewModel &vm, QWidget *parent) {
        return static_cast<QWidget *>(new LibraryScreen(vm, true, parent));
    });
    HubScreenRegistry::setSceneProductProvider(
        [](HubViewModel &vm, bool isStore) { return HubLibraryLists::sceneProductID(vm, isStore); });
}

void LibraryScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The feed loads once per run; switching sections asks again for nothing.
    if (m_viewModel && m_viewModel->blogFeed() && !m_viewModel->blogFeed()->asked())
        m_viewModel->blogFeed()->loadIfNeeded();
    if (!m_laidOut)
        QTimer::singleShot(0, this, [this] { m_laidOut = true; });
}

HubStagePlate *LibraryScreen::plate() const
{
    return m_plateFade ? qobject_cast<HubStagePlate *>(m_plateFade->contentWidget()) : nullptr;
}

QWidget *LibraryScreen::buildPlate(const QVariant &key)
{
    if (!m_viewModel)
        return nullptr;
    const auto item = lists().item(selected());
    if (!item || item->product.id != key.toString())
        return nullptr;
    const HubLibraryLayout::Stage s = HubLibraryLayout::stage(areaWidth() > 0 ? areaWidth() : 980);
    return new HubStagePlate(*item, *m_viewModel, s.plateWidth, [this] { showReleaseNotes(); });
}

void LibraryScreen::closeFilm()
{
    if (!m_playing)
        return;
    // The overlay fades out (0.18 s, at once under reduced motion) and takes
    // no input meanwhile.
    m_leavingPlaying = m_playing.data();
    m_playing = nullptr;
    m_playingFor.clear();
    HubStageMotion::fadeOut(m_leavingPlaying, KimbetKit::Duration::panel);
}

void LibraryScreen::select(const HubStageSubject &subject)
{
    if (m_viewModel)
        HubLibraryLists::select(*m_viewModel, m_isStore, subject);
}

void LibraryScreen::scheduleRebuild()
{
    m_rebuildTurn.request(this, [this] { rebuildNow(); });
}

void LibraryScreen::markStructureChanged()
{
    m_structureChanged = true;
    scheduleRebuild();
}

void LibraryScreen::rebuildNow()
{
    if (!m_viewModel)
        return;
    // Values are set in place at any time; widgets are made again only when
    // no button is held, so a press always ends on the widget it began on.
    const bool mayRebuild = !HubHeldPress::isHeld();
    applyZoom();
    const bool railDone = rebuildRail(mayRebuild);
    const bool stageDone = rebuildStage(mayRebuild);
    if (stageDone)
        m_structureChanged = false;
    place();
    if (!railDone || !stageDone)
        HubHeldPress::whenReleased(this, [this] { scheduleRebuild(); });
}

HubRailRow::Fields LibraryScreen::libraryRow(const ProductItem &item)
{
    const Product &product = item.product;
    const HubProductStatus status = HubProductStatus::resolve(item, *m_viewModel);
    const bool plugin = product.category == ProductCategory::plugin;
    const QColor rail = KimbetTheme::rowRail(product);
    HubRailRow::Fields f;
    f.name = shortName(product);
    if (!plugin)
        f.subline = status.word(true);
    else if (status.waitingForHost)
        f.subline = QStringLiteral("WAITING FOR LIVE");
    else
        f.subline = status.word(false);
    f.sublineColor = status.railColor(rail);
    f.trailing = plugin ? item.installedVersion.value_or(product.latestVersion) : QString();
    f.trailingColor = KimbetTheme::textMid();
    if (plugin)
        f.accent = rail;
    const auto chosen = selected();
    f.isSelected = chosen && chosen->id == product.id;
    f.progress = status.progress;
    f.progressAccent = rail;
    if (HubLibraryLists::isFree(product))
        f.chip = HubRailChip{QStringLiteral("FREE"), rail};
    const QString id = product.id;
    f.action = [this, id] { select(HubStageSubject::product(id)); };
    return f;
}

HubRailRow::Fields LibraryScreen::storeRow(const ProductItem &item)
{
    const Product &product = item.product;
    HubRailRow::Fields f;
    f.name = shortName(product);
    f.subline = HubCatalogChips::line(product);
    f.sublineColor = KimbetTheme::textMid();
    f.trailingColor = KimbetTheme::textMid();
    if (product.category == ProductCategory::plugin)
        f.accent = KimbetTheme::rowRail(product);
    const auto chosen = selected();
    f.isSelected = chosen && chosen->id == product.id;
    f.progressAccent = KimbetTheme::brand();
    if (HubLibraryLists::isFree(product))
        f.chip = HubRailChip{QStringLiteral("FREE"), KimbetTheme::rowRail(product)};
    const QString id = product.id;
    f.action = [this, id] { select(HubStageSubject::product(id)); };
    return f;
}

QList<HubRailRow *> LibraryScreen::railRows() const
{
    return m_railFrame->findChildren<HubRailRow *>();
}

bool LibraryScreen::rebuildRail(bool mayRebuild)
{
    const HubLibraryLists l = lists();
    const auto chosen = l.selected();
    auto *frame = static_cast<RailFrame *>(m_railFrame);
    frame->ground()->setProductID(chosen ? std::optional<QString>(chosen->id) : std::nullopt);
    if (m_isStore) {
        const auto groups = l.storePluginGroups();
        const auto packs = l.storePacks();
        QString key;
        for (const auto &g : groups)
            for (const auto &i : g.items)
                key += i.product.id + u',';
        for (const auto &i : packs)
            key += i.product.id + u',';
        if (m_storeRail && key == m_railKey) {
            m_storeRail->setSelectedID(chosen ? std::optional<QString>(chosen->id) : std::nullopt);
            return true;
        }
        if (m_storeRail && !mayRebuild)
            return false;
        m_railKey = key;
        delete m_railScroll;
        m_railScroll = nullptr;
        m_storeRail = nullptr;
        auto *scroll = clearScroll(m_railFrame);
        auto *column = new QWidget(scroll);
        column->setAutoFillBackground(false);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_storeRail = new HubStoreCategoryRail(
            groups, packs, chosen ? std::optional<QString>(chosen->id) : std::nullopt,
            [this](const ProductItem &item, QWidget *parent) -> QWidget * { return new HubRailRow(storeRow(item), parent); },
            [this](const QString &id) { select(HubStageSubject::product(id)); }, column);
        m_storeRail->model()->setTexts([](const Product &p) { return hubShortName(p); },
                                       [](const Product &p) { return HubCatalogChips::line(p); });
        // The rail's frame follows its rows as sections fold and a search filters.
        connect(m_storeRail, &HubStoreCategoryRail::naturalHeightChanged, this, &LibraryScreen::place);
        layout->addWidget(m_storeRail);
        layout->addSpacing(12);
        layout->addStretch(1);
        scroll->setWidget(column);
        m_railScroll = scroll;
        m_rail = column;
        return true;
    }

    const auto plugins = l.libraryPlugins();
    const auto packs = l.libraryPacks();
    // The rows are made once per set of products; a transfer, a selection
    // or a new status only changes their values.
    QString key = QStringLiteral("library");
    for (const ProductItem &item : plugins)
        key += QStringLiteral("|p:") + item.product.id;
    for (const ProductItem &item : packs)
        key += QStringLiteral("|k:") + item.product.id;
    if (m_railScroll && key == m_railKey) {
        for (const ProductItem &item : plugins + packs)
            if (HubRailRow *row = m_railRows.value(item.product.id))
                row->setFields(libraryRow(item));
        return true;
    }
    if (m_railScroll && !mayRebuild)
        return false;
    m_railKey = key;
    m_railRows.clear();
    const int scrolled = m_railScroll ? m_railScroll->verticalScrollBar()->value() : 0;
    delete m_railScroll;
    m_railScroll = nullptr;
    auto *scroll = clearScroll(m_railFrame);
    auto *column = new QWidget(scroll);
    column->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString count = plugins.size() == 1 ? QStringLiteral("1 PRODUCT") : QStringLiteral("%1 PRODUCTS").arg(plugins.size());
    layout->addWidget(padded(new HubSectionTag(QStringLiteral("LIBRARY"), count, false), 16, 16, 16, 12, column));
    if (plugins.isEmpty()) {
        auto *empty = new HubWord(QStringLiteral("NOTHING INSTALLED YET"),
                                  KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10,
                                                           KimbetTheme::FontDesign::Monospaced, 1.2),
                                  KimbetTheme::textMid(), false);
        empty->setObjectName(QStringLiteral("nothing-installed"));
        layout->addWidget(padded(empty, 16, 14, 16, 14, column));
    }
    auto addRow = [&](const ProductItem &item) {
        auto *row = new HubRailRow(libraryRow(item), column);
        row->setObjectName(QStringLiteral("rail-row/") + item.product.id);
        m_railRows.insert(item.product.id, row);
        layout->addWidget(row);
    };
    for (const ProductItem &item : plugins)
        addRow(item);
    if (!packs.isEmpty()) {
        layout->addWidget(new HubHairline(1.0, column));
        const QString packCount = packs.size() == 1 ? QStringLiteral("1 PACK") : QStringLiteral("%1 PACKS").arg(packs.size());
        layout->addWidget(padded(new HubSectionTag(QStringLiteral("SAMPLE PACKS"), packCount, false), 16, 16, 16, 12, column));
        for (const ProductItem &item : packs)
            addRow(item);
    }
    layout->addSpacing(12);
    layout->addStretch(1);
    scroll->setWidget(column);
    m_railScroll = scroll;
    m_rail = column;
    m_railScroll->show();
    if (scrolled > 0) {
        // A new set of rows keeps the place the reader had scrolled to.
        QPointer<QScrollArea> keep = scroll;
        QTimer::singleShot(0, this, [keep, scrolled] {
            if (keep)
                keep->verticalScrollBar()->setValue(scrolled);
        });
    }
    return true;
}

bool LibraryScreen::rebuildStage(bool mayRebuild)
{
    const HubLibraryLists l = lists();
    const auto chosen = l.selected();
    const auto item = l.item(chosen);
    const double areaW = areaWidth() > 0 ? areaWidth() : 980;
    const double H = areaHeight() > 0 ? areaHeight() : 680;
    const HubLibraryLayout::Stage s = HubLibraryLayout::stage(areaW);
    bool done = true;

    // A film never keeps playing for another product.
    if (m_playing && (!chosen || chosen->id != m_playingFor))
        closeFilm();

    // The face: one per product and width.
    const auto video = (m_isStore && item) ? HubVideo::of(item->product) : std::nullopt;
    QString faceKey;
    if (item && s.showsFace())
        faceKey = item->product.id + u'|' + QString::number(s.faceWidth) + (video ? QStringLiteral("|film") : QString());
    if (faceKey != m_faceKey || m_structureChanged) {
        if (!mayRebuild && (m_face || m_film)) {
            done = false;
        } else {
            // The face coming or going (the stage grows past the face's
            // minimum width, a product is chosen or none is) fades over
            // 0.22 s once the screen has settled; a face for another
            // product simply takes the old one's place.
            const bool wasShown = !m_faceKey.isEmpty();
            const bool nowShown = !faceKey.isEmpty();
            const bool fades = wasShown != nowShown && m_laidOut && isVisible() && KimbetMotion::hubSettled(this);
            m_faceKey = faceKey;
            QWidget *old = m_face ? static_cast<QWidget *>(m_face) : m_film;
            m_face = nullptr;
            m_film = nullptr;
            if (old && fades) {
                delete m_leavingFace;
                m_leavingFace = old;
                HubStageMotion::fadeOut(old, KimbetKit::Duration::transition);
            } else {
                delete old;
            }
            if (item && s.showsFace() && video) {
                m_film = new HubVideoFacade(*video, HubVideoFacade::Size::face, m_stage);
                m_film->setFixedSize(int(s.faceWidth), int(std::round(s.faceWidth * 9.0 / 16.0)));
                hubStageShadow(m_film, true);
                const QString label = shortName(item->product);
                const QString id = item->product.id;
                const HubVideo film = *video;
                connect(m_film, &QAbstractButton::clicked, this, [this, film, label, id] {
                    delete m_playing;
                    m_playing = new HubPlayerOverlay(film, label, this, m_frameBuilder);
                    m_playingFor = id;
                    connect(m_playing, &HubPlayerOverlay::closeRequested, this, &LibraryScreen::closeFilm);
                    m_playing->setGeometry(rect());
                    // The overlay comes in over 0.18 s (at once under reduced motion).
                    HubStageMotion::fadeIn(m_playing, KimbetKit::Duration::panel);
                    m_playing->show();
                    m_playing->raise();
                    m_playing->setFocus();
                });
                m_film->show();
            } else if (item && s.showsFace()) {
                m_face = new HubStageFace(*item, s.faceWidth, m_stage);
                m_face->show();
            }
            QWidget *fresh = m_face ? static_cast<QWidget *>(m_face) : m_film;
            if (fresh && fades)
                HubStageMotion::fadeIn(fresh, KimbetKit::Duration::transition);
        }
    }

    // The plate fades between products (the kit's cross-fade keyed by the
    // product); the same product's new state is set in place, and a new
    // shape (width, kinds of buttons) is made again without a fade.
    const QString plateKey = item ? item->product.id : QString();
    HubStagePlate *shownPlate = plate();
    const bool samePlate = m_plateFade && m_plateFade->key().toString() == plateKey;
    if (samePlate && m_plateFade->isSwapPending()) {
        // The new plate is built with the state of the moment it comes in.
    } else if (samePlate && !m_structureChanged
               && (!item || (shownPlate && shownPlate->shape() == HubStagePlate::shape(*item, *m_viewModel, s.plateWidth)))) {
        if (item)
            shownPlate->refresh(*item, *m_viewModel);
    } else if (!mayRebuild && shownPlate) {
        done = false;
    } else if (m_plateFade && !samePlate && !m_structureChanged && m_laidOut && isVisible()) {
        // The plate that goes takes no more presses: it is deleted when the
        // new one comes in, and a press must end on the widget it began on.
        // A change back to the plate on screen gives it its presses again.
        const bool leaves = m_plateFade->shown().toString() != plateKey;
        if (QWidget *old = m_plateFade->contentWidget()) {
            old->setAttribute(Qt::WA_TransparentForMouseEvents, leaves);
            if (leaves)
                old->clearFocus();
        }
        m_plateFade->setKey(plateKey);
    } else {
        delete m_plateFade;
        m_plateFade = new KimbetInkCrossfade(plateKey, [this](const QVariant &key) { return buildPlate(key); }, m_stage);
        m_plateFade->setObjectName(QStringLiteral("plate-fade"));
        // The plate that comes in sets the well's geometry.
        connect(m_plateFade, &KimbetInkCrossfade::contentSwapped, this, &LibraryScreen::scheduleRebuild);
        m_plateFade->show();
    }
    if (HubStagePlate *p = plate()) {
        const double height = plateHeightFor(p, int(s.plateWidth));
        if (std::abs(height - m_plateHeight) > 0.5)
            m_plateHeight = height;
        lastPlateHeight = height;
    }

    // The shelf: one set of tiles per set of subjects.
    const bool compact = H > 0 && H < 900;
    const ShelfContent shelf = shelfContent(*m_viewModel, item ? std::optional<QString>(item->product.id) : std::nullopt);
    QString tilesKey = QString::number(int(shelf.kind)) + (compact ? QStringLiteral("|compact") : QString());
    if (shelf.kind == ShelfContent::Kind::store)
        for (const HubStageSubject &subject : shelf.subjects)
            tilesKey += u'|' + subject.id;
    else if (shelf.kind == ShelfContent::Kind::blog)
        for (const HubBlogPost &post : shelf.posts)
            tilesKey += u'|' + post.url.toString() + u'/' + post.title;
    if (tilesKey != m_tilesKey || m_structureChanged) {
        if (!mayRebuild && !m_tiles.isEmpty()) {
            done = false;
        } else {
            m_tilesKey = tilesKey;
            qDeleteAll(m_tiles);
            m_tiles.clear();
            if (shelf.kind == ShelfContent::Kind::store) {
                m_tiles = HubShelves::storeShelf(shelf.subjects, *m_viewModel, compact,
                                                 [this](const HubStageSubject &subject) { openOffer(subject); }, m_stage);
            } else if (shelf.kind == ShelfContent::Kind::blog) {
                QPointer<HubViewModel> vm = m_viewModel;
                m_tiles = HubShelves::blogShelf(shelf.posts, compact,
                                                [vm](const QUrl &url) {
                                                    if (vm && vm->workspace())
                                                        vm->workspace()->openUrl(url);
                                                },
                                                m_stage);
            }
            for (HubShelfTile *tile : m_tiles)
                tile->show();
        }
    }
    return done;
}

void LibraryScreen::openOffer(const HubStageSubject &subject)
{
    if (!m_viewModel)
        return;
    m_viewModel->setSelectedStoreProductID(subject.id);
    if (m_viewModel->selectedSection() != HubViewModel::SidebarSection::allProducts)
        m_viewModel->setSelectedSection(HubViewModel::SidebarSection::allProducts);
}

void LibraryScreen::showReleaseNotes()
{
    const auto item = lists().item(selected());
    if (!item)
        return;
    delete m_sheet;
    m_sheet = new HubReleaseNotesSheet(item->product, this);
    m_sheet->setGeometry(rect());
    connect(m_sheet, &HubReleaseNotesSheet::closed, this, [this] {
        if (m_sheet)
            m_sheet->deleteLater();
    });
    m_sheet->show();
    m_sheet->raise();
    m_sheet->setFocus();
}

void LibraryScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyZoom();
    if (!m_viewModel)
        return;
    if (!rebuildStage(!HubHeldPress::isHeld()))
        HubHeldPress::whenReleased(this, [this] { scheduleRebuild(); });
    place();
}

// A hidden screen is resized without a resize event: unzoomed, its own size
// is the area.
double LibraryScreen::areaWidth() const
{
    return m_zoomView ? m_content->width() : width();
}

double LibraryScreen::areaHeight() const
{
    return m_zoomView ? m_content->height() : height();
}

QWidget *LibraryScreen::freshContent(QWidget *parent)
{
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("library-content"));
    content->setAutoFillBackground(false);
    return content;
}

void LibraryScreen::moveContentInto(QWidget *content)
{
    // The rail and the stage move to a new holder rather than the holder
    // moving between the screen and the scene: a widget that has been a
    // window of its own cannot become a plain child again on every platform.
    QWidget *old = m_content;
    m_stageScroll->setParent(content);
    m_railFrame->setParent(content);
    m_stageScroll->show();
    m_railFrame->show();
    m_content = content;
    content->show();
    if (old && old->parentWidget() == this)
        delete old;
}

void LibraryScreen::applyZoom()
{
    const double z = HubLibraryLayout::zoom(m_isStore, width(), height());
    if (z <= 1.0) {
        if (m_zoomView) {
            // Back to drawing the content as it is, under the release notes
            // and the film.
            QWidget *content = freshContent(this);
            content->setGeometry(rect());
            content->lower();
            moveContentInto(content);
            delete m_zoomView;
            m_zoomView = nullptr;
            m_zoomProxy = nullptr;
        }
        m_zoom = 1.0;
        if (m_content->geometry() != rect())
            m_content->setGeometry(rect());
        return;
    }
    if (!m_zoomView) {
        // The content is laid out and hit-tested in its own points and drawn
        // through a scaled view, so its text and pictures are drawn at the
        // window's resolution rather than stretched.
        m_zoomView = new QGraphicsView(this);
        m_zoomView->setObjectName(QStringLiteral("zoom-view"));
        m_zoomView->setFrameShape(QFrame::NoFrame);
        m_zoomView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_zoomView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_zoomView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_zoomView->setTransformationAnchor(QGraphicsView::NoAnchor);
        m_zoomView->setResizeAnchor(QGraphicsView::NoAnchor);
        m_zoomView->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        m_zoomView->setBackgroundBrush(Qt::NoBrush);
        m_zoomView->setAutoFillBackground(false);
        m_zoomView->viewport()->setAutoFillBackground(false);
        QPalette clear = m_zoomView->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        clear.setColor(QPalette::Base, Qt::transparent);
        m_zoomView->setPalette(clear);
        m_zoomView->viewport()->setPalette(clear);
        auto *scene = new QGraphicsScene(m_zoomView);
        m_zoomView->setScene(scene);
        QWidget *content = freshContent(nullptr);
        // Drawn as a window of the scene, the content keeps the scene behind
        // the screen showing through.
        content->setAttribute(Qt::WA_TranslucentBackground);
        content->setPalette(clear);
        content->setProperty("hubStagePlain", true);
        m_zoomProxy = scene->addWidget(content);
        moveContentInto(content);
        m_zoomView->lower();
        m_zoomView->show();
    }
    if (z != m_zoom) {
        // An effect keeps its last drawing in the view's pixels; a new scale
        // must draw it again.
        for (QWidget *w : m_content->findChildren<QWidget *>())
            if (QGraphicsEffect *effect = w->graphicsEffect())
                effect->update();
    }
    m_zoom = z;
    // W / zoom by H / zoom, whole points up so the scaled content reaches
    // the frame's edges; what passes them is cut.
    const QSize area(int(std::ceil(width() / z - 1e-9)), int(std::ceil(height() / z - 1e-9)));
    if (m_zoomView->geometry() != rect())
        m_zoomView->setGeometry(rect());
    m_zoomView->setTransform(QTransform::fromScale(z, z));
    m_zoomView->scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(area)));
    if (m_zoomProxy->size() != QSizeF(area))
        m_zoomProxy->resize(QSizeF(area));
    HubRailGround::carryScaled(m_content, this, z);
}

void LibraryScreen::place()
{
    const double W = areaWidth();
    const double H = areaHeight();
    const double lift = HubLibraryLayout::lift(H, m_plateHeight);
    const double base = HubLibraryLayout::base(H);
    // The stage's box is base − lift high, centred in a frame at least the
    // area's height: a shorter window scrolls to the shelf.
    m_stageScroll->setGeometry(QRect(0, 0, int(W), int(H)));
    const int contentHeight = int(std::ceil(std::max(H, base - lift)));
    const bool scrolls = contentHeight > int(H);
    m_stageScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The viewport is laid out only once the scroll view is shown: the
    // stage's width comes from the area and the indicator it shows.
    const int bar = scrolls ? m_stageScroll->verticalScrollBar()->sizeHint().width() : 0;
    m_stage->resize(std::max(int(W) - bar, 0), contentHeight);
    const double top = HubLibraryLayout::top(H, lift);
    const double R = HubLibraryLayout::railHeight(H, lift, m_zoom);
    const HubLibraryLayout::Stage s = HubLibraryLayout::stage(W);
    const double offset = HubLibraryLayout::columnOffset(W);

    double railH = R;
    if (m_isStore && m_rail)
        railH = std::min(R, double(m_storeRail ? m_storeRail->naturalHeight() + 12 : m_rail->sizeHint().height()));
    m_railFrame->setGeometry(int(HubLibraryLayout::railX(W)), int(top + 24), 272, int(std::max(railH, 0.0)));
    if (m_railScroll) {
        m_railScroll->setGeometry(m_railFrame->rect());
        // A library that fits draws without a scroll bar.
        const int natural = m_storeRail ? m_storeRail->naturalHeight() + 12 : (m_rail ? m_rail->sizeHint().height() : 0);
        const bool fits = m_rail && natural <= m_railFrame->height();
        m_railScroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
    static_cast<RailFrame *>(m_railFrame)->raiseEdge();

    // The stage box is base − lift high, centred in the area.
    const double boxTop = std::max((H - (base - lift)) / 2.0, 0.0);
    const double floor = boxTop + 608 - lift;
    if (m_face)
        m_face->move(int(offset + 336), int(floor - m_face->height()));
    if (m_film)
        m_film->move(int(offset + 336), int(floor - m_film->height()));
    if (m_plateFade) {
        QWidget *content = m_plateFade->contentWidget();
        const int h = content ? plateHeightFor(content, int(s.plateWidth)) : 0;
        m_plateFade->setGeometry(int(offset + s.plateX), int(floor - h), int(s.plateWidth), h);
    }
    const double shelfH = HubLibraryLayout::shelfHeight(H);
    const double tw = s.tileWidth;
    double x = offset + 336;
    for (HubShelfTile *tile : m_tiles) {
        tile->setGeometry(int(x), int(boxTop + 652 - lift), int(tw), int(shelfH));
        x += tw + 16;
    }
    m_railFrame->raise();
    if (m_zoomView)
        HubRailGround::carryScaled(m_content, this, m_zoom);
    for (QWidget *w : {static_cast<QWidget *>(m_face), static_cast<QWidget *>(m_film), m_leavingFace.data()})
        if (auto *lift = w ? qobject_cast<HubStageLift *>(w->graphicsEffect()) : nullptr)
            lift->setPlain(m_zoomView != nullptr);
    if (m_sheet) {
        m_sheet->setGeometry(rect());
        m_sheet->raise();
    }
    if (m_playing) {
        m_playing->setGeometry(rect());
        m_playing->raise();
    }
}
