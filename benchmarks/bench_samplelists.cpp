// The sample table at 10,000, 100,000 and 1,000,000 rows of synthetic packs,
// offscreen: the samples screen's query + filter + sort pass per sort and
// direction (no filter, then a query with a tempo range, key and category),
// facet counting, the model swap after a filter change until the list can
// paint (the model reads the screen's pick in place: no row is copied),
// viewport paints per frame at 1200 x 800 with all columns and 200-bin waves
// while scrolling, rows repainted per pointer move, and the memory per row:
// the rows, the screen's derived lists, the table, and 200-bin waves for the
// rows shown (a row's bars are read when it first appears). The table lives
// in a window shown before the count starts, as the screen lives in the
// application's window; the goal reads anonymous resident memory (resident
// and heap figures beside it).
// Goals: model swap < 4 ms at 100,000 rows; <= 0.8 KB per row.
//   bench_samplelists [repeats] [rows]   (default: 9 repeats; 10000 and 100000 rows)
// Give one row count per run for memory figures of that size alone.
// Yardstick: the figures of the same passes before this code's rewrite.

#include <algorithm>
#include <cstdio>
#include <functional>

#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include "SyntheticSampleLibrary.h"

#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/HubSampleRowParts.h"
#include "samples/lists/HubSampleTable.h"
#include "samples/lists/HubSampleTableModel.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/KimbetTheme.h"

namespace {

int repeats = 9;

double timeIt(const std::function<void()> &prepare, const std::function<void()> &measured)
{
    return bench::timeIt(repeats, prepare, measured);
}

void line(const QString &what, double ms)
{
    std::printf("  %-52s %9.2f ms\n", what.toUtf8().constData(), ms);
}

void setFilters(SamplesScreenState &state, bool on)
{
    state.setQuery(on ? QStringLiteral("a") : QString());
    state.setBpmFilter(on ? std::optional<HubClosedRange>(HubClosedRange{90, 150}) : std::nullopt);
    state.setKeyRoots(on ? QSet<QString>{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("G")} : QSet<QString>());
    state.setCategorySelection(on ? QSet<QString>{QStringLiteral("Drums"), QStringLiteral("Bass"),
                                                  QStringLiteral("Keys")}
                                  : QSet<QString>());
}

// Resident memory, its anonymous part and the heap's own count, read together.
struct Mark
{
    long rss = bench::residentKilobytes();
    long anon = bench::anonymousKilobytes();
    long heap = bench::heapKilobytes();
};

void memoryLine(const QString &what, const Mark &from, const Mark &to)
{
    std::printf("  %-54s %8.1f MB %8.1f MB %8.1f MB\n", what.toUtf8().constData(), double(to.rss - from.rss) / 1024.0,
                double(to.anon - from.anon) / 1024.0, double(to.heap - from.heap) / 1024.0);
}

void run(int total, QWidget &window)
{
    const Mark before;
    // Packs of 2,500 rows, or one pack of them all below that. They reach
    // the store one after another, each made just before, as a client
    // decodes one answer after another.
    const int perPack = std::min(total, 2500);
    QList<SamplePackIndex> packs;
    for (int p = 0; p < (total + perPack - 1) / perPack; ++p) {
        QHash<QString, QList<SampleRow>> rowsByPack;
        packs += bench::makeSyntheticLibrary(1, perPack, rowsByPack, bench::SyntheticRows::full, p);
        HubPackDirectory::shared().apply(packs, QStringLiteral("bench"));
        HubPackSamples::shared().apply(rowsByPack.value(packs.last().id), packs.last().id, QStringLiteral("bench"));
    }

    SamplesScreenState state(nullptr, nullptr);
    state.setTabState(HubSamplesTab::sounds);
    state.rows();
    // The sort orders made on the worker for these rows are kept and count
    // here; its working memory while it makes them does not.
    state.waitForSortOrders();
    const Mark rowsKb;
    std::printf("\n%d rows (%lld packs), median of %d\n", total, static_cast<long long>(packs.size()), repeats);

    // ---- waves for the rows of the first screens, as their rows appear ----
    const int wavedRows = int(std::min<qsizetype>(state.rows().size(), 200));
    {
        QList<float> bins(200);
        for (int i = 0; i < 200; ++i)
            bins[i] = float(0.1 + 0.9 * std::abs(std::sin(i * 0.37)));
        const HubPickedRows shown = state.rows();
        for (int r = 0; r < wavedRows; ++r) {
            const SampleRow &row = shown.at(r);
            QList<float> own(bins);
            own[0] = float(row.index % 7) / 7.0f; // its own copy, as peaks arrive
            HubPackContents::shared().rememberBins(own, row.packID, row.origin.path);
        }
    }
    const Mark wavesKb;

    // ---- the pass ----
    std::printf(" query + filter + sort (rows):\n");
    for (bool filtered : {false, true}) {
        setFilters(state, filtered);
        for (SamplesSort sort : allSamplesSorts())
            for (bool ascending : {true, false}) {
                if (sort == SamplesSort::popular && !ascending)
                    continue;
                const double ms = timeIt(
                    [&] {
                        // A filter change drops the derived lists; the
                        // sort's own order, kept while the row set holds, stays.
                        state.setSort(sort);
                        state.setSortAscending(ascending);
                        state.setFormatFilter(QStringLiteral("none"));
                        state.rows();
                        state.setFormatFilter(std::nullopt);
                    },
                    [&] { state.rows(); });
                line(QStringLiteral("%1 %2%3 (%4 rows)")
                         .arg(filtered ? QStringLiteral("filtered") : QStringLiteral("all"), rawValue(sort),
                              sort == SamplesSort::popular ? QString()
                                                           : (ascending ? QStringLiteral(" asc") : QStringLiteral(" desc")))
                         .arg(state.rows().size()),
                     ms);
            }
    }
    setFilters(state, false);
    state.setSort(SamplesSort::popular);
    state.setSortAscending(true);

    // ---- facets ----
    std::printf(" facets after a query change:\n");
    int flip = 0;
    const auto change = [&] { state.setQuery((flip++ % 2) ? QStringLiteral("k") : QStringLiteral("s")); };
    line(QStringLiteral("categories + category choices"), timeIt(change, [&] {
             state.categories();
             state.categoryChoices();
         }));
    line(QStringLiteral("ranked tags"), timeIt(change, [&] { state.rankedTags(); }));
    line(QStringLiteral("derived keys"), timeIt(change, [&] { state.derivedKeys(); }));
    line(QStringLiteral("available formats"), timeIt(change, [&] { state.availableFormats(); }));
    line(QStringLiteral("bpm bounds"), timeIt(change, [&] { state.bpmBounds(); }));
    line(QStringLiteral("browse counts"), timeIt(change, [&] { state.browseCounts(); }));
    state.setQuery(QString());

    state.rows();
    const Mark passKb;

    // ---- the table ----
    auto *table = new HubSampleTable(&state, &window);
    table->resize(window.size());
    table->show();
    QApplication::processEvents();
    table->refresh();
    HubSampleListView *list = table->listView();
    QWidget *viewport = list->viewport();
    viewport->repaint();
    const Mark shownKb;

    std::printf(" model swap after a filter change, until the list can paint:\n");
    int query = 0;
    const double swap = timeIt([&] { state.setQuery(query++ % 2 ? QStringLiteral("kick") : QStringLiteral("snare")); },
                               [&] {
                                   table->refresh();
                                   list->doItemsLayout();
                               });
    line(QStringLiteral("rows + model reset + layout"), swap);
    {
        // The swap alone: the model takes the new pick.
        int flips = 0;
        const double taking = timeIt(
            [&] {
                state.setQuery(flips++ % 2 ? QStringLiteral("kick") : QStringLiteral("snare"));
                state.rows();
            },
            [&] { table->tableModel()->setRows(state.rows()); });
        line(QStringLiteral("model swap alone (the pick, no row copied)"), taking);
        if (total >= 100000 && total < 1000000)
            std::printf("  goal: model swap < 4 ms: %.2f ms, %s\n", taking, taking < 4 ? "goal met" : "goal missed");
    }
    const double firstPaint = timeIt([&] {
        state.setQuery(query++ % 2 ? QStringLiteral("kick") : QStringLiteral("snare"));
        table->refresh();
    }, [&] { viewport->repaint(); });
    line(QStringLiteral("first frame after the swap"), firstPaint);
    state.setQuery(QString());
    table->refresh();


    std::printf(" viewport paint at 1200 x 800, all columns, 200-bin waves, scrolling:\n");
    QScrollBar *bar = list->verticalScrollBar();
    QList<double> frames;
    const int step = 37;
    const int frameCount = std::min(600, bar->maximum() / step);
    for (int f = 0; f < frameCount; ++f) {
        bar->setValue(f * step);
        QElapsedTimer clock;
        clock.start();
        viewport->repaint();
        frames << double(clock.nsecsElapsed()) / 1e6;
    }
    const double worst = frames.isEmpty() ? 0 : *std::max_element(frames.cbegin(), frames.cend());
    const double worstLater = frames.size() < 2 ? 0 : *std::max_element(frames.cbegin() + 1, frames.cend());
    line(QStringLiteral("median frame (%1 frames)").arg(frames.size()), bench::median(frames));
    line(QStringLiteral("worst frame"), worst);
    line(QStringLiteral("worst frame after the first"), worstLater);

    // ---- pointer ----
    bar->setValue(0);
    QApplication::processEvents();
    int most = 0;
    int sum = 0;
    const int moves = 16;
    for (int m = 0; m < moves; ++m) {
        const QPoint at = list->rowRect(m % 14).center();
        list->resetPaintedRows();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QApplication::processEvents();
        most = std::max(most, list->paintedRows());
        sum += list->paintedRows();
    }
    std::printf(" rows repainted per pointer move: mean %.2f, most %d\n", double(sum) / moves, most);

    // ---- memory ----
    const int stateBefore = list->rowStateCount();
    const Mark beforeScrollKb;
    for (int v = 0; v <= bar->maximum(); v += viewport->height())
        bar->setValue(v);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const Mark scrolledKb;
    std::printf(" memory:                                                 resident  anonymous       heap\n");
    memoryLine(QStringLiteral("the rows alone"), before, rowsKb);
    memoryLine(QStringLiteral("+ 200-bin waves for the first %1 rows").arg(wavedRows), rowsKb, wavesKb);
    memoryLine(QStringLiteral("+ the screen's kept orders, folded texts, listed rows"), wavesKb, passKb);
    memoryLine(QStringLiteral("+ the table shown and painted"), passKb, shownKb);
    memoryLine(QStringLiteral("+ swaps, frames and pointer moves above"), shownKb, beforeScrollKb);
    memoryLine(QStringLiteral("+ after scrolling the whole list once"), beforeScrollKb, scrolledKb);
    // The goal reads the anonymous part: what the rows, lists, waves and the
    // table hold. Code and read-only data paged in on first use are shown
    // beside it; they are the same at any row count.
    const double perRow = double(scrolledKb.anon - before.anon) * 1024.0 / total;
    std::printf("  bytes per row, everything above, anonymous resident: %.0f (goal <= 819: %s)\n", perRow,
                perRow <= 819 ? "goal met" : "goal missed");
    std::printf("  bytes per row, all resident (with pages of code first touched): %.0f; heap in use: %.0f\n",
                double(scrolledKb.rss - before.rss) * 1024.0 / total,
                double(scrolledKb.heap - before.heap) * 1024.0 / total);
    std::printf("  per-row view state: %d entries at the top, %d after the whole list\n", stateBefore,
                list->rowStateCount());
    std::printf("  pack words kept for the run (one per row id drawn): %lld\n",
                static_cast<long long>(HubSampleRowWords::cache().size()));
    delete table;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useThrowawayHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Hover fades land at once: one pointer move, one set of repaints.
    qputenv("HUB_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    if (argc > 1)
        repeats = std::max(1, QByteArray(argv[1]).toInt());
    std::printf("bench_samplelists\n");
    // The application's window is up before the samples screen opens: its
    // backing store, the theme's faces and the widget code that any painted
    // window needs belong to the application, not to the screen's rows. The
    // table is shown inside it, as the screen is in the application.
    QWidget window;
    window.resize(1200, 800);
    (void)KimbetTheme::usableFaces();
    window.show();
    QApplication::processEvents();
    window.repaint();
    std::printf("the application's window, 1200 x 800, shown with the theme's faces (not counted below): %.1f MB resident\n",
                double(bench::residentKilobytes()) / 1024.0);
    if (argc > 2) {
        run(std::max(1, QByteArray(argv[2]).toInt()), window);
        return 0;
    }
    for (int total : {10000, 100000})
        run(total, window);
    return 0;
}
