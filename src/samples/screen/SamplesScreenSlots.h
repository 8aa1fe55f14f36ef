#pragma once

#include "samples/lists/HubFilterPanelRequest.h"

class QWidget;
class SamplesScreenState;

// What fills each slot of the samples page that the sample lists, filters
// and browse views occupy. Every function makes a new widget for its slot as
// a child of `parent`; the page places and sizes it.

// The tab menu of the left column (272 points wide, 120 high): one word per
// tab, the selected one marked, each calling pick().
QWidget *makeBrowseMenu(SamplesScreenState *state, QWidget *parent);
// The row of the four tabs above the right column on a narrow page.
QWidget *makeTabRow(SamplesScreenState *state, QWidget *parent);
// The sample table of the right column; it reports its width through
// noteTableWidth().
QWidget *makeSampleTable(SamplesScreenState *state, QWidget *parent);
// The row of filter buttons beside the search field.
QWidget *makeFilterBand(SamplesScreenState *state, QWidget *parent);
// The sort button at the search bar's trailing end ("Sort the list").
QWidget *makeSortButton(SamplesScreenState *state, QWidget *parent);
// The open filter panel of a kind, at that kind's fixed size.
QWidget *makeFilterPanel(HubFilterPanelKind kind, SamplesScreenState *state, QWidget *parent);
// The scroll contents of the BROWSE tab.
QWidget *makeBrowseView(SamplesScreenState *state, QWidget *parent);
// The scroll contents of the PACKS tab.
QWidget *makePackBrowser(SamplesScreenState *state, QWidget *parent);
// What the selected pack's action row holds: cover, name and lines,
// progress and buttons.
QWidget *makePackActionContent(SamplesScreenState *state, QWidget *parent);
// The band offering the DAW plug-in, at the top of BROWSE.
QWidget *makeVellorBandSlot(SamplesScreenState *state, QWidget *parent);
