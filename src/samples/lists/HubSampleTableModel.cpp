#include "samples/lists/HubSampleTableModel.h"

#include "samples/lists/HubSampleTableLogic.h"

HubSampleTableModel::HubSampleTableModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void HubSampleTableModel::setRows(const HubPickedRows &rows)
{
    if (m_rows.isSharedWith(rows))
        return;
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void HubSampleTableModel::setPackPage(bool packPage)
{
    if (m_packPage == packPage)
        return;
    m_packPage = packPage;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

qint64 HubSampleTableModel::numberAt(int position) const
{
    return HubSampleTableLogic::number(m_packPage, m_rows.at(position), position);
}

int HubSampleTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HubSampleTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const SampleRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.title;
    case IdRole: return row.id;
    default: return {};
    }
}
