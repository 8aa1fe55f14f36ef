// Single samples out of a remote pack archive, against the dev backend's
// benchmark pack (--bench-pack) with CDN answers delayed 0 and 20 ms, for a
// ~1 KB, a 100 KB and a ~20 MB DEFLATE entry: warm fetches (the directory
// and address held, the connection kept alive) and cold fetches (a new
// network, archive reader and fetcher each: new connection, directory read
// again, both addresses signed again), the median of the same count each,
// with the requests the backend logged per fetch. The yardstick is curl -r
// of the same bytes on the same signed address, measured the same way, ours
// and curl taking turns round by round: against each warm fetch, a curl run
// of two transfers on one connection with the second timed (a kept-alive
// connection); against each cold one, a curl run from a fresh connection
// making the same requests (signing, tail, directory, entry). Then twenty concurrent calls of one key, the longest
// main-thread stall during a fetch, door 3 (a 50 MB DEFLATE entry from a
// downloaded zip) against unzip -p, and the trim of a 3,000-file preview
// cache.
// Goal: a warm fetch in 1 range read and within 1.3x of curl. Beside each
// size, what decoding and writing it takes alone (no transfer): where that
// is over 1.3x curl's transfer, the goal is out of reach for this decoder and
// disk whatever the fetch overlaps, and the line says so.
//   bench_samplefetch [delay-ms ...]      (default: 0 20)

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ZipWriter.h"
#include "core/Clock.h"
#include "core/HubEntryDecoder.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/HubRangeReader.h"
#include "samples/fetch/HubRemotePackArchive.h"
#include "samples/fetch/HubSampleFetcher.h"

namespace {

const QString benchEntry = QStringLiteral("BENCH/Long/Field Recording.wav");

long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The longest gap between ticks of a 1 ms timer on the main thread.
struct StallWatch
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 at = 0; // when the longest stall began
    StallWatch()
    {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (now - last > longest) {
                longest = now - last;
                at = last;
            }
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }
    double stop()
    {
        timer.stop();
        return longest / 1e6;
    }
};

struct Run
{
    int sign = 0;
    int reads = 0;
    qint64 bytes = 0;
    qint64 totalMs = 0;
    HubRemotePackArchive::Legs legs;
    qint64 writeMs = -1;
};

QString lastGetLine()
{
    const QStringList lines = hubtest::logLines().filter(QStringLiteral("door=archive-wire"));
    return lines.isEmpty() ? QString() : lines.last();
}

void printRun(const char *name, const Run &run)
{
    std::printf("  %-22s sign %d  reads %d  wire %8.1f KiB  total %5lld ms | dir %lld  sign %lld  header %lld  "
                "connect %lld  first byte %lld  payload %lld  decode %lld  write %s\n",
                name, run.sign, run.reads, run.bytes / 1024.0, static_cast<long long>(run.totalMs),
                static_cast<long long>(run.legs.directoryMs), static_cast<long long>(run.legs.signMs),
                static_cast<long long>(run.legs.headerMs), static_cast<long long>(run.legs.connectMs),
                static_cast<long long>(run.legs.firstByteMs), static_cast<long long>(run.legs.payloadMs),
                static_cast<long long>(run.legs.decodeMs),
                run.writeMs < 0 ? "-" : qPrintable(QString::number(run.writeMs)));
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// curl's time_total of each transfer of one run, in milliseconds.
QList<double> curlTimes(const QStringList &arguments)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
        qFatal("curl failed: %s", curl.readAllStandardError().constData());
    QList<double> ms;
    for (const QByteArray &line : curl.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            ms << line.toDouble() * 1000.0;
    return ms;
}

// One curl transfer: the body to /dev/null, its time on stdout.
QStringList curlTransfer(const QUrl &url, const QString &range, const QByteArray &bearer = {})
{
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          QStringLiteral("-w"), QStringLiteral("%{time_total}\n")};
    if (!range.isEmpty())
        arguments << QStringLiteral("-r") << range;
    if (!bearer.isEmpty())
        arguments << QStringLiteral("-H") << QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(bearer);
    arguments << url.toString(QUrl::FullyEncoded);
    return arguments;
}

// Transfers of one curl run, one after another on one connection.
QStringList oneRun(const QList<QStringList> &transfers)
{
    QStringList arguments;
    for (const QStringList &transfer : transfers) {
        if (!arguments.isEmpty())
            arguments << QStringLiteral("--next");
        arguments << transfer;
    }
    return arguments;
}

// What writing `bytes` bytes and syncing them takes on this disk, in the
// library's folder: a share of ours that curl to /dev/null does not pay.
double writeAndSyncMs(const QString &folder, qint64 bytes, int count)
{
    QDir().mkpath(folder);
    const QByteArray data(qsizetype(bytes), 'x');
    QList<double> ms;
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/.sync-probe"));
        QElapsedTimer timer;
        timer.start();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() || !file.flush()
            || ::fsync(file.handle()) != 0)
            qFatal("cannot write the sync probe");
        file.close();
        ms << double(timer.nsecsElapsed()) / 1e6;
        file.remove();
    }
    return medianOf(ms);
}

// What decoding the entry takes here with no transfer at all: its
// compressed bytes (from `span`, the read that starts at its local header)
// inflated, checked and written to its place and synced, as a fetch does,
// in the chunks a fetch hands over. A fetch cannot end sooner than this.
double decodeAloneMs(const QByteArray &span, const HubPackEntry &entry, const QString &packFolder, int count)
{
    const quint64 start = HubPackArchive::dataStart(span.left(HubPackArchive::localHeaderLength), entry);
    const QByteArray data = span.mid(qsizetype(start - entry.headerOffset), qsizetype(entry.compressedBytes));
    QList<double> ms;
    for (int i = 0; i < count; ++i) {
        const QString target = HubPackArchive::localURL(entry, packFolder);
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        auto decoder = HubEntryDecoder::intoFile(entry, packFolder);
        constexpr qsizetype chunk = 256 * 1024;
        for (qsizetype at = 0; at < data.size(); at += chunk)
            decoder->feed(data.constData() + at, qMin(chunk, data.size() - at));
        decoder->finish();
        ms << double(timer.nsecsElapsed()) / 1e6;
        QFile::remove(target);
    }
    return medianOf(ms);
}

double sumOf(const QList<double> &values)
{
    double sum = 0;
    for (double value : values)
        sum += value;
    return sum;
}

bool fetchBenchmark(int delayMs, int count)
{
    std::printf("CDN delay %d ms\n", delayMs);
    hubtest::DevBackend backend({QStringLiteral("--bench-pack"), QStringLiteral("--delay-ms"), QString::number(delayMs)});
    if (!backend.isRunning())
        qFatal("dev backend: %s", qPrintable(backend.errorString()));
    hubtest::ClientRig rig(backend.baseUrl());
    hubtest::await(rig.auth->sendLoginCode(QStringLiteral("dev@kimbet.test")));
    hubtest::await(rig.auth->verifyLoginCode(QStringLiteral("dev@kimbet.test"),
                                             QString::fromLatin1(hubtest::DevBackend::signInCode), std::nullopt, false));
    const std::optional<UserSession> session = rig.store.currentSession();
    if (!session || !session->accessToken)
        qFatal("no session after signing in");
    const QByteArray bearer = session->accessToken->toUtf8();
    HubPackDirectory directory;
    directory.apply(hubtest::await(rig.client->getPackDirectory()), QStringLiteral("live"));
    HubPackContents contents;
    SystemClock clock;
    HubRemotePackArchive archive(&rig.network, &clock);
    HubSampleFetcher fetcher(&archive);
    fetcher.setStores(&contents, &directory);
    fetcher.setClient(rig.client.get());
    QDir(HubPackLibrary::packFolder(QStringLiteral("bench"))).removeRecursively();

    StallWatch stall;
    // `from` is the archive reader the work goes through.
    const auto measured = [&](HubRemotePackArchive &from, auto &&work) {
        const HubRemotePackArchive::Counters before = from.counters();
        hubtest::clearLog();
        QElapsedTimer timer;
        timer.start();
        work();
        Run run;
        run.totalMs = timer.elapsed();
        const HubRemotePackArchive::Counters after = from.counters();
        run.sign = after.signRequests - before.signRequests;
        run.reads = after.rangeReads - before.rangeReads;
        run.bytes = after.bytesReceived - before.bytesReceived;
        run.legs = archive.lastLegs();
        const QRegularExpressionMatch write = QRegularExpression(QStringLiteral("\\| yazma (\\d+),")).match(lastGetLine());
        if (write.hasMatch())
            run.writeMs = write.captured(1).toLongLong();
        return run;
    };
    // Requests the backend logged since `mark`, per fetch: range reads of
    // the archive and signing answers.
    // The backend logs an answer after sending it, and its lines are read
    // while events are processed: let them all arrive.
    const auto settled = [&backend] {
        QEventLoop wait;
        QTimer::singleShot(150, &wait, &QEventLoop::quit);
        wait.exec();
        return backend.output().size();
    };
    const auto logged = [&backend, &settled](qsizetype mark, int fetches, double *reads, double *signs) {
        settled();
        const QByteArray text = backend.output().mid(mark);
        *reads = double(text.count("GET /cdn/packs/bench.zip")) / fetches;
        *signs = double(text.count("GET /api/downloadPack")) / fetches;
    };
    const auto fetchOnce = [&](HubSampleFetcher &reader, const QString &path) {
        QFile::remove(HubPackLibrary::fileURL(QStringLiteral("bench"), path));
        hubtest::await(reader.file(QStringLiteral("bench"), path), 120000);
    };
    const QString endpoint = QStringLiteral("/api/downloadPack?product=bench");
    const QUrl previewSign = backend.url(endpoint + QStringLiteral("&intent=preview"));
    const QUrl downloadSign = backend.url(endpoint + QStringLiteral("&intent=download"));
    const QUrl preview = hubtest::await(rig.client->resolvePackDownloadURL(endpoint, PackAddressIntent::preview));
    const QUrl download = hubtest::await(rig.client->resolvePackDownloadURL(endpoint, PackAddressIntent::download));
    const QList<HubPackEntry> listed = hubtest::await(archive.entries(QStringLiteral("bench"), endpoint, rig.client.get()));
    // Where the directory lies, for curl's cold sequence: the same tail read
    // ours makes, and the directory's own read when the tail does not hold it.
    const HubRangeReader::Result tail =
        hubtest::await(HubRangeReader::readTail(&rig.network, preview, HubRemotePackArchive::tailLength));
    const qint64 total = tail.totalLength;
    const HubPackArchive::DirectoryPlace place = HubPackArchive::locateDirectory(tail.body, total - tail.body.size());
    const bool directoryInTail = qint64(place.directoryOffset) >= total - tail.body.size();
    const QString directoryRange =
        QStringLiteral("%1-%2").arg(place.directoryOffset).arg(place.directoryOffset + quint64(place.directorySize) - 1);

    std::printf("  yardstick: curl -r of the bytes ours reads (local header, name, extra margin and data), "
                "/dev/null; warm: both on a kept-alive connection; cold: both from a fresh connection, curl making "
                "ours' requests (2 signing, tail%s, entry) in one run; ours and curl in turns, median of %d each\n",
                directoryInTail ? "" : ", directory", count);
    std::printf("  goal: warm 1 range read, 0 signing, <= 1.3x curl; cold <= 4 range reads + 2 signing\n");
    struct Subject
    {
        const char *name;
        QString path;
    };
    const QList<Subject> subjects{{"1 KB", QStringLiteral("BENCH/Hits/00/Hit_0002.wav")},
                                  {"100 KB", QStringLiteral("BENCH/Mid/Loop.wav")},
                                  {"20 MB", benchEntry}};
    bool met = true;
    for (const Subject &subject : subjects) {
        HubPackEntry entry;
        for (const HubPackEntry &candidate : listed)
            if (candidate.path == subject.path)
                entry = candidate;
        // The span ours reads for the entry.
        qint64 span = HubPackArchive::localHeaderLength + entry.nameBytes + entry.centralExtraBytes
                      + HubRemotePackArchive::localExtraSlack + entry.compressedBytes;
        span = qMin<qint64>(span, total - qint64(entry.headerOffset));
        const QString range = QStringLiteral("%1-%2").arg(entry.headerOffset).arg(entry.headerOffset + quint64(span) - 1);

        // Ours and curl take turns round by round, so that whatever else the
        // machine does at the time falls on both alike. The backend's log is
        // read around each of ours' fetches alone: curl's requests land in it
        // too.
        const auto loggedAdd = [&](qsizetype mark, double *reads, double *signs) {
            double r = 0, s = 0;
            logged(mark, 1, &r, &s);
            *reads += r / count;
            *signs += s / count;
        };

        // Warm: ours with the directory and the address held, the connection
        // kept alive; curl with two transfers on one connection in one run,
        // the first opening it (as ours' first fetch here did), the second
        // timed.
        fetchOnce(fetcher, subject.path);
        QList<double> warmMs;
        QList<double> keptMs;
        double warmReads = 0, warmSigns = 0;
        for (int i = 0; i < count; ++i) {
            QFile::remove(HubPackLibrary::fileURL(QStringLiteral("bench"), subject.path));
            const qsizetype mark = settled();
            QElapsedTimer timer;
            timer.start();
            hubtest::await(fetcher.file(QStringLiteral("bench"), subject.path), 120000);
            warmMs << double(timer.nsecsElapsed()) / 1e6;
            loggedAdd(mark, &warmReads, &warmSigns);

            const QList<double> kept = curlTimes(oneRun({curlTransfer(download, range), curlTransfer(download, range)}));
            if (kept.size() == 2)
                keptMs << kept.last();
        }

        // Cold: ours with a new network (no connection), reader and fetcher
        // each time; curl making the same requests from a fresh connection,
        // one run each.
        QList<double> coldMs;
        QList<double> curlColdMs;
        double coldReads = 0, coldSigns = 0;
        for (int i = 0; i < count; ++i) {
            {
                hubtest::ClientRig fresh(backend.baseUrl());
                fresh.store.save(*session);
                HubRemotePackArchive freshArchive(&fresh.network, &clock);
                HubSampleFetcher freshFetcher(&freshArchive);
                freshFetcher.setStores(&contents, &directory);
                freshFetcher.setClient(fresh.client.get());
                QFile::remove(HubPackLibrary::fileURL(QStringLiteral("bench"), subject.path));
                const qsizetype mark = settled();
                QElapsedTimer timer;
                timer.start();
                hubtest::await(freshFetcher.file(QStringLiteral("bench"), subject.path), 120000);
                coldMs << double(timer.nsecsElapsed()) / 1e6;
                loggedAdd(mark, &coldReads, &coldSigns);
            }

            QList<QStringList> transfers{curlTransfer(previewSign, QString(), bearer),
                                         curlTransfer(preview, QStringLiteral("-65557"))};
            if (!directoryInTail)
                transfers << curlTransfer(preview, directoryRange);
            transfers << curlTransfer(downloadSign, QString(), bearer) << curlTransfer(download, range);
            curlColdMs << sumOf(curlTimes(oneRun(transfers)));
        }

        const double warm = medianOf(warmMs), cold = medianOf(coldMs);
        const double curlKept = medianOf(keptMs), curlCold = medianOf(curlColdMs);
        const bool warmMet = warm / curlKept <= 1.3 && warmReads == 1 && warmSigns == 0;
        const bool coldMet = coldReads <= 4 && coldSigns <= 2;
        met = met && warmMet && coldMet;
        const double syncMs = writeAndSyncMs(HubPackLibrary::packFolder(QStringLiteral("bench")), entry.bytes, count);
        const QByteArray spanBytes =
            hubtest::await(HubRangeReader::read(&rig.network, download, "bytes=" + range.toLatin1(), span), 120000).body;
        const double aloneMs =
            decodeAloneMs(spanBytes, entry, HubPackLibrary::packFolder(QStringLiteral("bench")), count);
        std::printf("  %-6s %lld bytes compressed, %lld read, %lld written (write and fsync of that here: %.1f ms)\n",
                    subject.name, static_cast<long long>(entry.compressedBytes), static_cast<long long>(span),
                    static_cast<long long>(entry.bytes), syncMs);
        std::printf("    decode alone (%s, the decoder by itself: inflate or copy, CRC-32, write, fsync; no transfer): "
                    "%.1f ms = %.2fx curl's transfer\n",
                    entry.method == 8 ? "DEFLATE" : "stored", aloneMs, aloneMs / curlKept);
        std::printf("    warm: ours %7.1f ms, %.3g range read(s), %.3g signing | curl -r kept alive %7.1f ms | "
                    "%.2fx | %s\n",
                    warm, warmReads, warmSigns, curlKept, warm / curlKept, warmMet ? "goal met" : "goal missed");
        if (!warmMet && aloneMs > 1.3 * curlKept)
            std::printf("    (out of reach here: decoding and writing alone take %.1f ms, over 1.3x curl's %.1f ms)\n",
                        aloneMs, curlKept);
        std::printf("    cold: ours %7.1f ms, %.3g range read(s), %.3g signing | curl, same requests, fresh %7.1f ms | "
                    "%.2fx | %s\n",
                    cold, coldReads, coldSigns, curlCold, cold / curlCold, coldMet ? "counts met" : "counts missed");
    }
    std::printf("  delay %d ms: %s\n", delayMs, met ? "goal met" : "goal missed");
    const QString file = HubPackLibrary::fileURL(QStringLiteral("bench"), benchEntry);
    QFile::remove(file);

    // The longest main-thread stall during a fetch of the long take, and
    // its legs.
    HubRemotePackArchive coldArchive(&rig.network, &clock);
    HubSampleFetcher coldFetcher(&coldArchive);
    coldFetcher.setStores(&contents, &directory);
    coldFetcher.setClient(rig.client.get());
    stall.start();
    const Run cold = measured(coldArchive, [&] {
        hubtest::await(coldFetcher.file(QStringLiteral("bench"), benchEntry), 120000);
    });
    const double coldStall = stall.stop();
    const double coldStallAt = stall.at / 1e6;
    QFile::remove(file);
    stall.start();
    const Run warm = measured(archive, [&] {
        hubtest::await(fetcher.file(QStringLiteral("bench"), benchEntry), 120000);
    });
    const double warmStall = stall.stop();
    const double warmStallAt = stall.at / 1e6;
    QFile::remove(file); // else the listening read takes the library file
    const Run listen = measured(archive, [&] {
        hubtest::await(fetcher.audioForListening(QStringLiteral("bench"), benchEntry), 120000);
    });
    printRun("20 MB cold fetch", cold);
    printRun("20 MB warm fetch", warm);
    printRun("warm listening read", listen);
    std::printf("  longest main-thread stall: cold %.1f ms (from %.0f ms in), warm %.1f ms (from %.0f ms in)\n",
                coldStall, coldStallAt, warmStall, warmStallAt);

    // Twenty concurrent calls of one key.
    QFile::remove(file);
    const int before = fetcher.fetchedOverWire();
    const int readsBefore = archive.counters().rangeReads;
    int left = 20;
    QEventLoop loop;
    for (int i = 0; i < 20; ++i) {
        [](HubSampleFetcher *f, int *left, QEventLoop *loop) -> QCoro::Task<void> {
            try {
                co_await f->file(QStringLiteral("bench"), benchEntry);
            } catch (...) {
            }
            if (--*left == 0)
                loop->quit();
        }(&fetcher, &left, &loop);
    }
    if (left > 0)
        loop.exec();
    std::printf("  20 concurrent calls of one key: %d transfer(s), %d range reads\n",
                fetcher.fetchedOverWire() - before, archive.counters().rangeReads - readsBefore);
    return met;
}

QByteArray audioLike(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(7);
    auto *samples = reinterpret_cast<qint16 *>(out.data());
    for (qsizetype i = 0; i < size / 2; ++i) {
        const double t = double(i / 2) / 44100.0;
        samples[i] = qint16(6000 * std::sin(2 * M_PI * 110 * t) + 3000 * std::sin(2 * M_PI * 440 * t)
                            + double(rng.bounded(400)) - 200);
    }
    return out;
}

void extractionBenchmark()
{
    const QString folder = hubtest::temporaryHome() + QStringLiteral("/door3");
    QDir().mkpath(folder);
    const QString zip = folder + QStringLiteral("/big.zip");
    {
        QFile f(zip);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(zip));
        f.write(ziptest::build({ziptest::file("Big Pack/Long Take.wav", audioLike(50 * 1000 * 1000), 8)}));
    }
    const HubPackEntry entry = HubPackArchive::all(zip).first();
    QList<double> ours, whole, unzip;
    long oursPeak = 0, wholePeak = 0;
    for (int round = 0; round < 5; ++round) {
        QDir(folder + QStringLiteral("/pack")).removeRecursively();
        resetPeak();
        long base = statusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        HubPackArchive::extract(entry, zip, folder + QStringLiteral("/pack"));
        ours << timer.nsecsElapsed() / 1e6;
        oursPeak = std::max(oursPeak, statusKiB("VmHWM:") - base);

        QDir(folder + QStringLiteral("/pack")).removeRecursively();
        resetPeak();
        base = statusKiB("VmRSS:");
        timer.restart();
        HubPackArchive::write(HubPackArchive::entryData(entry, zip), entry, folder + QStringLiteral("/pack"));
        whole << timer.nsecsElapsed() / 1e6;
        wholePeak = std::max(wholePeak, statusKiB("VmHWM:") - base);

        QProcess process;
        timer.restart();
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, entry.path});
        process.waitForFinished(60000);
        unzip << timer.nsecsElapsed() / 1e6;
    }
    const double oursMs = medianOf(ours), wholeMs = medianOf(whole), unzipMs = medianOf(unzip);
    std::printf("door 3, 50 MB DEFLATE entry (%lld compressed): chunked extract %.1f ms (peak +%.1f MiB); "
                "whole-entry read and write %.1f ms (peak +%.1f MiB); unzip -p %.1f ms; "
                "speed against unzip: chunked %.2fx, whole %.2fx\n",
                static_cast<long long>(entry.compressedBytes), oursMs, oursPeak / 1024.0, wholeMs,
                wholePeak / 1024.0, unzipMs, unzipMs / oursMs, unzipMs / wholeMs);
}

void trimBenchmark()
{
    const QString folder = HubPreviewCache::directory();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // 3,000 files of 200 KiB (sparse): about 586 MiB, over the 500 MiB bound.
    for (int i = 0; i < 3000; ++i) {
        QFile f(folder + QStringLiteral("/listened-%1.wav").arg(i));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(200 * 1024))
            qFatal("cannot make cache files");
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-i), QFileDevice::FileModificationTime);
    }
    QElapsedTimer timer;
    timer.start();
    const int removed = HubPreviewCache::trim(HubPreviewCache::sizeLimit, {});
    std::printf("trim of a 3,000-file preview cache: %.1f ms, %d files removed\n", timer.nsecsElapsed() / 1e6, removed);
    QElapsedTimer again;
    again.start();
    HubPreviewCache::trim(HubPreviewCache::sizeLimit, {});
    std::printf("trim of the same cache under its bound: %.1f ms\n", again.nsecsElapsed() / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    hubtest::useTemporaryHome();
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("HUB_DEV_BACKEND"))
        qputenv("HUB_DEV_BACKEND", DEV_BACKEND_PATH);
    QList<int> delays;
    for (int i = 1; i < argc; ++i)
        delays << QByteArray(argv[i]).toInt();
    if (delays.isEmpty())
        delays = {0, 20};
    bool met = true;
    for (int delay : delays)
        met = fetchBenchmark(delay, 7) && met;
    extractionBenchmark();
    trimBenchmark();
    std::printf("single-sample fetch: %s\n", met ? "goal met" : "goal missed");
    return 0;
}
