#include "manage/HubManagePage.h"

#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "manage/HubManageRow.h"
#include "state/HubViewModel.h"
#include "state/views/HubSectionChips.h"
#include "ui/HubHeldPress.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"

HubManagePage::HubManagePage(const QString &name, HubViewModel &viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(&viewModel)
    , m_well(new HubPageWell(this))
{
    setObjectName(name);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_well);
    // Short pages keep their rows at the top of a tall window.
    m_well->column()->addStretch(1);
}

QWidget *HubManagePage::spacer(int height, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFixedHeight(height);
    return w;
}

void HubManagePage::addSectionTag(QVBoxLayout *column, const QString &title, int above, int below, QWidget *parent)
{
    column->addWidget(spacer(above, parent));
    column->addWidget(new HubSectionTag(title, std::nullopt, false, parent));
    column->addWidget(spacer(below, parent));
}

HubTableHead *HubManagePage::addTableHead(QVBoxLayout *column, const QList<HubTableColumn> &columns, QWidget *parent)
{
    auto *head = new HubTableHead(columns, parent);
    column->addWidget(head);
    column->addWidget(spacer(12, parent));
    column->addWidget(new HubHairline(1.0, parent));
    return head;
}

void HubManagePage::addTableRow(QVBoxLayout *column, QWidget *row, QWidget *parent)
{
    column->addWidget(row);
    column->addWidget(new HubHairline(0.75, parent));
}

void HubManagePage::scheduleRebuild()
{
    m_rebuildTurn.request(this, [this] { rebuildNow(); });
}

HubPageHeader *HubManagePage::makeHeader(HubPageHeader::Content head, QWidget *parent)
{
    m_facts = head.facts;
    head.showsSection = true;
    head.sectionChips = new HubSectionChips(m_viewModel);
    head.isRefreshing = m_viewModel->isLoading();
    head.onRefresh = [model = m_viewModel] {
        if (model)
            model->refresh(false); // not kept: the state object reports back
    };
    return new HubPageHeader(head, parent);
}

QVBoxLayout *HubManagePage::replaceBody(QVBoxLayout *slot)
{
    if (!slot)
        slot = m_well->column();
    if (m_body) {
        slot->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = new QWidget(m_well->content());
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    slot->insertWidget(0, m_body);
    return column;
}

bool HubManagePage::waitsForRelease()
{
    if (!m_body || !HubHeldPress::isHeld())
        return false;
    HubHeldPress::whenReleased(this, [this] { scheduleRebuild(); });
    return true;
}

QVBoxLayout *HubManagePage::newBody()
{
    if (waitsForRelease())
        return nullptr;
    m_scroll = m_well->verticalScrollBar() ? m_well->verticalScrollBar()->value() : 0;
    return replaceBody();
}

void HubManagePage::keepScroll()
{
    if (!m_well->verticalScrollBar())
        return;
    QTimer::singleShot(0, m_well, [well = QPointer<HubPageWell>(m_well), value = m_scroll] {
        if (well)
            well->verticalScrollBar()->setValue(value);
    });
}
