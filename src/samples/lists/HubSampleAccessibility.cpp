/*
 * Gives assistive tools a table view of the sample list. A factory, installed once, maps
 * HubSampleListView to a Table and HubSampleTableHead to a Row of column headers. The list's
 * children are the head, when one is found among its ancestors' children, and then one Row per
 * model row. Each row has six Cell children whose text is read from the list's row view at the
 * moment it is asked, so only interface ids are kept. Rows and cells are made and registered with
 * QAccessible on first ask and kept in id hashes. Any reset, insert, remove or layout change of
 * the model deletes every row interface, and with it that row's cells.
 */
#include "samples/lists/HubSampleAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include "core/SampleRow.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/HubSampleRowSlots.h"
#include "samples/lists/HubSampleRowView.h"
#include "samples/lists/HubSampleTableHead.h"
#include "samples/lists/HubSampleTableModel.h"

namespace {

// Cell order matches cellTitles(); cellCount is both the number of cells per row and the end of
// the loop in RowAccessible::text.
enum Cell { name, pack, length, key, bpm, fetch, cellCount };

class ListAccessible;

// One cell of a row: a fact read from the row at the time it is asked.
class CellAccessible final : public QAccessibleInterface
{
public:
    CellAccessible(QAccessibleInterface *row, int cell)
        : m_row(row)
        , m_cell(cell)
    {
    }

    // A cell is valid only while its row is, and a row's position can fall past the end of a
    // shrunken model.
    bool isValid() const override { return m_row && m_row->isValid(); }
    // No QObject backs a cell, so Qt cannot find it by object; only its row hands it out.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_row->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_row; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    // A cell reports its row's whole rectangle and state, not the area of its own column.
    QRect rect() const override { return m_row->rect(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override { return m_row->state(); }

private:
    QAccessibleInterface *m_row;
    int m_cell;
};

// One sample row, by its position in the list's model.
class RowAccessible final : public QAccessibleInterface
{
public:
    RowAccessible(ListAccessible *list, int position)
        : m_list(list)
        , m_position(position)
    {
    }
    // Deleting a row interface deletes its registered cells, so dropRows in the list clears both
    // levels.
    ~RowAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override
    {
        // Creates and registers a cell on first ask, then hands the same registered interface
        // back, keyed by column.
        if (index < 0 || index >= cellCount)
            return nullptr;
        if (!m_cells.contains(index))
            m_cells.insert(index, QAccessible::registerAccessibleInterface(
                                      new CellAccessible(const_cast<RowAccessible *>(this), index)));
        return QAccessible::accessibleInterface(m_cells.value(index));
    }
    int childCount() const override { return cellCount; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_cells.begin(); it != m_cells.end(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Row; }
    QAccessible::State state() const override;

    // The fact of one cell, read now.
    QString cellText(int cell) const;

private:
    ListAccessible *m_list;
    int m_position;
    // Mutable because the const child() fills it lazily.
    mutable QHash<int, QAccessible::Id> m_cells;
};

// The list: the head first, then the rows.
class ListAccessible final : public QAccessibleWidget
{
public:
    explicit ListAccessible(HubSampleListView *list)
        : QAccessibleWidget(list, QAccessible::Table, QStringLiteral("Samples"))
    {
        // Row interfaces are made on demand; any change of the rows drops them.
        auto drop = [this] { dropRows(); };
        QAbstractItemModel *model = list->tableModel();
        // Connected with the list as context, so the connections end with the list. Any structural
        // change drops every row interface, because positions shift; cell text is read live, so
        // data changes need no drop.
        QObject::connect(model, &QAbstractItemModel::modelReset, list, drop);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, list, drop);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, drop);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, list, drop);
    }
    ~ListAccessible() override { dropRows(); }

    HubSampleListView *list() const { return static_cast<HubSampleListView *>(widget()); }

    // The head over the list, when the table has one.
    HubSampleTableHead *head() const
    {
        // Searches upward from the list's parent and takes the first HubSampleTableHead child
        // found at any level.
        QWidget *w = list()->parentWidget();
        for (; w; w = w->parentWidget())
            if (auto *head = w->findChild<HubSampleTableHead *>())
                return head;
        return nullptr;
    }
    int headCount() const { return head() ? 1 : 0; }
    int rowCount() const { return list()->tableModel()->rowCount(); }

    int childCount() const override { return headCount() + rowCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The head's interface comes from Qt's lookup, which the factory answers with
        // HeadAccessible; it is not kept in m_rows.
        if (index < headCount())
            return QAccessible::queryAccessibleInterface(head());
        // With a head, child index 3 is model row 2.
        const int position = index - headCount();
        if (!m_rows.contains(position))
            m_rows.insert(position, QAccessible::registerAccessibleInterface(
                                        new RowAccessible(const_cast<ListAccessible *>(this), position)));
        return QAccessible::accessibleInterface(m_rows.value(position));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (head() && child == QAccessible::queryAccessibleInterface(head()))
            return 0;
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return headCount() + it.key();
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        // Only visible rows are hit-tested; when visibleRange reports a negative first row, the
        // position >= 0 test ends the loop at once.
        const auto [first, last] = list()->visibleRange();
        for (int position = first; position <= last && position >= 0; ++position)
            if (list()->rowRect(position).contains(at))
                return child(headCount() + position);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Samples");
        // The description counts rows, for example "1 sample" or "12 samples".
        if (t == QAccessible::Description)
            return rowCount() == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(rowCount());
        return QAccessibleWidget::text(t);
    }

    void dropRows() const
    {
        // The hash is copied and cleared before any interface is deleted, so it is already empty
        // during the deletions.
        const auto ids = m_rows;
        m_rows.clear();
        for (QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

private:
    mutable QHash<int, QAccessible::Id> m_rows;
};

// The head: one column header per title shown.
class HeaderAccessible final : public QAccessibleInterface
{
public:
    HeaderAccessible(QAccessibleInterface *head, int column)
        : m_head(head)
        , m_column(column)
    {
    }
    bool isValid() const override { return m_head && m_head->isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_head->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_head; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        // The head widget is read at each ask; a column index past the current number of shown
        // titles gives an empty name.
        auto *head = static_cast<HubSampleTableHead *>(m_head->object());
        const QStringList titles = head ? head->shownTitles() : QStringList();
        if (t != QAccessible::Name || m_column >= titles.size())
            return {};
        return titles.at(m_column);
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        auto *head = static_cast<HubSampleTableHead *>(m_head->object());
        // The frame is looked up by this header's own title and then mapped to screen coordinates.
        const QRect frame = head ? head->cellFrame(text(QAccessible::Name)) : QRect();
        return head ? QRect(head->mapToGlobal(frame.topLeft()), frame.size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override { return {}; }

private:
    QAccessibleInterface *m_head;
    int m_column;
};

class HeadAccessible final : public QAccessibleWidget
{
public:
    explicit HeadAccessible(HubSampleTableHead *head)
        : QAccessibleWidget(head, QAccessible::Row, QStringLiteral("Columns"))
    {
    }
    ~HeadAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_headers))
            QAccessible::deleteAccessibleInterface(id);
    }
    HubSampleTableHead *head() const { return static_cast<HubSampleTableHead *>(widget()); }

    // The number of headers follows shownTitles at each ask.
    int childCount() const override { return int(head()->shownTitles().size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (!m_headers.contains(index))
            m_headers.insert(index, QAccessible::registerAccessibleInterface(
                                        new HeaderAccessible(const_cast<HeadAccessible *>(this), index)));
        return QAccessible::accessibleInterface(m_headers.value(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_headers.begin(); it != m_headers.end(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface *parent() const override
    {
        // The head reads as the first child of the list under it.
        if (auto *list = head()->parentWidget() ? head()->parentWidget()->findChild<HubSampleListView *>() : nullptr)
            return QAccessible::queryAccessibleInterface(list);
        return QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Columns");
        return QAccessibleWidget::text(t);
    }

private:
    mutable QHash<int, QAccessible::Id> m_headers;
};

QString CellAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    if (t == QAccessible::Name)
        return static_cast<RowAccessible *>(m_row)->cellText(m_cell);
    if (t == QAccessible::Description)
        return HubSampleAccessibility::cellTitles().value(m_cell);
    return {};
}

bool RowAccessible::isValid() const
{
    // The position is checked against the live row count, so a row made before the rows shrank
    // reads invalid.
    return m_list && m_list->isValid() && m_position < m_list->rowCount();
}

QWindow *RowAccessible::window() const
{
    return m_list->window();
}

QAccessibleInterface *RowAccessible::parent() const
{
    return m_list;
}

QString RowAccessible::cellText(int cell) const
{
    if (!isValid())
        return {};
    HubSampleListView *list = m_list->list();
    // The row view is fetched afresh for each cell read.
    const HubSampleRowView view = list->rowView(m_position);
    const SampleRow &row = view.row();
    switch (cell) {
    case name:
        return row.title;
    case pack:
        return view.packText();
    case length:
        return row.lengthText();
    case key:
        return view.keyText();
    case bpm:
        return view.bpmText();
    case fetch:
        // The File cell is empty when the list has no row slots.
        return list->rowSlots() ? list->rowSlots()->statusText(row) : QString();
    default:
        return {};
    }
}

QString RowAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    if (t == QAccessible::Name)
        return cellText(name);
    if (t == QAccessible::Description) {
        QStringList facts;
        // Starts at pack, since the name is already the Name. Empty facts and a lone "-" are
        // skipped, so a row whose key reads "-" has no Key entry.
        for (int cell = pack; cell < cellCount; ++cell) {
            const QString fact = cellText(cell);
            if (!fact.isEmpty() && fact != QLatin1String("-"))
                facts << HubSampleAccessibility::cellTitles().at(cell) + QStringLiteral(" ") + fact;
        }
        return facts.join(QStringLiteral(", "));
    }
    return {};
}

QRect RowAccessible::rect() const
{
    if (!isValid())
        return {};
    HubSampleListView *list = m_list->list();
    const QRect inViewport = list->rowRect(m_position);
    // An empty row rectangle gives an empty rect rather than one mapped to the viewport's corner.
    if (inViewport.isEmpty())
        return {};
    return QRect(list->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

QAccessible::State RowAccessible::state() const
{
    QAccessible::State s;
    // Every row is selectable, even an invalid one.
    s.selectable = true;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    HubSampleListView *list = m_list->list();
    const auto [first, last] = list->visibleRange();
    // A row outside visibleRange, or any row when none is visible (first < 0), is both invisible
    // and offscreen.
    s.invisible = first < 0 || m_position < first || m_position > last;
    s.offscreen = s.invisible;
    // Selected means the row is the list's current row.
    s.selected = list->rowView(m_position).isCurrent();
    return s;
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Matched by class name, then cast. Any other class gets nullptr, leaving it to the other
    // factories and Qt's default.
    if (className == QLatin1String("HubSampleListView"))
        if (auto *list = qobject_cast<HubSampleListView *>(object))
            return new ListAccessible(list);
    if (className == QLatin1String("HubSampleTableHead"))
        if (auto *head = qobject_cast<HubSampleTableHead *>(object))
            return new HeadAccessible(head);
    return nullptr;
}

} // namespace

void HubSampleAccessibility::install()
{
    // The function-local static runs the install once, however often install() is called.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

const QStringList &HubSampleAccessibility::cellTitles()
{
    // Order follows the Cell enum; File is the title of the fetch cell.
    static const QStringList titles{QStringLiteral("Name"), QStringLiteral("Pack"), QStringLiteral("Length"),
                                    QStringLiteral("Key"),  QStringLiteral("BPM"),  QStringLiteral("File")};
    return titles;
}
