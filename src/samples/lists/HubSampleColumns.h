#pragma once

// The sample table's column set for a width: which optional columns show and
// how wide the waveform column is.
struct HubSampleColumns
{
    bool isAllView = false;
    bool showsPackCol = false;
    bool showsBpm = false;
    bool showsKey = false;
    bool showsWave = false;
    double wave = 0;

    HubSampleColumns() = default;
    HubSampleColumns(bool isAllView, double width);

    friend bool operator==(const HubSampleColumns &, const HubSampleColumns &) = default;
};
