#pragma once

#include <functional>

#include <QPointF>
#include <QRectF>

#include "core/SampleRow.h"

struct HubMenuRequest;
class QMimeData;
class QPainter;
class QPixmap;

// What fills a sample row's three action slots (status, heart, overflow) and
// what a drag out of a row carries. The table lays the slots out, hit-tests
// them and paints them through this; the row actions supply it. A table with
// none leaves the slots empty.
class HubSampleRowSlots
{
public:
    enum class Slot { status, heart, overflow };

    virtual ~HubSampleRowSlots() = default;

    // `hovered` is the pointer over the row; `rect` the slot's frame in the
    // row's painter coordinates.
    virtual void paintSlot(QPainter &painter, Slot slot, const QRectF &rect, const SampleRow &row, bool hovered) const = 0;
    // The help text of a slot (the table shows it as the slot's tooltip).
    virtual QString slotHelp(Slot slot, const SampleRow &row) const = 0;
    // Where the row's file stands, in the words a screen reader speaks.
    virtual QString statusText(const SampleRow &row) const { return slotHelp(Slot::status, row); }
    // A click in a slot; `pointInPage` is the click in the samples page's
    // coordinates (menus anchor there).
    virtual void clickSlot(Slot slot, const SampleRow &row, const QPointF &pointInPage) = 0;

    // The data and picture of a drag that starts on `row`; the caller owns
    // the data. Null data means the row cannot be dragged.
    virtual QMimeData *dragData(const SampleRow &row) = 0;
    virtual QPixmap dragPixmap(const SampleRow &row) = 0;

    // Set by the table: where the overflow slot hands its menu request. The
    // table closes the menu on a second press of the same row and anchors it
    // at the click; without a table it is empty.
    std::function<void(const HubMenuRequest &request)> onMenu;
};
