/*
 * Computes the library and store screen's geometry in points from the window size, plus two text
 * rules for the plate. The window height picks base and shelf sizes; lift() feeds top() and
 * railHeight(), so a caller passes the same lift into both. stage() derives the plate, face and
 * tile widths from one column capped at 1440. specWidths shares a row among spec cells, and
 * breaksAtSpacesOnly and fittedSize shape the display word.
 */
#include "library/HubLibraryLayout.h"

#include <algorithm>
#include <cmath>

namespace HubLibraryLayout {

double zoom(bool isStore, double width, double height)
{
    if (!isStore || width <= 1998 || height <= 0)
        return 1.0;
    // The clamp keeps the zoom between 1 and 1.6. For example, W 2400 and H 1200 give min(1.20,
    // 1.30) = 1.2, and W 3996 and H 2000 give min(2, 2.17), which is clamped to 1.6.
    return std::clamp(std::min(width / 1998.0, height / 920.0), 1.0, 1.6);
}

double base(double height)
{
    return (height > 0 && height < 900) ? 764 : 852;
}

double lift(double height, double plateHeight)
{
    if (height <= 0 || plateHeight <= 0)
        return 0;
    // The lift is the smaller of two limits: what the window lacks of the base height, and what
    // the plate leaves of 608 − 24. For example, H 700 (base 764) with a 500 plate gives min(84,
    // 64) = 64. H 800 gives a negative shortfall, so the lift is 0.
    return std::max(0.0, std::min(608.0 - plateHeight - 24.0, base(height) - height));
}

double top(double height, double lift)
{
    // Centres the lifted stage in the window and never goes negative. For example, H 1000 with
    // base 852 and lift 0 gives 74.
    return std::max((height - (base(height) - lift)) / 2.0, 0.0);
}

double shelfHeight(double height)
{
    return (height > 0 && height < 900) ? 88 : 176;
}

double railHeight(double height, double lift, double zoom)
{
    double r = std::max(height - top(height, lift) - 48.0, 0.0);
    // Only a zoomed stage caps the rail, at 628 − lift + shelf height.
    if (zoom > 1.0)
        r = std::max(std::min(r, 628.0 - lift + shelfHeight(height)), 0.0);
    return r;
}

double columnOffset(double width)
{
    // Half of the width beyond the 1440 column, rounded. It is 0 at 1440 or less, and 80 at 1600.
    return std::round((width - std::min(width, 1440.0)) / 2.0);
}

double railX(double width)
{
    return columnOffset(width) + 24;
}

Stage stage(double width)
{
    Stage s;
    s.column = std::min(width, 1440.0);
    // Example at width 1440: plate 600, plateX 812, face min(430, 430) = 430, tiles (1440 − 380) /
    // 2 = 530. At 1000: plate 440, plateX 532, face 150, so showsFace is false, and tiles are 310.
    s.plateWidth = std::min(std::max(s.column - 840.0, 440.0), 600.0);
    s.plateX = s.column - 28.0 - s.plateWidth;
    s.faceWidth = std::min(s.plateX - 46.0 - 336.0, 430.0);
    s.tileWidth = std::max(std::min((s.column - 28.0 - 336.0 - 16.0) / 2.0, 530.0), 0.0);
    return s;
}

QList<double> specWidths(const QList<double> &needs, double step)
{
    const qsizetype n = needs.size();
    if (n == 0)
        return {};
    if (step <= 0)
        return QList<double>(n, 0.0);
    // Surplus sums the room left by cells needing no more than step; deficit sums what the wider
    // cells need beyond it.
    double surplus = 0;
    double deficit = 0;
    double total = 0;
    for (double need : needs) {
        if (need <= step)
            surplus += step - need;
        else
            deficit += need - step;
        total += need;
    }
    QList<double> widths(n, step);
    if (deficit == 0)
        return widths;
    // When the room covers the excess, wide cells get their need and narrow cells give up the same
    // share r of their room. For example, step 100 and needs {60, 120} give r 0.5 and widths {80,
    // 120}, still 200 in total.
    if (surplus >= deficit) {
        const double r = deficit / surplus;
        for (qsizetype i = 0; i < n; ++i)
            widths[i] = needs[i] < step ? step - r * (step - needs[i]) : needs[i];
        return widths;
    }
    if (total <= 0)
        return widths;
    // Otherwise each cell is scaled by its need so the sum stays n × step. For example, step 100
    // and needs {90, 150} give 75 and 125.
    for (qsizetype i = 0; i < n; ++i)
        widths[i] = step * double(n) * needs[i] / total;
    return widths;
}

QString breaksAtSpacesOnly(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.append(text.at(i));
        // Only a hyphen with a letter on both sides gets the word joiner. Hyphens at either end or
        // beside digits or spaces stay breakable.
        if (text.at(i) == u'-' && i > 0 && i + 1 < text.size() && text.at(i - 1).isLetter() && text.at(i + 1).isLetter())
            out.append(QChar(0x2060));
    }
    return out;
}

int fittedSize(double natural, double measure)
{
    // Scales 110 by measure / natural and rounds down. For example, natural 400 and measure 300
    // give 82. A natural of zero or less keeps 110.
    if (measure < natural && natural > 0)
        return int(std::floor(measure * 110.0 / natural));
    return 110;
}

} // namespace HubLibraryLayout
