#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "core/HubNextTurn.h"
#include "ui/HubMenuRequest.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/lists/HubSampleTableLogic.h"

class HubLinkWord;
class HubSampleListView;
class HubSampleRowSlots;
class HubSampleTableHead;
class HubSampleTableModel;
class HubWord;
class QStackedWidget;
class SamplesScreenState;

// The right-hand column of the samples page: the head row, a hairline and
// the body (a status word, the empty state, or the list of sample rows).
// The page makes it with its state and places it; the column set follows
// the width the page gives it.
class HubSampleTable final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleTable)

public:
    explicit HubSampleTable(SamplesScreenState *state, QWidget *parent = nullptr);
    ~HubSampleTable() override;

    // What fills the rows' three action slots and what a drag carries; null
    // leaves the slots empty. Not owned. The table sets its onMenu.
    void setRowSlots(HubSampleRowSlots *rowSlots);
    HubSampleRowSlots *rowSlots() const;

    // ---- the column ----
    // The column set for the state's noted table width.
    HubSampleColumns tableColumn() const;
    HubSampleTableBody tableBody() const;
    bool isEntitled(const QString &packID) const;

    // ---- head, sort, empty state ----
    void choose(SamplesSort sort);
    QList<HubMenuItem> sortMenuItems() const;
    QString emptyWord() const;
    std::optional<QString> emptyDetail() const;
    // A row's overflow menu request, re-anchored at the last click.
    void onMenu(const HubMenuRequest &request);

    // ---- parts ----
    HubSampleTableHead *head() const { return m_head; }
    HubSampleListView *listView() const { return m_list; }
    HubSampleTableModel *tableModel() const { return m_model; }
    // The status word or empty word shown, the detail and whether CLEAR ALL shows.
    QString shownWord() const;
    QString shownDetail() const;
    bool showsClearAll() const;

    // Re-reads the state: rows, column set, body.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void noteWidth();
    void scheduleRefresh();
    void alignHead();

    QPointer<SamplesScreenState> m_state;
    HubSampleTableModel *m_model;
    HubSampleTableHead *m_head;
    QStackedWidget *m_body;
    QWidget *m_statusPage;
    HubWord *m_status;
    QWidget *m_emptyPage;
    HubWord *m_emptyWord;
    HubWord *m_emptyDetail;
    HubLinkWord *m_clearAll;
    HubSampleListView *m_list;
    HubSampleRowSlots *m_slots = nullptr;
    QList<QMetaObject::Connection> m_slotConnections;
    HubNextTurn m_refreshTurn;
};
