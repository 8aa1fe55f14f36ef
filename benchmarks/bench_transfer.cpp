// Transfer benchmark: the dev backend's generated 200 MiB installer over
// loopback, fetched by our resumable transfer and hashed by sha256Hex, against
// "curl -o" followed by "sha256sum". Median of 5 runs each; prints every run,
// the ratio (curl + sha256sum time / ours; 1.0 or more means we are not
// slower) and the growth of the peak resident memory over our runs.
#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "DevBackend.h"
#include "HubAsync.h"
#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "downloads/ResumableDownloadTaskRunner.h"
#include "core/HubUpdateVerification.h"

namespace {

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("HUB_DEV_BACKEND", DEV_BACKEND_PATH);
    const int mib = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    hubtest::DevBackend backend({QStringLiteral("--bench-installer-mb"), QString::number(mib)});
    if (!backend.isRunning()) {
        std::fprintf(stderr, "dev backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    const QUrl url = backend.url(QStringLiteral("/files/bench/Bench-1.0.0.pkg"));
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.pkg.part"));
    const QString theirs = dir.filePath(QStringLiteral("curl.pkg"));
    SystemClock clock;
    HubNetwork network(backend.baseUrl());

    const qint64 peakBefore = peakResidentKiB();
    QList<double> oursMs;
    QList<double> curlMs;
    QString digest;
    for (int run = 0; run < 5; ++run) {
        QFile::remove(ours);
        ResumableDownloadTaskRunner::removePartial(ours);
        QElapsedTimer timer;
        timer.start();
        hubtest::await(ResumableDownloadTaskRunner::download(&network, &clock, url, ours, {}, nullptr), 600000);
        digest = HubUpdateVerification::sha256Hex(ours).value_or(QString());
        oursMs.append(double(timer.nsecsElapsed()) / 1e6);

        QFile::remove(theirs);
        timer.restart();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), theirs, url.toString()});
        curl.waitForFinished(600000);
        QProcess sum;
        sum.start(QStringLiteral("sha256sum"), {theirs});
        sum.waitForFinished(600000);
        curlMs.append(double(timer.nsecsElapsed()) / 1e6);
        const QString theirDigest = QString::fromLatin1(sum.readAllStandardOutput().split(' ').first());
        std::printf("run %d: ours %.0f ms, curl+sha256sum %.0f ms%s\n", run + 1, oursMs.last(), curlMs.last(),
                    theirDigest == digest ? "" : " (digests differ!)");
    }
    const double o = median(oursMs);
    const double c = median(curlMs);
    const double growthMiB = double(peakResidentKiB() - peakBefore) / 1024.0;
    std::printf("median: ours %.0f ms, curl+sha256sum %.0f ms, ratio %.2f (goal >= 1.0: %s)\n", o, c, c / o,
                c / o >= 1.0 ? "goal met" : "goal missed");
    std::printf("peak resident growth: %.1f MiB (budget 64 MiB: %s)\n", growthMiB,
                growthMiB <= 64 ? "goal met" : "goal missed");
    return 0;
}
