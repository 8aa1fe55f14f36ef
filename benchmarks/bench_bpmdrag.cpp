// A tempo knob dragged over 100,000 rows (40 packs x 2,500): the filter pass
// for a narrow and a wide tempo span, then a drag of 240 reports 4 ms apart
// (a 250 Hz pointer, by the wall clock) with a list that, like the sample table, reads `rows`
// once per event-loop turn after a change. Reported for reports that go
// straight to the filter and for the knob path that keeps the list to one
// pass a frame: passes run, the longest turn, and the drag's length.
//   bench_bpmdrag [repeats]      (default: 9)

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "SyntheticSampleLibrary.h"

#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/SamplesScreenState.h"

namespace {

double medianPass(SamplesScreenState &state, const HubClosedRange &range, int repeats)
{
    QList<double> ms;
    for (int i = 0; i < repeats; ++i) {
        state.setBpmFilter(std::nullopt);
        state.rows();
        state.setBpmFilter(range);
        QElapsedTimer clock;
        clock.start();
        state.rows();
        ms << double(clock.nsecsElapsed()) / 1e6;
    }
    return bench::median(ms);
}

struct Drag
{
    int passes = 0;
    double longestTurnMs = 0;
    double totalMs = 0;
    bool endsOnLast = false;
};

// 240 reports 4 ms apart, the high knob sweeping from `from` to `to` and
// back with the low knob at `low`.
// With `jitter` it steps between `from` and `to` on every report instead.
Drag drag(SamplesScreenState &state, bool paced, qint64 low, qint64 from, qint64 to, bool jitter)
{
    state.setBpmFilter(HubClosedRange{low, from});
    state.rows();
    Drag result;
    bool refreshQueued = false;
    QObject consumer;
    QObject::connect(&state, &SamplesScreenState::derivedChanged, &consumer, [&] {
        if (refreshQueued)
            return;
        refreshQueued = true;
        QTimer::singleShot(0, &consumer, [&] {
            refreshQueued = false;
            QElapsedTimer turn;
            turn.start();
            state.rows();
            ++result.passes;
            result.longestTurnMs = std::max(result.longestTurnMs, double(turn.nsecsElapsed()) / 1e6);
        });
    });
    // Reports come by the wall clock, 4 ms apart; a turn that ran long finds
    // the backlog waiting, as a pointer that is not compressed delivers it.
    const int reports = 240;
    int sent = 0;
    bool released = false;
    HubClosedRange last{low, from};
    QElapsedTimer clock;
    clock.start();
    while (sent < reports || refreshQueued || !released) {
        const int due = std::min<int>(reports, int(clock.nsecsElapsed() / 4000000) + 1);
        for (; sent < due; ++sent) {
            const int step = sent < reports / 2 ? sent : reports - sent;
            last = HubClosedRange{low, jitter ? from + (sent % 2) * (to - from)
                                              : from + step * (to - from) / (reports / 2)};
            if (paced)
                state.moveBpmKnob(last);
            else
                state.setBpmFilter(last);
        }
        if (sent == reports && !released) {
            released = true;
            if (paced)
                state.releaseBpmKnob();
        }
        QCoreApplication::processEvents();
    }
    result.totalMs = double(clock.nsecsElapsed()) / 1e6;
    const QList<SampleRow> &rows = state.rows();
    result.endsOnLast = std::all_of(rows.cbegin(), rows.cend(),
                                    [&](const SampleRow &row) { return row.bpm && last.contains(*row.bpm); });
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useThrowawayHome(home);
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;

    QHash<QString, QList<SampleRow>> rowsByPack;
    bench::stageSyntheticLibrary(bench::makeSyntheticLibrary(40, 2500, rowsByPack, bench::SyntheticRows::tempoOnly),
                                 rowsByPack);
    SamplesScreenState state(nullptr, nullptr);
    state.setTabState(HubSamplesTab::sounds);
    std::printf("bench_bpmdrag: %d rows, median of %d\n", int(state.allRows().size()), repeats);
    std::printf("  %-44s %9.2f ms\n", "pass, tempo 120-130", medianPass(state, {120, 130}, repeats));
    std::printf("  %-44s %9.2f ms\n", "pass, tempo 70-179 (every tempo)", medianPass(state, {70, 179}, repeats));
    struct Sweep
    {
        const char *name;
        qint64 low, from, to;
        bool jitter;
    };
    bool knobMet = true;
    for (const Sweep &sweep : {Sweep{"high knob 100 to 179 and back over low 70", 70, 100, 179, false},
                               Sweep{"high knob between 125 and 126 over low 120", 120, 125, 126, true}})
    for (bool paced : {false, true}) {
        const Drag d = drag(state, paced, sweep.low, sweep.from, sweep.to, sweep.jitter);
        std::printf("drag, %s, %s:\n", sweep.name,
                    paced ? "knob path (one pass a frame)" : "every report straight to the filter");
        std::printf("  passes %d for 240 reports, longest turn %.2f ms, drag took %.0f ms (0.96 s of pointer), "
                    "list ends on the last value: %s\n",
                    d.passes, d.longestTurnMs, d.totalMs, d.endsOnLast ? "yes" : "NO");
        if (paced) {
            const bool ok = d.longestTurnMs <= 16 && d.endsOnLast;
            knobMet = knobMet && ok;
            std::printf("  goal: no turn over one frame (16 ms), the list on the last value: %s\n",
                        ok ? "goal met" : "goal missed");
        }
    }
    std::printf("tempo knob drag: %s\n", knobMet ? "goal met" : "goal missed");
    return 0;
}
