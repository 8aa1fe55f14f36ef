#pragma once

#include <QList>
#include <QString>

// The geometry of the LIBRARY and STORE screen in points, and the plate's
// text rules that need no window.
namespace HubLibraryLayout {

// STORE only: min(W / 1998, H / 920) in 1...1.6 once W > 1998; else 1.
double zoom(bool isStore, double width, double height);
// 764 in a window shorter than 900, else 852.
double base(double height);
// How far the stage moves up so a tall plate fits a short window.
double lift(double height, double plateHeight);
double top(double height, double lift);
double shelfHeight(double height);
// The rail's height R.
double railHeight(double height, double lift, double zoom);
// Where the column (and the rail, 24 further) starts in a wide area.
double columnOffset(double width);
double railX(double width);

struct Stage
{
    double column = 0; // w
    double plateWidth = 0; // pw
    double plateX = 0; // px
    double faceWidth = 0; // fw
    double tileWidth = 0; // tw
    bool showsFace() const { return faceWidth >= 200; }
    double shelfWidth(int tiles) const { return tiles >= 1 ? tileWidth * tiles + 16.0 * (tiles - 1) : 0; }
};
Stage stage(double width);

// One width per drawn cell from what each cell needs, keeping the total
// count × step.
QList<double> specWidths(const QList<double> &needs, double step);

// Keeps a hyphen between two letters from ending a line (U+2060 after it).
QString breaksAtSpacesOnly(const QString &text);

// The display word's size: 110, or less so that the word fits `measure`.
int fittedSize(double natural, double measure);

} // namespace HubLibraryLayout
