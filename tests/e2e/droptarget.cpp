// A window that takes drops and prints what arrived, for the end-to-end
// driver: one line "drop: <mime types joined by ','>" per drop, then one line
// "file: <path> <size in bytes>" per local file among the dropped addresses.
// It prints "ready: x y w h" (its global frame) once it is shown.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DropTarget final : public QWidget
{
public:
    DropTarget()
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("e2e drop target"));
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        const QMimeData *data = event->mimeData();
        std::printf("drop: %s\n", qPrintable(data->formats().join(QLatin1Char(','))));
        for (const QUrl &url : data->urls())
            if (url.isLocalFile()) {
                const QFileInfo file(url.toLocalFile());
                std::printf("file: %s %lld\n", qPrintable(file.absoluteFilePath()),
                            file.exists() ? static_cast<long long>(file.size()) : -1LL);
            }
        std::fflush(stdout);
        event->acceptProposedAction();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DropTarget target;
    const QStringList args = QApplication::arguments();
    // droptarget X Y W H
    if (args.size() >= 5)
        target.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    else
        target.setGeometry(0, 0, 240, 200);
    target.show();
    QTimer::singleShot(300, &target, [&target] {
        const QRect frame(target.mapToGlobal(QPoint(0, 0)), target.size());
        std::printf("ready: %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height());
        std::fflush(stdout);
    });
    return QApplication::exec();
}
