#pragma once

#include <QPoint>

#include "core/SampleRow.h"

class QDrag;
class QObject;
class HubSampleRowSlots;

// A row dragged out of the window into a DAW or a file manager: a press that
// moves past the platform's start distance starts a drag (shorter moves stay
// clicks) whose data and picture come from the row's slots.
class HubRowDrag final
{
public:
    HubRowDrag() = delete;

    static bool startsDrag(const QPoint &pressed, const QPoint &now);
    // The drag of `row` from `source`, ready to run: the slots' data (a
    // promise among them) and the ghost as its picture, held under the
    // pointer's left edge. None when the slots give no data.
    static QDrag *make(QObject *source, HubSampleRowSlots &rowSlots, const SampleRow &row);
    // Runs the drag to its end; when it ends without a drop, a promise
    // still waiting stops waiting then.
    static Qt::DropAction run(QObject *source, HubSampleRowSlots &rowSlots, const SampleRow &row);
};
