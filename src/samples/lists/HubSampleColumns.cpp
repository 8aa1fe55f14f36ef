/*
 * Works out which optional columns of the sample table show at a given width and how wide the
 * waveform is, then lays every column out left to right from fixed widths. The constructor picks
 * the waveform width once; layout then hands the name column whatever the other columns leave.
 */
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
    const double cap = isAllView ? allViewCap : otherViewCap;
    // Worked case: the all view at width 1000 shows pack, BPM, key and waveform; the reserved
    // width is 38+40+64+112+64+70+170 = 558, so wave = max(120, min(260, 1000-558-200)) = 242.
    if (showsWave && std::isfinite(width)) {
        // With the waveform shown every optional column of the view shows
        // too; the name column keeps 200 points wherever the width allows.
        wave = std::max(120.0, std::min(cap, width - reservedWidth() - 200));
    } else {
        // Also taken for an infinite width, where the subtraction above would give no usable
        // number.
        wave = cap;
    }
}

double HubSampleColumns::reservedWidth() const
{
    double reserved = gutterWidth + numberWidth + lengthWidth() + getWidth;
    if (showsBpm)
        reserved += bpmWidth();
    if (showsKey)
        reserved += keyWidth();
    if (showsPackCol)
        reserved += packWidth;
    return reserved;
}

HubSampleColumns::Layout HubSampleColumns::layout(double width) const
{
    Layout out;
    double x = 0;
    const auto place = [&x](Span &span, double w, bool shown) {
        span.x = x;
        span.width = shown ? w : 0;
        span.shown = shown;
        x += span.width;
    };
    // With the 1000-wide all view above, name = 1000-558-242 = 200; at width 816 the waveform
    // floors at 120 and the name gets 816-558-120 = 138.
    const double nameWidth = std::max(0.0, width - reservedWidth() - (showsWave ? wave : 0.0));
    place(out.gutter, gutterWidth, true);
    place(out.number, numberWidth, true);
    place(out.name, nameWidth, true);
    place(out.pack, packWidth, showsPackCol);
    place(out.bpm, bpmWidth(), showsBpm);
    place(out.key, keyWidth(), showsKey);
    place(out.length, lengthWidth(), true);
    place(out.wave, wave, showsWave);
    place(out.get, getWidth, true);
    return out;
}
