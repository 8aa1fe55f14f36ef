#include "samples/screen/SamplesScreen.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "state/HubViewModel.h"
#include "ui/HubChips.h"
#include "ui/HubDockSource.h"
#include "ui/HubOverlayMenu.h"
#include "ui/HubPageHeader.h"
#include "state/HubScreenRegistry.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/HubCollapsingHeader.h"
#include "samples/lists/HubFilterBand.h"
#include "ui/HubSearchField.h"
#include "samples/screen/SamplesScreenSlots.h"
#include "ui/HubHeldPress.h"
#include "ui/KimbetTheme.h"

namespace samplespage {

// The open head: the page head with 24 points each side over the pack band,
// which starts at the head's top and reaches 48 points below it (cut off by
// the folding head's frame).
class HeadBox final : public QWidget
{
public:
    explicit HeadBox(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(24, 0, 24, 0);
        m_column->setSpacing(0);
    }

    void setHeader(QWidget *header)
    {
        if (m_header) {
            m_column->removeWidget(m_header);
            m_header->hide();
            m_header->deleteLater();
        }
        m_header = header;
        m_column->addWidget(header);
        // A layout shows a new child only on the next turn of the loop.
        header->show();
    }

    QWidget *band() const { return m_band; }
    void setBand(QWidget *band)
    {
        if (m_band) {
            m_band->hide();
            m_band->deleteLater();
        }
        m_band = band;
        if (m_band) {
            m_band->setParent(this);
            m_band->lower();
            placeBand();
            m_band->show();
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        placeBand();
    }

private:
    void placeBand()
    {
        if (m_band)
            m_band->setGeometry(0, 0, width(), height() + 48);
    }

    QVBoxLayout *m_column;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_band;
};

// The content area: lays its parts out by hand and reports its width.
class ContentArea final : public QWidget
{
public:
    ContentArea(SamplesScreen *page, QWidget *parent)
        : QWidget(parent)
        , m_page(page)
    {
        setContentsMargins(24, 0, 24, 24);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (event->size().width() != event->oldSize().width())
            m_page->state()->noteContentWidth(contentsRect().width());
        m_page->layoutContent();
    }

private:
    SamplesScreen *m_page;
};

class RightColumn final : public QWidget
{
public:
    RightColumn(SamplesScreen *page, QWidget *parent)
        : QWidget(parent)
        , m_page(page)
    {
        setObjectName(QStringLiteral("right-column"));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_page->layoutRightColumn();
    }

private:
    SamplesScreen *m_page;
};

} // namespace samplespage

using namespace samplespage;

namespace {

void dropWidget(QWidget *&widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

} // namespace

QScrollArea *SamplesScreen::verticalScroll(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    // A click in a scrolling body leaves the keys with the page: space and
    // the arrows play and step through the list, as everywhere on it.
    area->setFocusPolicy(Qt::NoFocus);
    // A slim indicator over the dark page instead of the desktop's bright
    // scroll bar.
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); min-height: 24px;"
        " border-radius: 3px; margin: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    return area;
}

namespace {

QString cellsKey(const QList<HubSpecCell> &cells)
{
    QString key;
    for (const HubSpecCell &cell : cells)
        key += cell.label + QChar(0x1f) + cell.value + QChar(0x1e);
    return key;
}

} // namespace

SamplesScreen::SamplesScreen(HubViewModel *viewModel, SamplePreviewPlayer *player, QWidget *parent)
    : QWidget(parent)
    , m_state(new SamplesScreenState(viewModel, player, this))
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("samples-screen"));
    HubMenuSpace::declare(this);
    setFocusPolicy(Qt::StrongFocus);
    HubHeaderCollapse *collapse = m_state->collapse();

    // Content, under the head.
    m_content = new ContentArea(this, nullptr);
    m_follower = new HubCollapseFollower(collapse, HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact,
                                         m_content, this);
    m_right = new RightColumn(this, m_content);
    m_searchRow = new QWidget(m_right);
    m_searchRow->setObjectName(QStringLiteral("search-bar"));
    auto *bar = new QHBoxLayout(m_searchRow);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_search = new HubSearchField(m_state->query(), m_state->searchPlaceholder(), 40.0, m_searchRow);
    m_search->setMaximumWidth(420);
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->addWidget(m_search, 1, Qt::AlignLeft);
    connect(m_search, &HubSearchField::textEdited, m_state, &SamplesScreenState::setQuery);
    connect(m_search, &HubSearchField::focusedChanged, m_state, &SamplesScreenState::setSearchFocused);
    connect(m_state, &SamplesScreenState::queryChanged, this, [this] {
        if (m_search->text() != m_state->query())
            m_search->setText(m_state->query());
    });

    m_bottomStrip = new QWidget(this);
    m_bottomStrip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bottomStrip->setAutoFillBackground(true);
    QPalette strip = m_bottomStrip->palette();
    strip.setColor(QPalette::Window, KimbetTheme::bgBase());
    m_bottomStrip->setPalette(strip);

    // Head.
    m_headBox = new HeadBox;
    m_head = new HubCollapsingHeader(collapse, m_state->headSection(), m_state->displayWord(), m_state->shownText(),
                                     HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact, false, m_headBox, this);
    connect(collapse, &HubHeaderCollapse::fractionChanged, this, &SamplesScreen::layoutPage);
    connect(collapse, &HubHeaderCollapse::tallChanged, this, &SamplesScreen::layoutPage);

    // Overlays: the panel layer lies above the menu layer.
    m_menuLayer = new HubMenuLayer([this] { m_state->setMenu(std::nullopt); }, this);
    m_menuLayer->setObjectName(QStringLiteral("menu-layer"));
    m_panelLayer = new HubMenuLayer([this] { m_state->setFilterPanel(std::nullopt); }, this);
    m_panelLayer->setObjectName(QStringLiteral("panel-layer"));
    connect(m_state, &SamplesScreenState::menuChanged, this, &SamplesScreen::syncMenu);
    connect(m_state, &SamplesScreenState::filterPanelChanged, this, &SamplesScreen::syncPanel);
    connect(m_state, &SamplesScreenState::wordAnchorChanged, this, [this] {
        if (!m_menuPanel || m_menuPanel->request().id != QLatin1String("browse-vocabulary"))
            return;
        m_menuPanel->setAnchor(m_state->wordAnchor());
        placeMenu();
    });

    // Change reactions; none runs for the initial value.
    connect(m_state, &SamplesScreenState::queryChanged, m_state, &SamplesScreenState::queryReaction);
    if (viewModel)
        connect(viewModel, &HubViewModel::selectedSamplePackIDChanged, m_state,
                &SamplesScreenState::selectedPackReaction);
    connect(&HubPackDirectory::shared(), &HubPackDirectory::packsChanged, m_state,
            &SamplesScreenState::packsMaybeChanged);
    connect(qApp, &QGuiApplication::applicationStateChanged, m_state, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_state->activated();
    });

    // Anything the page shows may read differently after these.
    const auto redraw = [this] { scheduleSync(); };
    for (auto signal : {&SamplesScreenState::derivedChanged, &SamplesScreenState::categorySelectionChanged,
                        &SamplesScreenState::queryChanged, &SamplesScreenState::typeFilterChanged,
                        &SamplesScreenState::tabStateChanged, &SamplesScreenState::browseKindStateChanged,
                        &SamplesScreenState::formatFilterChanged, &SamplesScreenState::sourceChanged,
                        &SamplesScreenState::bpmFilterChanged, &SamplesScreenState::keyRootsChanged,
                        &SamplesScreenState::keyModeChanged, &SamplesScreenState::filterPanelChanged,
                        &SamplesScreenState::tagFilterChanged, &SamplesScreenState::sortChanged,
                        &SamplesScreenState::sortAscendingChanged, &SamplesScreenState::contentWidthChanged})
        connect(m_state, signal, this, redraw);
    if (viewModel) {
        for (auto signal : {&HubViewModel::selectedSamplePackIDChanged, &HubViewModel::productsChanged,
                            &HubViewModel::samplePackDownloadStatesChanged,
                            &HubViewModel::completedSamplePackDownloadsChanged, &HubViewModel::downloadsChanged,
                            &HubViewModel::packDirectoryFetchInFlightChanged})
            connect(viewModel, signal, this, redraw);
    }
    connect(&HubPackDirectory::shared(), &HubPackDirectory::stateChanged, this, redraw);
    connect(&HubPackDirectory::shared(), &HubPackDirectory::packsChanged, this, redraw);
    connect(&HubPackSamples::shared(), &HubPackSamples::statesByPackChanged, this, redraw);
    connect(&HubPackContents::shared(), &HubPackContents::materialisedChanged, this, redraw);
    connect(&HubFavourites::shared(), &HubFavourites::entriesChanged, this, redraw);

    sync();
}

SamplesScreen::~SamplesScreen() = default;

void SamplesScreen::registerSection()
{
    HubScreenRegistry::setFactory(HubViewModel::SidebarSection::samples, [](HubViewModel &vm, QWidget *parent) {
        SamplePreviewPlayer *player = nullptr;
        // The window's one player, published by the shell that frames us.
        for (QWidget *w = parent; w && !player; w = w->parentWidget())
            player = qobject_cast<SamplePreviewPlayer *>(w->property(SamplePreviewPlayer::windowPropertyName).value<QObject *>());
        return static_cast<QWidget *>(new SamplesScreen(&vm, player, parent));
    });
}

// ---- measuring ----

std::optional<QPointF> SamplesScreen::clickInPage() const
{
    const QWidget *top = window();
    if (!top || !top->isVisible())
        return std::nullopt;
    return m_state->clickInPage(QPointF(top->mapFromGlobal(QCursor::pos())));
}

void SamplesScreen::notePage()
{
    const QWidget *top = window();
    const QPoint origin = top && top != this ? mapTo(top, QPoint(0, 0)) : QPoint(0, 0);
    m_state->notePage(QSizeF(size()), QPointF(origin));
}

QWidget *SamplesScreen::contentArea() const
{
    return m_content;
}

int SamplesScreen::contentTop() const
{
    return m_follower->y() + m_content->y();
}

QWidget *SamplesScreen::packBand() const
{
    return m_headBox->band();
}

QWidget *SamplesScreen::menuLayer() const
{
    return m_menuLayer;
}

QWidget *SamplesScreen::panelLayer() const
{
    return m_panelLayer;
}

// ---- events ----

void SamplesScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every showing, not only the first: the stores leave loaded packs alone.
    m_state->appear();
    setFocus(Qt::OtherFocusReason);
    m_state->setTableFocused(true);
    notePage();
    syncNow();
}

void SamplesScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    notePage();
    layoutPage();
}

void SamplesScreen::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    notePage();
}

void SamplesScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgBase());
}

void SamplesScreen::keyPressEvent(QKeyEvent *event)
{
    if (m_state->handle(event->key()) == SamplesScreenState::KeyAnswer::handled) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SamplesScreen::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    m_state->setTableFocused(true);
}

void SamplesScreen::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_state->setTableFocused(false);
}

bool SamplesScreen::focusNextPrevChild(bool next)
{
    // A part of the page that held the focus is going away (a tab's body,
    // rows rebuilt for another pack). Qt would hand the focus to the next
    // control in the chain, which can be the button that downloads the pack
    // just opened; it comes back to the page instead, whose keys play and
    // pause.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != this && isAncestorOf(focus) && !focus->isVisible()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// ---- rebuilding ----

void SamplesScreen::scheduleSync()
{
    m_syncTurn.request(this, [this] { sync(); });
}

void SamplesScreen::syncNow()
{
    sync();
}

void SamplesScreen::sync()
{
    m_syncTurn.cancel();
    ++m_syncs;
    syncHead();
    syncBand();
    syncActionRow();
    syncColumns();
    syncSearchBar();
    syncBody();
    layoutPage();
    layoutContent();
    layoutRightColumn();
}

void SamplesScreen::syncHead()
{
    HubPageHeader::Content head;
    head.section = m_state->headSection();
    head.status = m_state->headStatus();
    head.statusColor = m_state->headStatusColor();
    head.crumbs = m_state->headCrumbs();
    head.showsSection = false;
    head.word = m_state->displayWord();
    head.wordFills = m_state->selectedPack().has_value();
    head.wordChevron = m_state->showsVocabularyButton();
    head.facts = m_state->headFacts();
    const QString shown = m_state->shownText();
    m_head->setWords(head.section, head.word, shown);

    const QString key = head.section + QChar(0x1d) + *head.status + QChar(0x1d) + head.statusColor.name()
        + QChar(0x1d) + head.crumbs.value_or(QStringLiteral("\u0000")) + QChar(0x1d) + head.word
        + QChar(0x1d) + QString::number(int(head.wordFills)) + QString::number(int(head.wordChevron))
        + QChar(0x1d) + cellsKey(head.facts);
    if (m_pageHeader && key == m_headKey)
        return;
    m_headKey = key;
    QPointer<SamplesScreenState> state(m_state);
    if (head.wordChevron)
        head.onWordTap = [state] {
            if (state)
                state->openVocabulary();
        };
    head.onWordFrame = [state](const QRectF &frame) {
        if (state)
            state->setWordAnchor(frame);
    };
    m_pageHeader = new HubPageHeader(head, m_headBox);
    m_headBox->setHeader(m_pageHeader);
}

void SamplesScreen::syncBand()
{
    const auto pack = m_state->selectedPack();
    QList<QUrl> urls;
    if (pack) {
        if (pack->index.bannerURL)
            urls << *pack->index.bannerURL;
        if (pack->item)
            urls << pack->item->product.cardImageCandidates();
    }
    QString key;
    for (const QUrl &url : std::as_const(urls))
        key += url.toString() + QLatin1Char('\n');
    if (key == m_bandKey)
        return;
    m_bandKey = key;
    m_headBox->setBand(urls.isEmpty() ? nullptr : buildPackBand(*pack, m_headBox));
}

void SamplesScreen::syncActionRow()
{
    const auto pack = m_state->selectedPack();
    const QString key = pack ? pack->id() : QString();
    if (key == m_actionKey && (m_actionRow != nullptr) == pack.has_value())
        return;
    m_actionKey = key;
    dropWidget(m_actionRow);
    if (pack) {
        m_actionRow = buildPackAction(*pack, m_content);
        m_actionRow->show();
    }
}

void SamplesScreen::syncColumns()
{
    const bool narrow = SamplesScreenState::isNarrow(m_state->contentWidth());
    const auto pack = m_state->selectedPack();
    const QString key = QString::number(int(narrow)) + QLatin1Char('|') + (pack ? pack->id() : QString())
        + QLatin1Char('|') + rawValue(m_state->tabState());
    const bool structural = key != m_columnsKey;
    m_columnsKey = key;
    if (structural) {
        dropWidget(m_tabRow);
        dropWidget(m_leftColumn);
        m_browseMenu = nullptr;
        m_railCard = nullptr;
        m_railScroll = nullptr;
        if (narrow) {
            m_tabRow = makeTabRow(m_state, m_content);
            m_tabRow->show();
        } else {
            m_leftColumn = new QWidget(m_content);
            m_leftColumn->setObjectName(QStringLiteral("left-column"));
            auto *column = new QVBoxLayout(m_leftColumn);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(16);
            m_browseMenu = makeBrowseMenu(m_state, m_leftColumn);
            m_browseMenu->setFixedSize(272, 120);
            column->addWidget(m_browseMenu);
            if (pack) {
                m_railCard = buildRailCard(m_leftColumn);
                column->addWidget(m_railCard, 1);
            } else {
                column->addStretch(1);
            }
            m_leftColumn->show();
        }
    } else if (m_railScroll && refreshRail(m_railScroll->widget())) {
        // Same lines, chips and rows: the readings were set in place.
    } else if (m_railScroll && HubHeldPress::isHeld()) {
        // A row may be under the held button: a new set of lines waits for
        // the release, so the press ends on the row it began on.
        HubHeldPress::whenReleased(this, [this] { scheduleSync(); });
    } else if (m_railScroll) {
        // Another set of lines: built again, at the same scroll.
        const int scrolled = m_railScroll->verticalScrollBar()->value();
        QWidget *old = m_railScroll->takeWidget();
        if (old)
            old->deleteLater();
        m_railScroll->setWidget(buildRail(m_railScroll));
        m_railScroll->widget()->setAutoFillBackground(false);
        // The new rail gets its height on the next layout pass.
        QScrollBar *bar = m_railScroll->verticalScrollBar();
        bar->setValue(scrolled);
        QTimer::singleShot(0, bar, [bar, scrolled] { bar->setValue(scrolled); });
    }
    // The collapsed rail follows every reading of the narrow page with a pack,
    // but not under an open pull-down: it is rebuilt once that closes.
    if (m_collapsedRail && !structural) {
        if (HubHeldPress::isHeld()) {
            HubHeldPress::whenReleased(this, [this] { scheduleSync(); });
            return;
        }
        for (HubDropdown *dropdown : m_collapsedRail->findChildren<HubDropdown *>())
            if (dropdown->menu()->isVisible()) {
                connect(dropdown->menu(), &QMenu::aboutToHide, this, &SamplesScreen::scheduleSync,
                        Qt::UniqueConnection);
                return;
            }
    }
    dropWidget(m_collapsedRail);
    if (narrow && pack) {
        m_collapsedRail = buildCollapsedRail(m_content);
        m_collapsedRail->show();
    }
}

void SamplesScreen::syncSearchBar()
{
    const QString placeholder = m_state->searchPlaceholder();
    if (m_search->placeholder() != placeholder)
        m_search->lineEdit()->setPlaceholderText(placeholder);
    if (m_search->text() != m_state->query())
        m_search->setText(m_state->query());
    const bool controls = m_state->showsTableControls();
    const bool band = m_state->showsFilterBand();
    const QString key = QString::number(int(controls)) + QString::number(int(band));
    if (key == m_barKey)
        return;
    m_barKey = key;
    auto *bar = static_cast<QHBoxLayout *>(m_searchRow->layout());
    // Everything after the field goes; the field itself stays (and keeps
    // its focus and caret).
    while (bar->count() > 1) {
        QLayoutItem *item = bar->takeAt(1);
        delete item;
    }
    dropWidget(m_filterBand);
    dropWidget(m_sortButton);
    bar->setStretch(0, controls ? 0 : 1);
    if (!controls)
        return;
    if (band) {
        bar->addSpacing(16);
        m_filterBand = makeFilterBand(m_state, m_searchRow);
        bar->addWidget(m_filterBand, 0, Qt::AlignVCenter);
        m_filterBand->show();
    }
    bar->addStretch(1);
    m_sortButton = makeSortButton(m_state, m_searchRow);
    bar->addWidget(m_sortButton, 0, Qt::AlignVCenter);
    m_sortButton->show();
}

void SamplesScreen::syncBody()
{
    QString key;
    if (m_state->showsTableControls())
        key = QStringLiteral("table");
    else if (m_state->tabState() == HubSamplesTab::packs)
        key = QStringLiteral("packs");
    else
        key = QStringLiteral("browse");
    if (m_tabBody && key == m_bodyKey)
        return;
    m_bodyKey = key;
    dropWidget(m_tabBody);
    HubHeaderCollapse *collapse = m_state->collapse();
    if (key == QStringLiteral("table")) {
        m_tabBody = makeSampleTable(m_state, m_right);
    } else {
        QScrollArea *area = verticalScroll(m_right);
        area->setObjectName(key == QStringLiteral("packs") ? QStringLiteral("packs-scroll")
                                                           : QStringLiteral("browse-scroll"));
        auto *column = new QWidget;
        column->setAutoFillBackground(false);
        auto *stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        if (key == QStringLiteral("browse")) {
            stack->addWidget(makeVellorBandSlot(m_state, column));
            stack->addWidget(makeBrowseView(m_state, column), 1);
        } else {
            stack->addWidget(makePackBrowser(m_state, column), 1);
        }
        stack->addWidget(new HubScrollSlackSpacer(collapse, HubHeaderCollapse::gapTall,
                                                  HubHeaderCollapse::gapCompact, column));
        area->setWidget(column);
        column->setAutoFillBackground(false);
        new HubScrollSlack(collapse, HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact, area, area);
        m_tabBody = area;
    }
    m_tabBody->show();
}

// ---- layout ----

void SamplesScreen::layoutPage()
{
    const int w = width();
    const int h = height();
    const int top = int(HubHeaderCollapse::compactHeight + HubHeaderCollapse::gapCompact);
    m_follower->setGeometry(0, top, w, std::max(0, h - top));
    m_bottomStrip->setGeometry(0, h - 24, w, 24);
    m_head->setGeometry(0, 0, w, m_head->height());
    m_bottomStrip->raise();
    m_head->raise();
    if (m_menuLayer->isVisible()) {
        m_menuLayer->setGeometry(rect());
        m_menuLayer->raise();
    }
    if (m_panelLayer->isVisible()) {
        m_panelLayer->setGeometry(rect());
        placePanel();
        m_panelLayer->raise();
    }
}

void SamplesScreen::wheelEvent(QWheelEvent *event)
{
    // A wheel over the head or the rows above the list moves a page that
    // scrolls as one, as it would over the list.
    HubSampleListView *list = m_tabBody ? m_tabBody->findChild<HubSampleListView *>() : nullptr;
    if (!list || !m_state->collapse()->pageScroll() || event->angleDelta().y() == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    list->scrollPageBy(list->wheelPixels(event));
    event->accept();
}

void SamplesScreen::layoutContent()
{
    const QRect area = m_content->contentsRect();
    int y = area.top();
    const int x = area.left();
    const int w = area.width();
    const int bottom = area.bottom() + 1;
    if (m_actionRow) {
        const int h = m_actionRow->sizeHint().height();
        m_actionRow->setGeometry(x, y, w, h);
        y += h + 16;
    }
    const bool narrow = SamplesScreenState::isNarrow(m_state->contentWidth());
    // One column over a sample list: the page scrolls as one, so the rows
    // above the list can lift away and the list keeps the page's height.
    const bool pageScroll = narrow && m_state->showsTableControls();
    if (narrow) {
        if (m_tabRow) {
            const int h = std::max(24, m_tabRow->sizeHint().height());
            m_tabRow->setGeometry(x, y, w, h);
            y += h + 16;
        }
        if (m_collapsedRail) {
            const int h = m_collapsedRail->sizeHint().height();
            m_collapsedRail->setGeometry(x, y, w, h);
            y += h + 16;
        }
        // The content is as much taller as the rows above the list (set
        // here, the follower resizes the content and this runs once more):
        // its bottom is read again after.
        m_state->collapse()->setPageScroll(pageScroll, y - area.top());
        const int end = m_content->contentsRect().bottom() + 1;
        m_right->setGeometry(x, y, w, std::max(0, end - y));
    } else {
        bool railCut = false;
        if (m_leftColumn) {
            const bool pack = m_railCard != nullptr;
            const int h = pack ? std::max(0, bottom - y) : m_leftColumn->sizeHint().height();
            m_leftColumn->setGeometry(x, y, 272, h);
            railCut = railCutWithHeadOpen();
        }
        // A rail its card cuts while the head is open (a short window, the
        // player dock up): the page scrolls as one, so the wheel folds the
        // head and the rail gains its room, over the rail as over the list.
        m_state->collapse()->setPageScroll(railCut, 0);
        const int left = x + 272 + 24;
        m_right->setGeometry(left, y, std::max(0, x + w - left), std::max(0, bottom - y));
    }
}

bool SamplesScreen::railCutWithHeadOpen() const
{
    if (!m_leftColumn || !m_railCard || !m_railScroll || !m_railScroll->widget())
        return false;
    m_leftColumn->layout()->activate();
    QWidget *rail = m_railScroll->widget();
    // The rail's own rows, without the rest room its end spacer adds while
    // the head is open.
    int rows = rail->sizeHint().height();
    if (const auto *spacer = rail->findChild<HubScrollSlackSpacer *>(QString(), Qt::FindDirectChildrenOnly))
        rows -= spacer->maximumHeight();
    const double shown = m_railCard->height()
        - m_state->collapse()->slackAtRest(HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact);
    return rows > shown;
}

void SamplesScreen::layoutRightColumn()
{
    const int w = m_right->width();
    const int h = m_right->height();
    // Nothing in the bar overlaps: the sort button keeps its width, the
    // field at least the width that shows its placeholder whole, and the
    // band what is left between them, 16 points from each (its last chips
    // give way). The field then grows up to 420 points into the rest.
    const int gap = 16;
    const int sort = m_sortButton ? m_sortButton->sizeHint().width() : 0;
    const int least = std::min({w, 420, m_search->placeholderWidth()});
    int reserved = sort;
    if (auto *band = qobject_cast<HubFilterBand *>(m_filterBand)) {
        const int used = band->fitWithin(w - least - sort - 2 * gap);
        if (used > 0)
            reserved += gap + used + gap;
    }
    m_search->setFixedWidth(std::clamp(w - reserved, least, 420));
    m_searchRow->setGeometry(0, 0, w, 40);
    const int below = m_state->showsTableControls() ? 0 : 28;
    if (m_tabBody)
        m_tabBody->setGeometry(0, 40 + below, w, std::max(0, h - 40 - below));
}
