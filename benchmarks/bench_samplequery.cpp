// The samples screen's query pipeline over synthetic packs of 2,500 rows
// (names with tempo and key, tags, categories). First passes, each timed
// once right after a pack set change: what the page reads then, when the
// sort orders made on the worker are ready, the first pass under every sort
// and direction and under each filter. Then the medians of the steady
// passes: a store change (one pack's rows arriving as a list of their own,
// the store taking them) with the page reads, the first rows under a name,
// tempo, key or length sort chosen at once after such a change (before the
// worker's sort orders are ready), `rows` under each sort and
// direction, each filter, the facets and browse counts, one keystroke in the
// search field, the popular order alone; the memory per row and the
// peak memory. Goals at 100,000 rows: a first pass under a new sort < 16 ms,
// a store change with what the page reads < 50 ms; a sort chosen at once
// after a change < 16 ms (< 100 ms at 1,000,000 rows); at every size,
// <= 0.8 KB per row (anonymous resident memory).
//   bench_samplequery [repeats] [rows]   (default: 15 repeats, 100000 rows)
// Yardstick: the figures of the same passes before this code's rewrite.

#include <algorithm>
#include <cstdio>
#include <functional>

#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "SyntheticSampleLibrary.h"

#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/query/HubBrowseCounts.h"
#include "samples/lists/SamplesScreenState.h"

namespace {

int repeats = 15;

double timeIt(const std::function<void()> &prepare, const std::function<void()> &measured)
{
    return bench::timeIt(repeats, prepare, measured);
}

void line(const char *what, double ms)
{
    std::printf("  %-52s %9.2f ms\n", what, ms);
}

double since(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

void verdict(const char *what, double figure, double goal, const char *unit)
{
    std::printf("  goal: %s < %.1f %s: %.2f %s, %s\n", what, goal, unit, figure, unit,
                figure < goal ? "goal met" : "goal missed");
}

void run(int packCount, int perPack)
{
    const long before = bench::residentKilobytes();
    const long beforeAnon = bench::anonymousKilobytes();
    const long beforeHeap = bench::heapKilobytes();
    // The packs reach the store one after another, each made just before,
    // as a client decodes one answer after another.
    QList<SamplePackIndex> packs;
    QList<SampleRow> changed; // one pack's rows, kept for the store changes
    for (int p = 0; p < packCount; ++p) {
        QHash<QString, QList<SampleRow>> rowsByPack;
        packs += bench::makeSyntheticLibrary(1, perPack, rowsByPack, bench::SyntheticRows::full, p);
        HubPackDirectory::shared().apply(packs, QStringLiteral("bench"));
        HubPackSamples::shared().apply(rowsByPack.value(packs.last().id), packs.last().id, QStringLiteral("bench"));
        // The store change hands the store rows like the ones it keeps.
        if (p == 0)
            changed = HubPackSamples::shared().rows(packs.first().id);
    }
    const long staged = bench::residentKilobytes();
    const long stagedAnon = bench::anonymousKilobytes();
    const long stagedHeap = bench::heapKilobytes();

    SamplesScreenState state(nullptr, nullptr);
    std::printf("bench_samplequery: %d packs x %d rows, median of %d\n", packCount, perPack, repeats);

    // A pack's rows written again: the store notifies and every derived list
    // of the state is made afresh on its next read.
    // The rows arrive as a list of their own, as a decoded answer does.
    const auto storeChange = [&] {
        QList<SampleRow> arrived = changed;
        arrived.detach();
        HubPackSamples::shared().apply(arrived, packs.first().id, QStringLiteral("bench"));
    };
    const auto pageReads = [&] {
        state.rows();
        state.categoryChoices();
        state.rankedTags();
        state.derivedKeys();
        state.availableFormats();
        state.bpmRangeWord();
        state.hasFilter();
        state.shownText();
        state.displayWord();
        state.browseCounts();
    };

    // First passes: each timed once, right after the pack set changed, apart
    // from the steady passes below.
    std::printf("first passes after a pack set change (each once):\n");
    QElapsedTimer clock;
    clock.start();
    pageReads();
    const double firstPage = since(clock);
    line("store change + what the page reads (popular)", firstPage);
    const int total = int(state.allRows().size());
    std::printf("  rows: %d\n", total);
    state.waitForSortOrders();
    line("sort orders ready on the worker, after", since(clock));
    double worstSort = 0;
    for (SamplesSort sort : allSamplesSorts())
        for (bool ascending : {true, false}) {
            state.setSort(sort);
            state.setSortAscending(ascending);
            clock.restart();
            state.rows();
            const double ms = since(clock);
            worstSort = std::max(worstSort, ms);
            const QByteArray what = (QStringLiteral("first rows, ") + rawValue(sort)
                                     + (ascending ? QStringLiteral(" ascending") : QStringLiteral(" descending")))
                                        .toUtf8();
            line(what.constData(), ms);
        }
    // A sort chosen at once after the packs change, before the worker's
    // orders are ready: what a person clicking a column header right after a
    // pack lands waits for. The page has read the rows under the popular
    // order (untimed), which sets the worker going; the click's first rows
    // are timed, waiting for whatever the worker has left.
    std::printf("a sort chosen at once after the packs change (median of %d):\n", repeats);
    double worstAtOnce = 0;
    for (SamplesSort sort : {SamplesSort::name, SamplesSort::bpm, SamplesSort::key, SamplesSort::length}) {
        const double ms = timeIt(
            [&] {
                state.setSort(SamplesSort::popular);
                state.setSortAscending(true);
                storeChange();
                pageReads();
                state.setSort(sort);
            },
            [&] { state.rows(); });
        worstAtOnce = std::max(worstAtOnce, ms);
        const QByteArray what = (QStringLiteral("first rows, ") + rawValue(sort)
                                 + QStringLiteral(", chosen at once after a change"))
                                    .toUtf8();
        line(what.constData(), ms);
    }
    state.setSort(SamplesSort::popular);
    // One frame at 100,000 rows and below; a 1,000,000-row library gets
    // 100 ms.
    const double atOnceGoal = total >= 1000000 ? 100 : 16;
    const QByteArray atOnceWhat = QByteArray("sorted first page, sort chosen at once after a change, ")
                                  + QByteArray::number(total) + " rows (slowest of name, tempo, key, length)";
    verdict(atOnceWhat.constData(), worstAtOnce, atOnceGoal, "ms");

    storeChange();
    pageReads();
    state.waitForSortOrders();
    const QList<std::pair<const char *, std::function<void()>>> firstFilters{
        {"search \"kick\"", [&] { state.setQuery(QStringLiteral("kick")); }},
        {"tempo 120-130", [&] { state.setBpmFilter(HubClosedRange{120, 130}); }},
        {"key A minor", [&] {
             state.setKeyRoots({QStringLiteral("A")});
             state.setKeyMode(HubKeyMode::minor);
         }},
        {"category Bass", [&] { state.setCategorySelection({QStringLiteral("Bass")}); }},
        {"tag loop", [&] { state.setTagFilter(QStringLiteral("loop")); }},
        {"format WAV", [&] { state.setFormatFilter(QStringLiteral("WAV")); }},
    };
    for (const auto &[name, set] : firstFilters) {
        set();
        clock.restart();
        state.rows();
        const QByteArray what = QByteArray("first filter pass, ") + name;
        line(what.constData(), since(clock));
        state.clearFilters();
    }

    std::printf("steady passes (median):\n");
    // The pack's rows arrive (untimed); the store takes them, then the page
    // reads: both timed.
    QList<SampleRow> arrived;
    const double change = timeIt(
        [&] {
            arrived = changed;
            arrived.detach();
        },
        [&] {
            HubPackSamples::shared().apply(arrived, packs.first().id, QStringLiteral("bench"));
            pageReads();
        });
    line("store change, then all the page reads", change);
    // The benchmark's own spare list of the pack's rows shares the store's
    // again, so that it does not count as the screen's memory.
    arrived = {};
    changed = HubPackSamples::shared().rows(packs.first().id);
    // Read once the worker has made the sort orders of the last change: the
    // orders it keeps count, its working memory (a collation key per row,
    // let go when it is done) does not, however far it has got by now.
    state.waitForSortOrders();
    const long derived = bench::residentKilobytes();
    const long derivedAnon = bench::anonymousKilobytes();
    const long derivedHeap = bench::heapKilobytes();
    // Anonymous resident memory: what the rows and lists hold, without the
    // pages of code and read-only data paged in on first use.
    const double perRow = double(derivedAnon - beforeAnon) * 1024.0 / total;
    std::printf("memory per row, anonymous resident: store %.0f bytes, store + the state's derived lists %.0f bytes"
                " (goal <= 819: %s)\n",
                double(stagedAnon - beforeAnon) * 1024.0 / total, perRow, perRow <= 819 ? "goal met" : "goal missed");
    std::printf("memory per row, all resident (with pages of code first touched): store %.0f bytes,"
                " store + the state's derived lists %.0f bytes\n",
                double(staged - before) * 1024.0 / total, double(derived - before) * 1024.0 / total);
    std::printf("memory per row, heap in use: store %.0f bytes, store + the state's derived lists %.0f bytes\n",
                double(stagedHeap - beforeHeap) * 1024.0 / total, double(derivedHeap - beforeHeap) * 1024.0 / total);
    if (total >= 100000 && total < 1000000) {
        verdict("first pass under a new sort (orders ready)", worstSort, 16, "ms");
        verdict("store change + what the page reads, first", firstPage, 50, "ms");
        verdict("store change + what the page reads, steady", change, 50, "ms");
    }

    // Every sort and direction, with no filter and with a search, a tempo
    // range, a key and a category set.
    const QList<std::pair<const char *, std::function<void()>>> settings{
        {"no filter", [&] { state.clearFilters(); }},
        {"search+tempo+key+category", [&] {
             state.clearFilters();
             state.setQuery(QStringLiteral("a"));
             state.setBpmFilter(HubClosedRange{90, 140});
             state.setKeyRoots({QStringLiteral("A"), QStringLiteral("C")});
             state.setCategorySelection({QStringLiteral("Bass"), QStringLiteral("Synth")});
         }},
    };
    for (const auto &[name, apply] : settings) {
        std::printf("sorts, %s (query, filters and sort):\n", name);
        apply();
        state.rows();
        std::printf("  rows listed: %d\n", int(state.rows().size()));
        for (SamplesSort sort : allSamplesSorts())
            for (bool ascending : {true, false}) {
                const QByteArray what = (QStringLiteral("rows, ") + rawValue(sort)
                                         + (ascending ? QStringLiteral(" ascending") : QStringLiteral(" descending")))
                                            .toUtf8();
                const double ms = timeIt(
                    [&] {
                        // Another query drops every filtered list, so the
                        // whole pass runs again.
                        const QString query = state.query();
                        state.setQuery(query + QLatin1Char('#'));
                        state.setSort(sort);
                        state.setSortAscending(ascending);
                        state.setQuery(query);
                    },
                    [&] { state.rows(); });
                line(what.constData(), ms);
            }
    }
    state.clearFilters();
    state.setSort(SamplesSort::popular);
    state.setSortAscending(true);
    const QList<SampleRow> all = state.allRows();
    std::printf("popular order of every row:\n");
    const auto refilter = [&] {
        state.setQuery(QStringLiteral("#"));
        state.setQuery(QString());
    };
    line("the state's (shuffle made once per packs)", timeIt(refilter, [&] { state.rows(); }));
    line("HubPopularOrder::order, from scratch", timeIt([] {}, [&] { HubPopularOrder::order(all, state.shownPacks()); }));

    std::printf("filters (popular order):\n");
    struct Filter
    {
        const char *name;
        std::function<void()> set;
    };
    const QList<Filter> filters{
        {"search \"kick\"", [&] { state.setQuery(QStringLiteral("kick")); }},
        {"browse kind drums", [&] { state.setBrowseKindState(HubBrowseCategory::drums); }},
        {"favorites tab", [&] { state.setTabState(HubSamplesTab::favorites); }},
        {"format WAV", [&] { state.setFormatFilter(QStringLiteral("WAV")); }},
        {"type LOOP", [&] { state.setTypeFilter(QStringLiteral("LOOP")); }},
        {"tempo 120-130", [&] { state.setBpmFilter(HubClosedRange{120, 130}); }},
        {"key A minor", [&] {
             state.setKeyRoots({QStringLiteral("A")});
             state.setKeyMode(HubKeyMode::minor);
         }},
        {"category Bass", [&] { state.setCategorySelection({QStringLiteral("Bass")}); }},
        {"tag loop", [&] { state.setTagFilter(QStringLiteral("loop")); }},
        {"source previews", [&] { state.setSource(SamplesSource::previews); }},
    };
    for (const Filter &filter : filters) {
        const double ms = timeIt(
            [&] {
                state.clearFilters();
                state.setTabState(HubSamplesTab::sounds);
                state.setBrowseKindState(std::nullopt);
                state.rows();
                filter.set();
            },
            [&] { state.rows(); });
        line(filter.name, ms);
    }
    state.clearFilters();
    state.setTabState(HubSamplesTab::sounds);

    std::printf("facets (no filter):\n");
    const auto fresh = [&] {
        state.setQuery(QStringLiteral("x"));
        state.setQuery(QString());
    };
    line("categories", timeIt([] {}, [&] { state.categories(); }));
    line("categoryChoices", timeIt(fresh, [&] { state.categoryChoices(); }));
    line("rankedTags", timeIt(fresh, [&] { state.rankedTags(); }));
    line("derivedKeys", timeIt(fresh, [&] { state.derivedKeys(); }));
    line("availableFormats", timeIt(fresh, [&] { state.availableFormats(); }));
    line("bpmBounds and bpmRangeWord", timeIt(fresh, [&] {
             state.bpmBounds();
             state.bpmRangeWord();
         }));
    line("browseCounts (counting every row)", timeIt([] {}, [&] { HubBrowseCounts counts(all); }));

    std::printf("keystroke:\n");
    const QString typed = QStringLiteral("kick drums 1");
    int at = 0;
    const double keystroke = timeIt(
        [&] {
            if (at >= typed.size())
                at = 0;
        },
        [&] {
            state.setQuery(typed.left(++at));
            pageReads();
        });
    line("one keystroke, all the page reads", keystroke);
    std::printf("peak memory: %.1f MB\n", double(bench::peakKilobytes()) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useThrowawayHome(home);
    QCoreApplication app(argc, argv);
    if (argc > 1)
        repeats = std::max(1, QByteArray(argv[1]).toInt());
    // One size per run keeps each size's memory figures its own.
    const int rows = argc > 2 ? QByteArray(argv[2]).toInt() : 100000;
    const int perPack = std::min(rows, 2500);
    run((rows + perPack - 1) / perPack, perPack);
    return 0;
}
