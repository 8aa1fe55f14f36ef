#pragma once

#include <functional>

#include <QList>
#include <QSet>
#include <QString>

#include "samples/lists/HubFilterPanels.h"
#include "samples/lists/SamplesScreenState.h"

class QScrollArea;
class QVBoxLayout;

// The category filter panel: a scrolling list of categories with their
// counts, any number chosen. Names show upper-cased and are reported as
// given; a chosen name no line has stays chosen.
class HubCategoryPanel final : public HubFilterPanelShell
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubCategoryPanel)

public:
    // One line: a category of the rows and how many rows have it.
    using Row = HubCategoryRow;
    using OnChoose = std::function<void(const QSet<QString> &)>;

    HubCategoryPanel(const QList<Row> &rows, const QSet<QString> &chosen, OnChoose onChoose,
                     std::function<void()> onClose, QWidget *parent = nullptr);

    void setRows(const QList<Row> &rows);
    void setChosen(const QSet<QString> &chosen);

    const QList<Row> &rows() const { return m_rows; }
    QList<HubFilterPanelToggle *> lines() const { return m_lines; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void rebuild();
    void refresh();

    QList<Row> m_rows;
    QSet<QString> m_chosen;
    OnChoose m_onChoose;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_column;
    QList<HubFilterPanelToggle *> m_lines;
};
