// The sample table at 1,000, 10,000 and 100,000 rows of synthetic packs,
// offscreen: the samples screen's query + filter + sort pass per sort and
// direction (no filter, then a query with a tempo range, key and category),
// facet counting, the model swap after a filter change until the list can
// paint, viewport paints per frame at 1200 x 800 with all columns and
// 200-bin waves while scrolling, rows repainted per pointer move, and the
// resident memory of the rows, of 200-bin waves for every row, and after
// scrolling the whole list once.
//   bench_samplelists [repeats] [rows]   (default: 9 repeats; 1000, 10000 and 100000 rows)
// Give one row count per run for memory figures of that size alone.

#include <algorithm>
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/HubSampleRowParts.h"
#include "samples/lists/HubSampleTable.h"
#include "samples/lists/HubSampleTableModel.h"
#include "samples/screen/SamplesScreenState.h"

namespace {

int repeats = 9;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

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

void line(const QString &what, double ms)
{
    std::printf("  %-52s %9.2f ms\n", what.toUtf8().constData(), ms);
}

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : status.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

QList<SamplePackIndex> makeLibrary(int total, QHash<QString, QList<SampleRow>> &rowsByPack)
{
    static const char *const categories[] = {"Drums", "Bass", "Synth", "Vocals", "FX", "Pads", "Keys", "Perc"};
    static const char *const words[] = {"Kick", "Snare", "Hat", "Sub", "Lead", "Chop", "Riser", "Pad", "Stab", "Shaker"};
    static const char *const keys[] = {"Am", "C", "F#min", "Ebm", "G", "Bb", "Dmaj", "E"};
    static const char *const formats[] = {"wav", "WAV", "aif", "flac"};
    const HubBrowseCategory browse[] = {HubBrowseCategory::drums, HubBrowseCategory::bass,
                                        HubBrowseCategory::instruments, HubBrowseCategory::vocals,
                                        HubBrowseCategory::fx};
    const int perPack = std::min(total, 2500);
    const int packCount = (total + perPack - 1) / perPack;
    QList<SamplePackIndex> packs;
    for (int p = 0; p < packCount; ++p) {
        SamplePackIndex pack;
        pack.id = QStringLiteral("pack-%1").arg(p, 2, 10, QLatin1Char('0'));
        pack.name = QStringLiteral("PACK %1").arg(p);
        QList<SampleRow> rows;
        rows.reserve(perPack);
        for (int i = 0; i < perPack; ++i) {
            const int n = p * perPack + i;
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

void setFilters(SamplesScreenState &state, bool on)
{
    state.setQuery(on ? QStringLiteral("a") : QString());
    state.setBpmFilter(on ? std::optional<HubClosedRange>(HubClosedRange{90, 150}) : std::nullopt);
    state.setKeyRoots(on ? QSet<QString>{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("G")} : QSet<QString>());
    state.setCategorySelection(on ? QSet<QString>{QStringLiteral("Drums"), QStringLiteral("Bass"),
                                                  QStringLiteral("Keys")}
                                  : QSet<QString>());
}

void run(int total)
{
    QHash<QString, QList<SampleRow>> rowsByPack;
    const long before = residentKilobytes();
    const QList<SamplePackIndex> packs = makeLibrary(total, rowsByPack);
    HubPackDirectory::shared().apply(packs, QStringLiteral("bench"));
    for (const SamplePackIndex &pack : packs)
        HubPackSamples::shared().apply(rowsByPack.value(pack.id), pack.id, QStringLiteral("bench"));
    rowsByPack.clear();

    SamplesScreenState state(nullptr, nullptr);
    state.setTabState(HubSamplesTab::sounds);
    state.rows();
    const long rowsKb = residentKilobytes();
    std::printf("\n%d rows (%lld packs), median of %d\n", total, static_cast<long long>(packs.size()), repeats);

    // ---- waves for every sample ----
    {
        QList<float> bins(200);
        for (int i = 0; i < 200; ++i)
            bins[i] = float(0.1 + 0.9 * std::abs(std::sin(i * 0.37)));
        const QList<SampleRow> &all = state.allRows();
        for (const SampleRow &row : all) {
            QList<float> own(bins);
            own[0] = float(row.index % 7) / 7.0f; // its own copy, as peaks arrive
            HubPackContents::shared().rememberBins(own, row.packID, row.origin.path);
        }
    }
    const long wavesKb = residentKilobytes();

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
    const long passKb = residentKilobytes();

    // ---- the table ----
    auto *table = new HubSampleTable(&state);
    table->resize(1200, 800);
    table->show();
    QApplication::processEvents();
    table->refresh();
    HubSampleListView *list = table->listView();
    QWidget *viewport = list->viewport();
    viewport->repaint();
    const long shownKb = residentKilobytes();

    std::printf(" model swap after a filter change, until the list can paint:\n");
    int query = 0;
    const double swap = timeIt([&] { state.setQuery(query++ % 2 ? QStringLiteral("kick") : QStringLiteral("snare")); },
                               [&] {
                                   table->refresh();
                                   list->doItemsLayout();
                               });
    line(QStringLiteral("rows + model reset + layout"), swap);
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
    line(QStringLiteral("median frame (%1 frames)").arg(frames.size()), median(frames));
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
    const long beforeScrollKb = residentKilobytes();
    for (int v = 0; v <= bar->maximum(); v += viewport->height())
        bar->setValue(v);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const long scrolledKb = residentKilobytes();
    std::printf(" memory (resident):\n");
    std::printf("  %-52s %9.1f MB\n", "the rows alone", double(rowsKb - before) / 1024.0);
    std::printf("  %-52s %9.1f MB\n", "+ 200-bin waves for every row", double(wavesKb - rowsKb) / 1024.0);
    std::printf("  %-52s %9.1f MB\n", "+ the screen's kept orders, folded texts, listed rows",
                double(passKb - wavesKb) / 1024.0);
    std::printf("  %-52s %9.1f MB\n", "+ the table shown and painted", double(shownKb - passKb) / 1024.0);
    std::printf("  %-52s %9.1f MB\n", "+ swaps, frames and pointer moves above", double(beforeScrollKb - shownKb) / 1024.0);
    std::printf("  %-52s %9.1f MB\n", "+ after scrolling the whole list once", double(scrolledKb - beforeScrollKb) / 1024.0);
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
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Hover fades land at once: one pointer move, one set of repaints.
    qputenv("HUB_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    if (argc > 1)
        repeats = std::max(1, QByteArray(argv[1]).toInt());
    std::printf("bench_samplelists\n");
    if (argc > 2) {
        run(std::max(1, QByteArray(argv[2]).toInt()));
        return 0;
    }
    for (int total : {1000, 10000, 100000})
        run(total);
    return 0;
}
