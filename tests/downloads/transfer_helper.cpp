// A separate process that runs one resumable transfer and exits: 0 when the
// file is complete, 1 on failure. The kill test stops it midway with SIGKILL.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "downloads/ResumableDownloadTaskRunner.h"

namespace {

QCoro::Task<void> run(HubNetwork *network, Clock *clock, QUrl url, QString partial)
{
    try {
        co_await ResumableDownloadTaskRunner::download(network, clock, url, partial, {}, nullptr);
        std::puts("done");
        QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    SystemClock clock;
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    HubNetwork network(url);
    const QString partial = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, [&] { run(&network, &clock, url, partial); });
    return app.exec();
}
