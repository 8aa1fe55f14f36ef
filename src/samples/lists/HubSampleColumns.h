#pragma once

// The sample table's column set for a width: which optional columns show and
// how wide the waveform column is. The head and every row lay their cells
// out from it with the same fixed widths, so the cells line up under the head.
struct HubSampleColumns
{
    // Fixed widths in points, left to right.
    static constexpr double gutterWidth = 38;
    static constexpr double numberWidth = 40;
    static constexpr double packWidth = 170;
    static constexpr double getWidth = 112;
    static constexpr double allViewCap = 260;
    static constexpr double otherViewCap = 340;

    bool isAllView = false;
    bool showsPackCol = false;
    bool showsBpm = false;
    bool showsKey = false;
    bool showsWave = false;
    double wave = 0;

    HubSampleColumns() = default;
    HubSampleColumns(bool isAllView, double width);

    double bpmWidth() const { return isAllView ? 64 : 80; }
    // The key column holds the longest key name ("C# major", "F# minor")
    // whole in the row's face with its cell gap, in every view.
    double keyWidth() const { return 70; }
    double lengthWidth() const { return isAllView ? 64 : 80; }
    // The widths of the shown columns other than the name and the waveform.
    double reservedWidth() const;

    // One column's place in a row of some width.
    struct Span
    {
        double x = 0;
        double width = 0;
        bool shown = false;

        double right() const { return x + width; }
        bool contains(double at) const { return shown && at >= x && at < x + width; }
        friend bool operator==(const Span &, const Span &) = default;
    };

    // Every column's span in a row `width` points wide; the name column takes
    // what the others leave (never less than 0).
    struct Layout
    {
        Span gutter, number, name, pack, bpm, key, length, wave, get;
    };
    Layout layout(double width) const;

    friend bool operator==(const HubSampleColumns &, const HubSampleColumns &) = default;
};
