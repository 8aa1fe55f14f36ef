/*
 * Places a row of label/value fact cells on a fixed horizontal step and paints each cell.
 * HubSpecRow turns its cells into HubSpecCellView widgets, skipping blank values, and hands them
 * to HubSpecRowLayout. The layout gives every cell but the last one step, and gives the last the
 * rest of the width. When cells do not fit their slots, advances() takes the shortfall from cells
 * with spare room or, failing that, shares the width in proportion to need.
 */
#include "ui/HubFactRow.h"

#include <QPainter>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

// ---- HubSpecRowLayout ----

HubSpecRowLayout::HubSpecRowLayout(double step, double gutter, QWidget *parent)
    : QLayout(parent)
    , m_step(step)
    , m_gutter(gutter)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

HubSpecRowLayout::~HubSpecRowLayout()
{
    // Deleting a layout item does not delete its widget; the cell views belong to the row widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void HubSpecRowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *HubSpecRowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *HubSpecRowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<double> HubSpecRowLayout::naturalWidths() const
{
    QList<double> widths;
    for (QLayoutItem *item : m_items)
        widths.append(item->sizeHint().width());
    return widths;
}

QList<double> HubSpecRowLayout::advances(const QList<double> &naturalWidths, double step, double gutter, double measure)
{
    // need is a cell's natural width plus the gutter (none after the last). slot is one step, or
    // for the last cell what the measure leaves after the others, never negative.
    const qsizetype n = naturalWidths.size();
    if (n < 1)
        return {};
    QList<double> need(n);
    QList<double> slot(n);
    for (qsizetype i = 0; i < n; ++i) {
        const bool last = i == n - 1;
        need[i] = naturalWidths.at(i) + (last ? 0.0 : gutter);
        slot[i] = last ? std::max(measure - step * double(n - 1), 0.0) : step;
    }
    double slack = 0.0;
    double deficit = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        if (slot.at(i) >= need.at(i))
            slack += slot.at(i) - need.at(i);
        else
            deficit += need.at(i) - slot.at(i);
    }
    if (deficit <= 0.0)
        return slot;
    // Cells with spare room give up the same share of it and short cells get exactly their need,
    // so the sum stays the slots' sum. Example: step 100, gutter 20, measure 300 and widths 120,
    // 50, 60 give need 140, 70, 60, slack 70, deficit 40, and advances 140, 82.9, 77.1.
    if (deficit <= slack) {
        const double r = deficit / slack;
        QList<double> out(n);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = need.at(i) < slot.at(i) ? slot.at(i) - r * (slot.at(i) - need.at(i)) : need.at(i);
        return out;
    }
    // Without enough spare room, each cell gets the measure in proportion to its need.
    double total = 0.0;
    for (double v : need)
        total += v;
    if (total <= 0.0)
        return slot;
    QList<double> out(n);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = measure * need.at(i) / total;
    return out;
}

double HubSpecRowLayout::measure(std::optional<double> proposedWidth) const
{
    if (proposedWidth && std::isfinite(*proposedWidth))
        return *proposedWidth;
    if (m_items.isEmpty())
        return 0.0;
    // With no width proposed, the last cell sits at its natural width after n-1 steps.
    return m_step * double(std::max<qsizetype>(m_items.size() - 1, 0)) + m_items.last()->sizeHint().width();
}

QSize HubSpecRowLayout::sizeHint() const
{
    int height = 0;
    for (QLayoutItem *item : m_items)
        height = std::max(height, item->sizeHint().height());
    return kimbetpaint::ceilSize(measure(std::nullopt), height);
}

QSize HubSpecRowLayout::minimumSize() const
{
    return QSize(0, sizeHint().height());
}

void HubSpecRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<double> advance = advances(naturalWidths(), m_step, m_gutter, rect.width());
    double x = rect.left();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const bool last = i == m_items.size() - 1;
        // Cells other than the last are offered their advance less the gutter; the 1e-6 keeps a
        // value like 79.9999999 from flooring to 79.
        const double offered = std::max(advance.at(i) - (last ? 0.0 : m_gutter), 0.0);
        QLayoutItem *item = m_items.at(i);
        // Each cell keeps its own hinted height, aligned to the row's top.
        item->setGeometry(QRect(static_cast<int>(std::round(x)), rect.top(), static_cast<int>(std::floor(offered + 1e-6)),
                                item->sizeHint().height()));
        x += advance.at(i);
    }
}

// ---- HubSpecCellView ----

namespace {
constexpr double cellSpacing = 8.0;
}

HubSpecCellView::HubSpecCellView(const HubSpecCell &cell, QWidget *parent)
    : QWidget(parent)
    , m_cell(cell)
{
}

QFont HubSpecCellView::labelFont()
{
    return KimbetTheme::mono(9, 1.44);
}

QFont HubSpecCellView::valueFont()
{
    return KimbetTheme::mono(13, 0.26);
}

QSize HubSpecCellView::sizeHint() const
{
    const double width = std::max(kimbetpaint::lineWidth(m_cell.label, labelFont()),
                                  kimbetpaint::lineWidth(m_cell.value, valueFont()));
    return kimbetpaint::ceilSize(width,
                                 kimbetpaint::lineHeight(labelFont()) + cellSpacing + kimbetpaint::lineHeight(valueFont()));
}

QSize HubSpecCellView::minimumSizeHint() const
{
    // A zero minimum width lets the layout squeeze a cell below its text width.
    return QSize(0, sizeHint().height());
}

void HubSpecCellView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    kimbetpaint::drawLine(p, labelFont(), KimbetTheme::textMid(), m_cell.label, QPointF(0, 0), width());
    // The value sits one label line plus 8 points below the label.
    kimbetpaint::drawLine(p, valueFont(), KimbetTheme::textHi(), m_cell.value,
                          QPointF(0, kimbetpaint::lineHeight(labelFont()) + cellSpacing), width());
}

// ---- HubSpecRow ----

namespace {

// Blank means only tabs and Unicode space separators; a line break counts as
// content.
bool isBlankValue(const QString &value)
{
    for (const QChar c : value) {
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return false;
    }
    // An empty value counts as blank, so its cell is not drawn.
    return true;
}

} // namespace

HubSpecRow::HubSpecRow(const QList<HubSpecCell> &cells, double step, QWidget *parent)
    : QWidget(parent)
    , m_layout(new HubSpecRowLayout(step, gutter, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCells(cells);
}

QList<HubSpecCell> HubSpecRow::drawn() const
{
    QList<HubSpecCell> out;
    for (const HubSpecCell &cell : m_cells) {
        // Blank cells stay in m_cells but get no view.
        if (!isBlankValue(cell.value))
            out.append(cell);
    }
    return out;
}

void HubSpecRow::setCells(const QList<HubSpecCell> &cells)
{
    m_cells = cells;
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        // The old views are deleted with their items, so each call rebuilds the row from scratch.
        delete item->widget();
        delete item;
    }
    for (const HubSpecCell &cell : drawn()) {
        auto *view = new HubSpecCellView(cell, this);
        // The object name is the label, so two cells with the same label share a name.
        view->setObjectName(cell.id());
        m_layout->addWidget(view);
    }
    updateGeometry();
}

QList<HubSpecCellView *> HubSpecRow::cellViews() const
{
    QList<HubSpecCellView *> views;
    for (int i = 0; i < m_layout->count(); ++i) {
        // Only cell views are returned; items without a HubSpecCellView widget are skipped.
        if (auto *view = qobject_cast<HubSpecCellView *>(m_layout->itemAt(i)->widget()))
            views.append(view);
    }
    return views;
}
