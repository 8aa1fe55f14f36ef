#include "samples/lists/HubSampleTable.h"

#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/HubSampleAccessibility.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/HubSampleRowActions.h"
#include "samples/lists/HubSampleRowSlots.h"
#include "samples/lists/HubSampleTableHead.h"
#include "samples/lists/HubSampleTableModel.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"

HubSampleTable::HubSampleTable(SamplesScreenState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(new HubSampleTableModel(this))
    , m_head(new HubSampleTableHead(state, this))
    , m_body(new QStackedWidget(this))
    , m_statusPage(new QWidget(m_body))
    , m_status(new HubWord(QString(), KimbetTheme::mono(11, 0.8), KimbetTheme::textMid(), true, m_statusPage))
    , m_emptyPage(new QWidget(m_body))
    , m_emptyWord(new HubWord(QString(), KimbetTheme::mono(11, 0.8), KimbetTheme::textHi(), true, m_emptyPage))
    , m_emptyDetail(new HubWord(QString(), KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(), true, m_emptyPage))
    , m_clearAll(new HubLinkWord(QStringLiteral("CLEAR ALL"), m_emptyPage))
    , m_list(new HubSampleListView(state, m_model, m_body))
{
    HubSampleAccessibility::install();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(16);
    column->addWidget(m_head);
    column->addSpacing(16);
    column->addWidget(new HubHairline(1, this));
    column->addWidget(m_body, 1);

    auto *status = new QVBoxLayout(m_statusPage);
    status->setContentsMargins(0, 32, 0, 32);
    status->addWidget(m_status, 0, Qt::AlignHCenter);
    status->addStretch(1);

    auto *empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(0, 32, 0, 32);
    empty->setSpacing(10);
    empty->addWidget(m_emptyWord, 0, Qt::AlignLeft);
    empty->addWidget(m_emptyDetail, 0, Qt::AlignLeft);
    empty->addWidget(m_clearAll, 0, Qt::AlignLeft);
    empty->addStretch(1);

    m_body->addWidget(m_statusPage);
    m_body->addWidget(m_emptyPage);
    m_body->addWidget(m_list);

    m_list->viewport()->installEventFilter(this);

    connect(m_clearAll, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->clearFilters();
    });

    if (state) {
        // One refresh after a burst of changes: the state emits a signal per
        // field, and a filter chip may set several.
        const auto later = [this] { scheduleRefresh(); };
        connect(state, &SamplesScreenState::derivedChanged, this, later);
        connect(state, &SamplesScreenState::tableWidthChanged, this, later);
        connect(state, &SamplesScreenState::tabStateChanged, this, later);
        connect(state, &SamplesScreenState::sourceChanged, this, later);
        connect(state, &SamplesScreenState::queryChanged, this, later);
        connect(state, &SamplesScreenState::categorySelectionChanged, this, later);
        connect(state, &SamplesScreenState::typeFilterChanged, this, later);
        connect(state, &SamplesScreenState::formatFilterChanged, this, later);
        connect(state, &SamplesScreenState::bpmFilterChanged, this, later);
        connect(state, &SamplesScreenState::keyRootsChanged, this, later);
        connect(state, &SamplesScreenState::keyModeChanged, this, later);
        connect(state, &SamplesScreenState::tagFilterChanged, this, later);
        connect(state, &SamplesScreenState::sortChanged, this, later);
        connect(state, &SamplesScreenState::sortAscendingChanged, this, later);
        if (HubViewModel *vm = state->viewModel())
            connect(vm, &HubViewModel::selectedSamplePackIDChanged, this, later);
    }
    const auto later = [this] { scheduleRefresh(); };
    connect(&HubPackDirectory::shared(), &HubPackDirectory::stateChanged, this, later);
    connect(&HubPackDirectory::shared(), &HubPackDirectory::packsChanged, this, later);
    connect(&HubPackSamples::shared(), &HubPackSamples::statesByPackChanged, this, later);
    connect(&HubFavourites::shared(), &HubFavourites::entriesChanged, this, later);
    refresh();
}

// The slots may go before the table; their onMenu checks the table is still there.
HubSampleTable::~HubSampleTable() = default;

void HubSampleTable::setRowSlots(HubSampleRowSlots *rowSlots)
{
    if (m_slots && m_slots != rowSlots)
        m_slots->onMenu = nullptr;
    m_slots = rowSlots;
    for (const QMetaObject::Connection &connection : std::as_const(m_slotConnections))
        disconnect(connection);
    m_slotConnections.clear();
    // The row actions say which rows read differently (a favourite, a fetch
    // phase, the extracted files): only those rows are repainted.
    if (auto *actions = dynamic_cast<HubSampleRowActions *>(rowSlots)) {
        m_slotConnections << connect(actions, &HubSampleRowActions::rowChanged, m_list, &HubSampleListView::updateRow);
        m_slotConnections << connect(actions, &HubSampleRowActions::sampleChanged, m_list,
                                     &HubSampleListView::updateSample);
        m_slotConnections << connect(actions, &HubSampleRowActions::rowsChanged, m_list->viewport(),
                                     qOverload<>(&QWidget::update));
    }
    if (rowSlots) {
        QPointer<HubSampleTable> self(this);
        rowSlots->onMenu = [self](const HubMenuRequest &request) {
            if (self)
                self->onMenu(request);
        };
    }
    m_list->setRowSlots(rowSlots);
}

HubSampleRowSlots *HubSampleTable::rowSlots() const
{
    return m_slots;
}

HubSampleColumns HubSampleTable::tableColumn() const
{
    if (!m_state)
        return {};
    return HubSampleColumns(!m_state->selectedPack(), m_state->tableWidth());
}

HubSampleTableBody HubSampleTable::tableBody() const
{
    return m_state ? HubSampleTableLogic::tableBody(*m_state) : HubSampleTableBody::loading;
}

bool HubSampleTable::isEntitled(const QString &packID) const
{
    return m_state && HubSampleTableLogic::isEntitled(*m_state, packID);
}

void HubSampleTable::choose(SamplesSort sort)
{
    if (m_state)
        HubSampleTableLogic::choose(*m_state, sort);
}

QList<HubMenuItem> HubSampleTable::sortMenuItems() const
{
    return m_state ? HubSampleTableLogic::sortMenuItems(*m_state) : QList<HubMenuItem>();
}

QString HubSampleTable::emptyWord() const
{
    return m_state ? HubSampleTableLogic::emptyWord(*m_state) : QString();
}

std::optional<QString> HubSampleTable::emptyDetail() const
{
    return m_state ? HubSampleTableLogic::emptyDetail(*m_state) : std::nullopt;
}

void HubSampleTable::onMenu(const HubMenuRequest &request)
{
    if (m_state)
        HubSampleTableLogic::onMenu(*m_state, request, m_list->lastClickInPage());
}

QString HubSampleTable::shownWord() const
{
    if (m_body->currentWidget() == m_statusPage)
        return m_status->text();
    if (m_body->currentWidget() == m_emptyPage)
        return m_emptyWord->text();
    return {};
}

QString HubSampleTable::shownDetail() const
{
    return m_body->currentWidget() == m_emptyPage && !m_emptyDetail->isHidden() ? m_emptyDetail->text() : QString();
}

bool HubSampleTable::showsClearAll() const
{
    return m_body->currentWidget() == m_emptyPage && !m_clearAll->isHidden();
}

void HubSampleTable::scheduleRefresh()
{
    m_refreshTurn.request(this, [this] { refresh(); });
}

void HubSampleTable::refresh()
{
    m_refreshTurn.cancel();
    if (!m_state)
        return;
    const HubSampleColumns cols = tableColumn();
    m_head->setColumns(cols);
    m_list->setColumns(cols);
    const HubSampleTableBody body = tableBody();
    switch (body) {
    case HubSampleTableBody::loading:
    case HubSampleTableBody::noPacks:
    case HubSampleTableBody::unavailable:
        m_status->setText(HubSampleTableLogic::statusWord(body));
        m_body->setCurrentWidget(m_statusPage);
        m_model->setRows({});
        break;
    case HubSampleTableBody::empty: {
        m_emptyWord->setText(HubSampleTableLogic::emptyWord(*m_state));
        const std::optional<QString> detail = HubSampleTableLogic::emptyDetail(*m_state);
        m_emptyDetail->setText(detail.value_or(QString()));
        m_emptyDetail->setVisible(detail.has_value());
        m_clearAll->setVisible(m_state->hasFilter());
        m_body->setCurrentWidget(m_emptyPage);
        m_model->setRows({});
        break;
    }
    case HubSampleTableBody::list:
        m_model->setPackPage(m_state->selectedPack().has_value());
        m_model->setRows(m_state->rows());
        m_body->setCurrentWidget(m_list);
        break;
    }
    alignHead();
}

void HubSampleTable::alignHead()
{
    m_head->setRowWidth(m_body->currentWidget() == m_list ? m_list->viewport()->width() : 0);
}

bool HubSampleTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        alignHead();
    return QWidget::eventFilter(watched, event);
}

void HubSampleTable::noteWidth()
{
    if (m_state && width() > 0)
        m_state->noteTableWidth(width());
}

void HubSampleTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    noteWidth();
    // The column set may not change (the state keeps its width), but the
    // name column takes the new rest.
    refresh();
}

void HubSampleTable::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    noteWidth();
    refresh();
}
