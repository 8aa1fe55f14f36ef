#include "samples/lists/HubSampleColumns.h"

#include <algorithm>
#include <cmath>

HubSampleColumns::HubSampleColumns(bool allView, double width)
    : isAllView(allView)
    , showsPackCol(allView && width >= 696)
    , showsBpm(width >= 516)
    , showsKey(width >= 596)
    , showsWave(width >= 816)
{
    const double cap = isAllView ? 260 : 340;
    if (showsWave && std::isfinite(width)) {
        // With the waveform shown every optional column of the view shows too.
        const double reserved = isAllView ? 540 : 420;
        wave = std::max(120.0, std::min(cap, width - reserved - 200));
    } else {
        wave = cap;
    }
}
