#pragma once

// The page head's row of facts: label/value cells (HubSpecCell) laid out
// by HubSpecRowLayout and drawn by HubSpecRow.

#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>

#include "ui/HubFactCell.h"


// Places a row of label/value cells: one every `step` points while they
// fit; otherwise cells with room give some of it to cells that need it, or,
// when even that is not enough, the whole width is shared in proportion to
// what each cell needs. `gutter` is the gap after every cell but the last.
class HubSpecRowLayout final : public QLayout
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSpecRowLayout)

public:
    HubSpecRowLayout(double step, double gutter, QWidget *parent = nullptr);
    ~HubSpecRowLayout() override;

    double step() const { return m_step; }
    double gutter() const { return m_gutter; }

    // The horizontal advance of each cell for a row `measure` points wide,
    // from the cells' natural widths.
    static QList<double> advances(const QList<double> &naturalWidths, double step, double gutter, double measure);

    // The row's width: the given width, or, without one, step x (n - 1) plus
    // the last cell's natural width.
    double measure(std::optional<double> proposedWidth) const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect &rect) override;

private:
    QList<double> naturalWidths() const;

    double m_step;
    double m_gutter;
    QList<QLayoutItem *> m_items;
};

// One cell: the label (9 points, textMid) over the value (13 points,
// textHi), 8 points apart, each on one line and cut with an ellipsis.
class HubSpecCellView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSpecCellView)

public:
    explicit HubSpecCellView(const HubSpecCell &cell, QWidget *parent = nullptr);

    const HubSpecCell &cell() const { return m_cell; }
    static QFont labelFont();
    static QFont valueFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HubSpecCell m_cell;
};

// A page head's facts side by side. Cells whose value is blank are left out,
// label included.
class HubSpecRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSpecRow)

public:
    static constexpr double gutter = 18.0;

    HubSpecRow(const QList<HubSpecCell> &cells, double step, QWidget *parent = nullptr);

    void setCells(const QList<HubSpecCell> &cells);
    QList<HubSpecCell> drawn() const;
    QList<HubSpecCellView *> cellViews() const;
    HubSpecRowLayout *rowLayout() const { return m_layout; }

private:
    QList<HubSpecCell> m_cells;
    HubSpecRowLayout *m_layout;
};
