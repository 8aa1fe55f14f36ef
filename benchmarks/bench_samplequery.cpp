// The samples screen's query pipeline at 100,000 rows (40 packs × 2,500;
// names with tempo and key, tags, categories): the median time of `rows`
// under each sort and direction, each filter, the facets and browse counts,
// one keystroke in the search field (the query changes, then everything the
// page reads is rebuilt), the popular order alone, and the peak memory.
//   bench_samplequery [repeats]      (default: 15)

#include <algorithm>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/lists/HubBrowseCounts.h"
#include "samples/screen/SamplesScreenState.h"

namespace {

int repeats = 15;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Median milliseconds of `measured`, with `prepare` run untimed before each.
double timeIt(const std::function<void()> &prepare, const std::function<void()> &measured)
{
    QList<double> ms;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        measured();
        ms << double(clock.nsecsElapsed()) / 1e6;
    }
    return median(ms);
}

void line(const char *what, double ms)
{
    std::printf("  %-44s %9.2f ms\n", what, ms);
}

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

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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
    QCoreApplication app(argc, argv);
    if (argc > 1)
        repeats = std::max(1, QByteArray(argv[1]).toInt());

    QHash<QString, QList<SampleRow>> rowsByPack;
    const QList<SamplePackIndex> packs = makeLibrary(rowsByPack);
    HubPackDirectory::shared().apply(packs, QStringLiteral("bench"));
    for (const SamplePackIndex &pack : packs)
        HubPackSamples::shared().apply(rowsByPack.value(pack.id), pack.id, QStringLiteral("bench"));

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
    std::printf("peak memory: %.1f MB\n", double(peakKilobytes()) / 1024.0);
    return 0;
}
