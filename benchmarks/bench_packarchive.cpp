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
//     (what the app does) against `unzip -p`;
//   - a downloaded 1,000,000-entry pack listed as the app holds it: from the
//     request to HubPackContents (the zip in its pack folder) to the listing
//     held and answerable, against `unzip -l` on the same zip. Besides the
//     process's wall time and peak, the child itself reports the time from
//     the request to listingFinished, the longest the main thread was held
//     meanwhile, and its peak resident memory over what it held before the
//     request (VmHWM after less VmRSS before, from /proc/self/status).
// An idle run of this program (Qt started, nothing read) shows the floor.
// Goals: listing 1M entries peak <= 64 MiB and >= 1x unzip's speed;
// extraction >= 1x unzip's speed with a peak <= unzip's + 16 MiB; the held
// listing of 1M entries within 0.5 s of the request and a peak <= 64 MiB.
//   bench_packarchive [rounds]      (default: 5)
// With BENCH_HELD_ONLY set in the environment only the held listing runs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "ZipWriter.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackLibrary.h"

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
    QByteArray output;         // the last run's first line
    QList<QByteArray> outputs; // every run's first line, in order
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
            if (ours) {
                tool.output = process.readAllStandardOutput().trimmed().split('\n').first();
                tool.outputs << tool.output;
            }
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

// A "key=value" figure of a child's line.
double figure(const QByteArray &line, const QByteArray &key)
{
    for (const QByteArray &part : line.split(' ')) {
        if (part.startsWith(key + '='))
            return part.mid(key.size() + 1).toDouble();
    }
    return -1;
}

double medianOf(const QList<QByteArray> &lines, const QByteArray &key)
{
    std::vector<double> values;
    for (const QByteArray &line : lines)
        values.push_back(figure(line, key));
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// A 1M-entry pack downloaded into its pack folder, listed by HubPackContents
// in a child (HOME is this run's temporary folder, so the pack library lies
// inside it).
void heldListing(int rounds, int count)
{
    const QString zip = HubPackLibrary::destination(QStringLiteral("bench"), QUrl(QStringLiteral("https://cdn.example/million.zip")));
    {
        QList<Item> items;
        items.reserve(count);
        for (int i = 0; i < count; ++i)
            items << file(QByteArray("Big Pack/Folder ") + QByteArray::number(i / 100) + "/Sample "
                              + QByteArray::number(i) + " 120bpm Cmin.wav",
                          QByteArray::number(i), 0);
        Options options;
        options.zip64End = count > 65535;
        QDir().mkpath(QFileInfo(zip).absolutePath());
        save(zip, build(items, options));
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QList<Tool> tools =
        runTools(rounds, {{self, {QStringLiteral("--contents")}}, {QStringLiteral("unzip"), {QStringLiteral("-l"), zip}}});
    const Tool &ours = tools.at(0);
    const Tool &unzip = tools.at(1);
    const double heldMs = medianOf(ours.outputs, "held-ms");
    const double stallMs = medianOf(ours.outputs, "main-stall-ms");
    const double deltaMiB = medianOf(ours.outputs, "peak-delta-kib") / 1024.0;
    std::printf("hold a %d-entry pack's listing in HubPackContents (%s), median of %d:\n"
                "  ours: request to listing held %.1f ms (main thread held at most %.1f ms), peak over the start "
                "%.1f MiB; process %.1f ms, peak %.1f MiB | unzip -l %.1f ms, peak %.1f MiB | "
                "speed against unzip %.2fx\n",
                count, ours.output.constData(), rounds, heldMs, stallMs, deltaMiB, ours.medianMs,
                ours.peakKiB / 1024.0, unzip.medianMs, unzip.peakKiB / 1024.0, unzip.medianMs / ours.medianMs);
    std::printf("  goal: held <= 500 ms: %s; process peak <= 64 MiB: %s\n", verdict(heldMs <= 500),
                verdict(ours.peakKiB <= 64 * 1024));
    QFile::remove(zip);
}

// A field of /proc/self/status in KiB.
long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int holdListing()
{
    const long before = statusKiB("VmRSS");
    HubPackContents store;
    QEventLoop loop;
    QObject::connect(&store, &HubPackContents::listingFinished, &loop, &QEventLoop::quit);
    // The longest the main thread went without turning its event loop.
    QElapsedTimer beat;
    double longest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, double(beat.nsecsElapsed()) / 1e6);
        beat.restart();
    });
    QElapsedTimer timer;
    timer.start();
    beat.start();
    ticks.start();
    store.ensureLoaded(QStringLiteral("bench"));
    loop.exec();
    const double heldMs = double(timer.nsecsElapsed()) / 1e6;
    longest = std::max(longest, double(beat.nsecsElapsed()) / 1e6);
    const long peak = statusKiB("VmHWM");
    if (store.state(QStringLiteral("bench")) != HubLoadState::loaded())
        return 1;
    std::printf("entries=%lld held-ms=%.1f main-stall-ms=%.1f peak-delta-kib=%ld\n",
                static_cast<long long>(store.listing(QStringLiteral("bench"))->size()), heldMs, longest,
                peak - before);
    return 0;
}

// The one-step modes, run as a child: print what was done on one line.
int childStep(const QStringList &arguments)
{
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("--idle"))
        return 0;
    if (mode == QLatin1String("--contents"))
        return holdListing();
    if (mode == QLatin1String("--phases")) {
        // Where the held listing's time goes, step by step.
        QElapsedTimer timer;
        timer.start();
        HubPackListing listing = HubPackArchive::listing(arguments.value(2), nullptr, true);
        const double read = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        listing.indexPaths();
        const double index = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const std::optional<QString> root = HubPackArchive::listingRoot(listing);
        const double rooted = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const HubPackListing indexed = HubPackArchive::listing(arguments.value(2), nullptr, true, true);
        const double readIndexed = double(timer.nsecsElapsed()) / 1e6;
        std::printf("read %.1f ms, index %.1f ms, root %.1f ms (%s); holds %.1f MiB; read with its index as the app "
                    "does %.1f ms\n",
                    read, index, rooted, qPrintable(root.value_or(QStringLiteral("-"))),
                    double(listing.heldBytes()) / (1 << 20), readIndexed);
        return 0;
    }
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
    const bool child = argc > 1 && argv[1][0] == '-';
    // The pack library lies in the user's Music folder: this run's, and its
    // children's, is inside a temporary home.
    std::optional<QTemporaryDir> home;
    if (!child) {
        home.emplace();
        qputenv("HOME", QFile::encodeName(home->path()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    QCoreApplication app(argc, argv);
    if (child)
        return childStep(app.arguments());
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("BENCH_HELD_ONLY")) {
        heldListing(rounds, 1000000);
        return 0;
    }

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

    // 3. The listing as the app holds it.
    heldListing(rounds, 1000000);
    return 0;
}
