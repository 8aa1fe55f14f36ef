#include "samples/lists/HubRowDrag.h"

#include <QApplication>
#include <QDrag>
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
    auto *drag = new QDrag(source);
    drag->setMimeData(rowSlots.dragData(row));
    const QPixmap ghost = rowSlots.dragPixmap(row);
    drag->setPixmap(ghost);
    drag->setHotSpot(QPoint(12, int(ghost.deviceIndependentSize().height() / 2)));
    return drag;
}

Qt::DropAction HubRowDrag::run(QObject *source, HubSampleRowSlots &rowSlots, const SampleRow &row)
{
    QPointer<QDrag> drag = make(source, rowSlots, row);
    QPointer<HubSampleFilePromise> promise = qobject_cast<HubSampleFilePromise *>(drag->mimeData());
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (promise)
        promise->endDrag();
    if (drag)
        drag->deleteLater();
    return action;
}
