// The pack zip reader against unzip on the same files, both warm (the file
// just written, so in the page cache for both), both measured the same way:
// each run is a child process under GNU time (wall time from start to exit,
// peak resident memory as its %M), ours being this program started again in
// a one-step mode. Figures are the median time of the same number of runs,
// taken in turns round by round, and the largest peak.
//   - listing a 10,000- and a 1,000,000-entry archive (the audio entries, as
//     the app lists a pack) against `unzip -l`; the listing the reader kept
//     before (every entry as a full record) runs alongside for comparison;
//   - the chunked extraction of a 50 MB DEFLATE entry into a pack folder
//     (what the app does) against `unzip -p`.
// An idle run of this program (Qt started, nothing read) shows the floor.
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

// Median wall time and peak resident KiB of `rounds` runs of a command
// (through GNU time).
struct Tool
{
    double medianMs = 0;
    long peakKiB = 0;
    QByteArray output; // the last run's first line
};

struct Command
{
    QString program;
    QStringList arguments;
};

// Each command once per round, in turn (A B A B ...), so that a busy moment
// of the machine falls on all of them alike rather than on one.
QList<Tool> runTools(int rounds, const QList<Command> &commands)
{
    std::vector<std::vector<double>> times(size_t(commands.size()));
    QList<Tool> tools(commands.size());
    for (int i = 0; i < rounds; ++i)
        for (qsizetype c = 0; c < commands.size(); ++c) {
            const Command &command = commands.at(c);
            Tool &tool = tools[c];
            QProcess process;
            const bool ours = command.program == QCoreApplication::applicationFilePath();
            if (!ours)
                process.setStandardOutputFile(QProcess::nullDevice());
            QElapsedTimer timer;
            timer.start();
            process.start(QStringLiteral("/usr/bin/time"),
                          QStringList{QStringLiteral("-f"), QStringLiteral("%M"), command.program} + command.arguments);
            process.waitForFinished(300000);
            times[size_t(c)].push_back(double(timer.nsecsElapsed()) / 1e6);
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
                qFatal("%s failed: %s", qPrintable(command.program), process.readAllStandardError().constData());
            if (ours)
                tool.output = process.readAllStandardOutput().trimmed().split('\n').first();
            const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
            tool.peakKiB = std::max(tool.peakKiB, lines.isEmpty() ? 0L : lines.last().trimmed().toLong());
        }
    for (qsizetype c = 0; c < commands.size(); ++c) {
        std::vector<double> &t = times[size_t(c)];
        std::sort(t.begin(), t.end());
        tools[c].medianMs = t[t.size() / 2];
    }
    return tools;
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
    const QString self = QCoreApplication::applicationFilePath();
    const QList<Tool> tools = runTools(rounds, {{self, {QStringLiteral("--list"), zip}},
                                                {self, {QStringLiteral("--list-records"), zip}},
                                                {QStringLiteral("unzip"), {QStringLiteral("-l"), zip}}});
    const Tool &ours = tools.at(0);
    const Tool &before = tools.at(1);
    const Tool &unzip = tools.at(2);
    std::printf("list %d-entry archive (%s), median of %d:\n"
                "  ours (compact listing) %.1f ms, peak %.1f MiB | full records %.1f ms, peak %.1f MiB | "
                "unzip -l %.1f ms, peak %.1f MiB | speed against unzip %.2fx\n",
                count, ours.output.constData(), rounds, ours.medianMs, ours.peakKiB / 1024.0, before.medianMs,
                before.peakKiB / 1024.0, unzip.medianMs, unzip.peakKiB / 1024.0, unzip.medianMs / ours.medianMs);
    if (count >= 1000000)
        std::printf("  goal: peak <= 64 MiB: %s; speed >= 1x unzip -l: %s\n",
                    verdict(ours.peakKiB <= 64 * 1024), verdict(ours.medianMs <= unzip.medianMs));
    QFile::remove(zip);
}

// The one-step modes, run as a child: print what was done on one line.
int childStep(const QStringList &arguments)
{
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("--idle"))
        return 0;
    try {
        if (mode == QLatin1String("--list")) {
            const HubPackListing listing = HubPackArchive::listing(arguments.value(2), nullptr, true);
            std::printf("%lld audio entries, listing holds %.1f MiB\n", static_cast<long long>(listing.size()),
                        double(listing.heldBytes()) / (1 << 20));
        } else if (mode == QLatin1String("--list-records")) {
            const QList<HubPackEntry> entries = HubPackArchive::audioOnly(HubPackArchive::all(arguments.value(2)));
            std::printf("%lld audio entries\n", static_cast<long long>(entries.size()));
        } else if (mode == QLatin1String("--extract")) {
            const HubPackEntry entry = HubPackArchive::listing(arguments.value(2)).at(0);
            HubPackArchive::extract(entry, arguments.value(2), arguments.value(3));
            std::printf("%lld bytes\n", static_cast<long long>(entry.bytes));
        } else {
            return 2;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && argv[1][0] == '-')
        return childStep(app.arguments());
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;

    const Tool idle = runTools(rounds, {{QCoreApplication::applicationFilePath(), {QStringLiteral("--idle")}}}).first();
    std::printf("this program idle (Qt started, nothing read): %.1f ms, peak %.1f MiB\n", idle.medianMs,
                idle.peakKiB / 1024.0);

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
    const HubPackEntry entry = HubPackArchive::listing(bigZip).at(0);
    const QString pack = dir.filePath(QStringLiteral("pack"));
    const QList<Tool> tools =
        runTools(rounds, {{QCoreApplication::applicationFilePath(), {QStringLiteral("--extract"), bigZip, pack}},
                          {QStringLiteral("unzip"), {QStringLiteral("-p"), bigZip, entry.path}}});
    const Tool &ours = tools.at(0);
    const Tool &unzip = tools.at(1);
    std::printf("extract a 50 MB DEFLATE entry (%lld compressed) into a pack folder, chunked, median of %d: "
                "ours %.1f ms, peak %.1f MiB | unzip -p %.1f ms, peak %.1f MiB | speed against unzip %.2fx\n",
                static_cast<long long>(entry.compressedBytes), rounds, ours.medianMs, ours.peakKiB / 1024.0,
                unzip.medianMs, unzip.peakKiB / 1024.0, unzip.medianMs / ours.medianMs);
    std::printf("  goal: speed >= 1x unzip -p: %s; peak <= unzip's + 16 MiB: %s\n",
                verdict(ours.medianMs <= unzip.medianMs), verdict(ours.peakKiB <= unzip.peakKiB + 16 * 1024));
    return 0;
}
