#pragma once

#include <memory>
#include <optional>

#include <QAbstractItemDelegate>
#include <QHash>
#include <QListView>
#include <QPointer>

#include "ui/HubOverlayMenu.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/lists/HubSampleRowParts.h"
#include "samples/lists/HubSampleRowView.h"

class CancellationToken;
class HubSampleRowSlots;
class HubSampleTableModel;
class HubScrollObserver;
class HubScrollSlack;
class KimbetTween;
class SamplesScreenState;

// The table's body: one list view over the table model, every row painted
// by one delegate, no selection, per-pixel scrolling. It keeps the state of
// the rows on screen by row id (pointer box, menu anchor, waveform watch,
// appear task), so that state follows a sample through re-sorting and
// filtering and goes away when the row scrolls off.
class HubSampleListView final : public QListView, public HubMenuOpener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleListView)

public:
    HubSampleListView(SamplesScreenState *state, HubSampleTableModel *model, QWidget *parent = nullptr);
    ~HubSampleListView() override;

    // A press on a row's menu button opens its menu unless it is the open one.
    bool opensMenuAt(const QWidget *pressed, const QPoint &point) const override;

    void setColumns(const HubSampleColumns &cols);
    const HubSampleColumns &columns() const { return m_cols; }
    void setRowSlots(HubSampleRowSlots *rowSlots);
    HubSampleRowSlots *rowSlots() const { return m_slots; }
    HubSampleTableModel *tableModel() const { return m_model; }

    // The row view of a position, for painting and pointer events.
    HubSampleRowView rowView(int position) const;
    // The positions on screen, first to last (empty range when none).
    std::pair<int, int> visibleRange() const;
    QRect rowRect(int position) const;
    // Repaints the row of that id when it is on screen.
    void updateRow(const QString &id);
    // Repaints the rows on screen of one sample key (pack id lower-cased,
    // "/", entry path).
    void updateSample(const QString &sampleKey);
    // Entitlement per pack, read once per change of the catalogue.
    bool isEntitled(const QString &packID) const;
    void forgetEntitlement();

    // The last click in the samples page's coordinates (menus anchor there).
    std::optional<QPointF> lastClickInPage() const { return m_lastClickInPage; }
    QPointF pointInPage(const QPoint &viewportPoint) const;

    // Per-row state of the rows on screen.
    HubRowPointerBox *pointerBox(const QString &id) const { return m_pointers.value(id); }
    HubMenuAnchorBox *anchorBox(const QString &id);
    int rowStateCount() const;
    int appearTaskCount() const { return int(m_appear.size()); }
    // The extra room below the last row for the folding head.
    int slackRoom() const { return m_slack; }
    // A wheel's step over the page when the page scrolls as one: downward
    // (positive) it folds the head and lifts the rows above the list before
    // the list scrolls; upward the list returns to its top first.
    void scrollPageBy(double pixels);
    // The pixels one wheel event moves (down positive).
    double wheelPixels(const QWheelEvent *event) const;
    // Rows the delegate painted since the counter was last reset.
    int paintedRows() const { return m_painted; }
    void resetPaintedRows() { m_painted = 0; }
    // The services the appear tasks use (the clock is the state object's).
    void setAppearServices(const HubSampleRowView::AppearServices &services) { m_appearServices = services; }

    // Re-reads which rows are on screen: starts and cancels appear tasks,
    // binds and drops per-row state.
    void syncVisible();

    void paintRow(QPainter &painter, const QRect &rect, int position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void setHovered(const QString &id);
    void fade(QHash<QString, KimbetTween *> &fades, const QString &id, double target);
    double amount(const QHash<QString, KimbetTween *> &fades, const QString &id, bool on) const;
    void currentMaybeChanged();
    void binsMaybeChanged();
    void followSlack();
    int positionOf(const QString &id) const;
    void startDrag(int position);

    QPointer<SamplesScreenState> m_state;
    HubSampleTableModel *m_model;
    HubSampleRowSlots *m_slots = nullptr;
    HubSampleColumns m_cols;
    HubSampleRowView::AppearServices m_appearServices;

    QString m_hoveredId;
    QString m_currentId;
    QHash<QString, KimbetTween *> m_hoverFades;
    QHash<QString, KimbetTween *> m_currentFades;
    QHash<QString, HubRowPointerBox *> m_pointers;
    QHash<QString, HubMenuAnchorBox> m_anchors;
    QHash<QString, std::shared_ptr<CancellationToken>> m_appear;
    QHash<QString, std::optional<QList<float>>> m_binsSeen;
    mutable QHash<QString, bool> m_entitled;

    std::optional<QPoint> m_pressAt;
    int m_pressRow = -1;
    bool m_dragging = false;
    std::optional<QPointF> m_lastClickInPage;

    HubScrollObserver *m_observer = nullptr;
    HubScrollSlack *m_scrollSlack = nullptr;
    int m_slack = 0;
    int m_painted = 0;
};

// Paints each row of the list through the row view.
class HubSampleRowDelegate final : public QAbstractItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleRowDelegate)

public:
    explicit HubSampleRowDelegate(HubSampleListView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    HubSampleListView *m_view;
};
