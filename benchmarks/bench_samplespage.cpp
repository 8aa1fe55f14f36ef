// The samples page offscreen at 1600 x 1000 over 100,000 rows (40 packs x
// 2,500, the library of bench_samplequery) on the SOUNDS tab: the median time
// of one fold step of the head (the fraction moves, then the page repaints)
// and of one keystroke in the search field (the query changes, the page
// rebuilds what reads differently, then repaints). Budget: one frame, 16 ms.
//   bench_samplespage [repeats]      (default: 30)

#include <algorithm>
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/screen/HubHeaderCollapse.h"
#include "samples/screen/SamplesScreen.h"

namespace {

int repeats = 30;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void line(const char *what, double ms)
{
    std::printf("  %-52s %9.2f ms\n", what, ms);
}

// The same library as bench_samplequery.
QList<SamplePackIndex> makeLibrary(QHash<QString, QList<SampleRow>> &rowsByPack)
{
    static const char *const categories[] = {"Drums", "Bass", "Synth", "Vocals", "FX", "Pads", "Keys", "Perc"};
    static const char *const words[] = {"Kick", "Snare", "Hat", "Sub", "Lead", "Chop", "Riser", "Pad", "Stab", "Shaker"};
    static const char *const keys[] = {"Am", "C", "F#min", "Ebm", "G", "Bb", "Dmaj", "E"};
    static const char *const formats[] = {"wav", "WAV", "aif", "flac"};
    const HubBrowseCategory browse[] = {HubBrowseCategory::drums, HubBrowseCategory::bass,
                                        HubBrowseCategory::instruments, HubBrowseCategory::vocals,
                                        HubBrowseCategory::fx};
    QList<SamplePackIndex> packs;
    for (int p = 0; p < 40; ++p) {
        SamplePackIndex pack;
        pack.id = QStringLiteral("pack-%1").arg(p, 2, 10, QLatin1Char('0'));
        pack.name = QStringLiteral("PACK %1").arg(p);
        QList<SampleRow> rows;
        rows.reserve(2500);
        for (int i = 0; i < 2500; ++i) {
            const int n = p * 2500 + i;
            SampleRow row;
            const qint64 bpm = 70 + (n * 7) % 110;
            const QString key = QString::fromLatin1(keys[n % 8]);
            const QString category = QString::fromLatin1(categories[(n / 3) % 8]);
            row.id = pack.id + QStringLiteral("-%1").arg(i);
            row.index = i + 1;
            row.title = QStringLiteral("%1 %2 %3 BPM %4 %5")
                            .arg(QString::fromLatin1(words[n % 10]), category)
                            .arg(bpm)
                            .arg(key)
                            .arg(i, 4, 10, QLatin1Char('0'));
            if (n % 5 != 0)
                row.bpm = bpm;
            if (n % 6 != 0)
                row.key = key;
            row.seconds = (n * 13) % 30;
            row.category = category;
            row.tags = {category.toLower(), QString::fromLatin1(words[(n / 7) % 10]).toLower(),
                        n % 2 ? QStringLiteral("loop") : QStringLiteral("one-shot"),
                        QStringLiteral("tag%1").arg(n % 40)};
            row.format = QString::fromLatin1(formats[n % 4]);
            if (n % 3 == 0)
                row.previewURL = QUrl(QStringLiteral("http://127.0.0.1:9/p/") + row.id);
            row.packID = pack.id;
            row.origin = SampleRow::Origin::packFile(pack.name + QLatin1Char('/') + category + QLatin1Char('/')
                                                     + row.title + QStringLiteral(".wav"));
            row.form = n % 2 ? SampleForm::loop : SampleForm::oneShot;
            row.isLoop = n % 2 == 1;
            if (n % 4 != 0)
                row.browseCategory = browse[n % 5];
            rows << row;
        }
        rowsByPack.insert(pack.id, rows);
        packs << pack;
    }
    return packs;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        repeats = std::max(1, QByteArray(argv[1]).toInt());

    QHash<QString, QList<SampleRow>> rowsByPack;
    const QList<SamplePackIndex> packs = makeLibrary(rowsByPack);
    HubPackDirectory::shared().apply(packs, QStringLiteral("bench"));
    for (const SamplePackIndex &pack : packs)
        HubPackSamples::shared().apply(rowsByPack.value(pack.id), pack.id, QStringLiteral("bench"));

    SamplesScreen page(nullptr, nullptr);
    page.resize(1600, 1000);
    page.show();
    QElapsedTimer exposed;
    exposed.start();
    while ((!page.windowHandle() || !page.windowHandle()->isExposed()) && exposed.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    SamplesScreenState *state = page.state();
    state->pick(HubSamplesTab::sounds);
    page.syncNow();
    page.repaint();
    std::printf("bench_samplespage: 1600 x 1000, %d rows on SOUNDS, median of %d\n", int(state->allRows().size()),
                repeats);

    // Fold steps: the head moves by 1/50 of its travel, both ways.
    QList<double> fold;
    HubHeaderCollapse *collapse = state->collapse();
    for (int i = 0; i < repeats; ++i) {
        const double target = (i % 50) / 50.0 + 0.01;
        QElapsedTimer clock;
        clock.start();
        collapse->setFraction(target);
        page.repaint();
        fold << double(clock.nsecsElapsed()) / 1e6;
    }
    collapse->setFraction(0);
    line("fold step (fraction moves, page repaints)", median(fold));

    // Keystrokes: a letter typed, then taken back, each through a repaint.
    QList<double> keys;
    const QString letters = QStringLiteral("kicksnarehat");
    for (int i = 0; i < repeats; ++i) {
        const QString query = i % 2 ? QString() : QString(letters.at((i / 2) % letters.size()));
        QElapsedTimer clock;
        clock.start();
        state->setQuery(query);
        page.syncNow();
        page.repaint();
        keys << double(clock.nsecsElapsed()) / 1e6;
    }
    line("search keystroke (query, rebuild, repaint)", median(keys));

    // Where a keystroke goes: the pipeline alone, then the page's rebuild.
    QList<double> pipeline;
    QList<double> rebuild;
    for (int i = 0; i < repeats; ++i) {
        const QString query = i % 2 ? QString() : QString(letters.at((i / 2) % letters.size()));
        QElapsedTimer clock;
        clock.start();
        state->setQuery(query);
        state->rows();
        state->allRows();
        pipeline << double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        page.syncNow();
        rebuild << double(clock.nsecsElapsed()) / 1e6;
        page.repaint();
    }
    line("  of which the query pipeline (rows)", median(pipeline));
    line("  of which the page's rebuild", median(rebuild));
    std::printf("  budget: 16 ms per frame\n");
    return 0;
}
