#pragma once

#include <QAbstractListModel>
#include <QList>

#include "core/SampleRow.h"
#include "samples/lists/SamplesScreenState.h"

// The sample table's rows as one list model: it holds the screen's filtered
// and sorted pick itself (positions into the stored rows, no copy of any
// row) and answers each row by position, reading it where it is stored. One column; the view paints every row through one
// delegate that reads the row straight from here.
class HubSampleTableModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleTableModel)

public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit HubSampleTableModel(QObject *parent = nullptr);

    // Takes a new pick; nothing happens when it is the same shared pick.
    void setRows(const HubPickedRows &rows);
    const HubPickedRows &rows() const { return m_rows; }
    const SampleRow &rowAt(int position) const { return m_rows.at(position); }

    // Whether a pack page is shown: rows then show their own index.
    void setPackPage(bool packPage);
    bool isPackPage() const { return m_packPage; }
    qint64 numberAt(int position) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    HubPickedRows m_rows;
    bool m_packPage = false;
};
