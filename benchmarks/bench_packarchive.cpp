// Lists a 10,000-entry pack archive and extracts a 50 MB DEFLATE entry with
// the pack zip reader, printing wall time and peak memory of each step.
//   bench_packarchive [rounds]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;

    // 1. Listing: 10,000 small entries in 100 folders.
    QList<Item> items;
    items.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        items << file(QByteArray("Big Pack/Folder ") + QByteArray::number(i / 100) + "/Sample "
                          + QByteArray::number(i) + " 120bpm Cmin.wav",
                      QByteArray::number(i), 0);
    const QString listZip = dir.filePath(QStringLiteral("many.zip"));
    save(listZip, build(items));
    items.clear();
    qsizetype listed = 0;
    const Figures listing = measure(rounds, [&] {
        listed = HubPackArchive::audioOnly(HubPackArchive::all(listZip)).size();
    });
    std::printf("list 10,000-entry archive (%lld audio entries): median %.2f ms, best %.2f ms, "
                "peak memory +%.1f MiB\n",
                static_cast<long long>(listed), listing.medianMs, listing.bestMs, listing.peakDeltaKiB / 1024.0);

    // 2. Extraction: one 50 MB DEFLATE entry.
    const qsizetype size = 50 * 1000 * 1000;
    const QString bigZip = dir.filePath(QStringLiteral("big.zip"));
    {
        const QByteArray content = audioLike(size);
        save(bigZip, build({file("Big Pack/Long Take.wav", content, 8)}));
    }
    const HubPackEntry entry = HubPackArchive::all(bigZip).first();
    qsizetype extracted = 0;
    const Figures extraction = measure(rounds, [&] { extracted = HubPackArchive::entryData(entry, bigZip).size(); });
    std::printf("extract 50 MB DEFLATE entry (%lld -> %lld bytes, CRC-32 checked): median %.1f ms, best %.1f ms, "
                "%.0f MB/s, peak memory +%.1f MiB\n",
                static_cast<long long>(entry.compressedBytes), static_cast<long long>(extracted),
                extraction.medianMs, extraction.bestMs, size / 1e6 / (extraction.medianMs / 1000.0),
                extraction.peakDeltaKiB / 1024.0);

    // 3. Extraction and atomic write into a pack folder.
    const Figures writing = measure(rounds, [&] {
        HubPackArchive::write(HubPackArchive::entryData(entry, bigZip), entry, dir.filePath(QStringLiteral("pack")));
    });
    std::printf("extract and write it into a pack folder: median %.1f ms, best %.1f ms, peak memory +%.1f MiB\n",
                writing.medianMs, writing.bestMs, writing.peakDeltaKiB / 1024.0);
    std::printf("process peak memory: %.1f MiB\n", peakKiB() / 1024.0);
    return 0;
}
