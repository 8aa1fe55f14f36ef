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

#include "SyntheticSampleLibrary.h"

#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/HubHeaderCollapse.h"
#include "samples/screen/SamplesScreen.h"

namespace {

int repeats = 30;

void line(const char *what, double ms)
{
    std::printf("  %-52s %9.2f ms\n", what, ms);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useThrowawayHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        repeats = std::max(1, QByteArray(argv[1]).toInt());

    QHash<QString, QList<SampleRow>> rowsByPack;
    const QList<SamplePackIndex> packs = bench::makeSyntheticLibrary(40, 2500, rowsByPack);
    bench::stageSyntheticLibrary(packs, rowsByPack);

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
    line("fold step (fraction moves, page repaints)", bench::median(fold));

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
    line("search keystroke (query, rebuild, repaint)", bench::median(keys));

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
    line("  of which the query pipeline (rows)", bench::median(pipeline));
    line("  of which the page's rebuild", bench::median(rebuild));
    const double foldMs = bench::median(fold), keyMs = bench::median(keys);
    std::printf("  budget: 16 ms per frame: fold step %.2f ms, keystroke %.2f ms: %s\n", foldMs, keyMs,
                foldMs <= 16 && keyMs <= 16 ? "goal met" : "goal missed");
    return 0;
}
