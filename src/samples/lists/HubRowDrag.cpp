#include "samples/lists/HubRowDrag.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>

#include "samples/lists/HubSampleFilePromise.h"
#include "samples/lists/HubSampleRowSlots.h"

bool HubRowDrag::startsDrag(const QPoint &pressed, const QPoint &now)
{
    return (now - pressed).manhattanLength() >= QApplication::startDragDistance();
}

QDrag *HubRowDrag::make(QObject *source, HubSampleRowSlots &rowSlots, const SampleRow &row)
{
    // Asked once: for a row to be fetched, asking starts the fetch.
    QMimeData *data = rowSlots.dragData(row);
    if (!data)
        return nullptr;
    auto *drag = new QDrag(source);
    drag->setMimeData(data);
    const QPixmap ghost = rowSlots.dragPixmap(row);
    if (!ghost.isNull()) {
        drag->setPixmap(ghost);
        drag->setHotSpot(QPoint(12, int(ghost.deviceIndependentSize().height() / 2)));
    }
    return drag;
}

Qt::DropAction HubRowDrag::run(QObject *source, HubSampleRowSlots &rowSlots, const SampleRow &row)
{
    QPointer<QDrag> drag = make(source, rowSlots, row);
    if (!drag)
        return Qt::IgnoreAction;
    QPointer<HubSampleFilePromise> promise = qobject_cast<HubSampleFilePromise *>(drag->mimeData());
    // Qt disposes of the drag itself: on X11 only once the drop target has
    // taken the data, which it asks for after exec() has returned. So a
    // drop leaves the promise to answer (bounded by its own time-out); a
    // drag that ended without one ends any wait and every later ask.
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (promise && action == Qt::IgnoreAction)
        promise->endDrag();
    return action;
}
