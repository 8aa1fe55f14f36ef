// The pack zip reader against unzip on the same files, both warm (the file
// just written, so in the page cache for both), the median of the same
// number of rounds: listing a 10,000- and a 1,000,000-entry archive against
// `unzip -l` (time and peak memory), and the chunked extraction of a 50 MB
// DEFLATE entry into a pack folder (what the app does) against `unzip -p`
// (time and peak memory). Our peak is the growth of this process's peak
// over the step; unzip's is its whole process's peak (GNU time's %M).
// Goals: listing 1M entries peak <= 64 MiB and >= 1x unzip's speed;
// extraction >= 1x unzip's speed with a peak <= unzip's + 16 MiB.
//   bench_packarchive [rounds]      (default: 5)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "ZipWriter.h"
#include "core/HubPackArchive.h"

using namespace ziptest;

namespace {

// The process's peak resident size in KiB (VmHWM), and a reset of it.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

long currentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Sixteen-bit stereo "audio": a few tones with noise, compressible the way
// real recordings are (somewhat), not the way silence is.
QByteArray audioLike(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(7);
    auto *samples = reinterpret_cast<qint16 *>(out.data());
    const qsizetype count = size / 2;
    for (qsizetype i = 0; i < count; ++i) {
        const double t = double(i / 2) / 44100.0;
        const double v = 6000 * std::sin(2 * M_PI * 110 * t) + 3000 * std::sin(2 * M_PI * 440 * t)
                         + double(rng.bounded(400)) - 200;
        samples[i] = qint16(v);
    }
    return out;
}

struct Figures
{
    double medianMs;
    double bestMs;
    long peakDeltaKiB;
};

template<typename F>
Figures measure(int rounds, F step)
{
    std::vector<double> times;
    resetPeak();
    const long base = currentKiB();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), peakKiB() - base};
}

// Median wall time and peak resident KiB of `rounds` runs of a command
// (through GNU time).
struct Tool
{
    double medianMs = 0;
    long peakKiB = 0;
};

Tool runTool(int rounds, const QString &program, const QStringList &arguments)
{
    std::vector<double> times;
    Tool tool;
    for (int i = 0; i < rounds; ++i) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("%M"), program} + arguments);
        process.waitForFinished(300000);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
        tool.peakKiB = std::max(tool.peakKiB, lines.isEmpty() ? 0L : lines.last().trimmed().toLong());
    }
    std::sort(times.begin(), times.end());
    tool.medianMs = times[times.size() / 2];
    return tool;
}

const char *verdict(bool met)
{
    return met ? "goal met" : "goal missed";
}

void listing(int rounds, int count, const QString &zip)
{
    {
        QList<Item> items;
        items.reserve(count);
        for (int i = 0; i < count; ++i)
            items << file(QByteArray("Big Pack/Folder ") + QByteArray::number(i / 100) + "/Sample "
                              + QByteArray::number(i) + " 120bpm Cmin.wav",
                          QByteArray::number(i), 0);
        Options options;
        options.zip64End = count > 65535;
        save(zip, build(items, options));
    }
    qsizetype listed = 0;
    const Figures ours = measure(rounds, [&] { listed = HubPackArchive::audioOnly(HubPackArchive::all(zip)).size(); });
    const Tool unzip = runTool(rounds, QStringLiteral("unzip"), {QStringLiteral("-l"), zip});
    std::printf("list %d-entry archive (%lld audio entries), median of %d: ours %.1f ms, peak +%.1f MiB | "
                "unzip -l %.1f ms, peak %.1f MiB | speed against unzip %.2fx\n",
                count, static_cast<long long>(listed), rounds, ours.medianMs, ours.peakDeltaKiB / 1024.0,
                unzip.medianMs, unzip.peakKiB / 1024.0, unzip.medianMs / ours.medianMs);
    if (count >= 1000000)
        std::printf("  goal: peak <= 64 MiB: %s; speed >= 1x unzip -l: %s\n",
                    verdict(ours.peakDeltaKiB <= 64 * 1024), verdict(ours.medianMs <= unzip.medianMs));
    QFile::remove(zip);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;

    // 1. Listing: small entries in folders of 100.
    listing(rounds, 10000, dir.filePath(QStringLiteral("many.zip")));
    listing(std::min(rounds, 3), 1000000, dir.filePath(QStringLiteral("million.zip")));

    // 2. Extraction: one 50 MB DEFLATE entry.
    const qsizetype size = 50 * 1000 * 1000;
    const QString bigZip = dir.filePath(QStringLiteral("big.zip"));
    {
        const QByteArray content = audioLike(size);
        save(bigZip, build({file("Big Pack/Long Take.wav", content, 8)}));
    }
    const HubPackEntry entry = HubPackArchive::all(bigZip).first();
    const QString pack = dir.filePath(QStringLiteral("pack"));
    const Figures chunked = measure(rounds, [&] { HubPackArchive::extract(entry, bigZip, pack); });
    const Tool unzip = runTool(rounds, QStringLiteral("unzip"), {QStringLiteral("-p"), bigZip, entry.path});
    std::printf("extract a 50 MB DEFLATE entry (%lld compressed) into a pack folder, chunked, median of %d: "
                "ours %.1f ms, peak +%.1f MiB | unzip -p %.1f ms, peak %.1f MiB | speed against unzip %.2fx\n",
                static_cast<long long>(entry.compressedBytes), rounds, chunked.medianMs,
                chunked.peakDeltaKiB / 1024.0, unzip.medianMs, unzip.peakKiB / 1024.0,
                unzip.medianMs / chunked.medianMs);
    std::printf("  goal: speed >= 1x unzip -p: %s; peak <= unzip's + 16 MiB: %s\n",
                verdict(chunked.medianMs <= unzip.medianMs),
                verdict(chunked.peakDeltaKiB <= unzip.peakKiB + 16 * 1024));
    // The whole-entry read, for comparison.
    qsizetype extracted = 0;
    const Figures whole = measure(rounds, [&] { extracted = HubPackArchive::entryData(entry, bigZip).size(); });
    std::printf("whole-entry read in memory (%lld bytes, CRC-32 checked): median %.1f ms, peak +%.1f MiB\n",
                static_cast<long long>(extracted), whole.medianMs, whole.peakDeltaKiB / 1024.0);
    std::printf("process peak memory: %.1f MiB\n", peakKiB() / 1024.0);
    return 0;
}
