// The samples screen's query pipeline at 100,000 rows (40 packs × 2,500;
// names with tempo and key, tags, categories): the median time of `rows`
// under each sort and direction, each filter, the facets and browse counts,
// one keystroke in the search field (the query changes, then everything the
// page reads is rebuilt), the popular order alone, and the peak memory.
//   bench_samplequery [repeats]      (default: 15)

#include <algorithm>
#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "SyntheticSampleLibrary.h"

#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/lists/HubBrowseCounts.h"
#include "samples/screen/SamplesScreenState.h"

namespace {

int repeats = 15;

double timeIt(const std::function<void()> &prepare, const std::function<void()> &measured)
{
    return bench::timeIt(repeats, prepare, measured);
}

void line(const char *what, double ms)
{
    std::printf("  %-44s %9.2f ms\n", what, ms);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useThrowawayHome(home);
    QCoreApplication app(argc, argv);
    if (argc > 1)
        repeats = std::max(1, QByteArray(argv[1]).toInt());

    QHash<QString, QList<SampleRow>> rowsByPack;
    const QList<SamplePackIndex> packs = bench::makeSyntheticLibrary(40, 2500, rowsByPack);
    bench::stageSyntheticLibrary(packs, rowsByPack);

    SamplesScreenState state(nullptr, nullptr);
    std::printf("bench_samplequery: 40 packs x 2,500 rows, median of %d\n", repeats);

    // A pack's rows written again: the store notifies and every derived list
    // of the state is made afresh on its next read.
    const auto storeChange = [&] {
        HubPackSamples::shared().apply(rowsByPack.value(packs.first().id), packs.first().id,
                                       QStringLiteral("bench"));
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

    QElapsedTimer first;
    first.start();
    const int total = int(state.allRows().size());
    line("first build of the packs on view (store change)", double(first.nsecsElapsed()) / 1e6);
    std::printf("  rows: %d\n", total);
    first.restart();
    state.categoryChoices();
    line("row facts for filters and facets (once)", double(first.nsecsElapsed()) / 1e6);
    state.setQuery(QStringLiteral("k"));
    first.restart();
    state.rows();
    line("first search (folds every title once)", double(first.nsecsElapsed()) / 1e6);
    state.setQuery(QString());
    std::printf("each sort's order of every row, made once per packs on view:\n");
    for (SamplesSort sort : allSamplesSorts()) {
        state.setSort(sort);
        first.restart();
        state.rows();
        const QByteArray what = (QStringLiteral("first rows, ") + rawValue(sort)).toUtf8();
        line(what.constData(), double(first.nsecsElapsed()) / 1e6);
    }
    line("store change, then all the page reads", timeIt(storeChange, pageReads));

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
    return 0;
}
