#pragma once

#include <optional>

#include <QList>
#include <QPointF>
#include <QString>

#include "ui/HubMenuRequest.h"
#include "samples/data/HubLoadState.h"
#include "samples/fetch/HubSamplesPopular.h"

class SamplesScreenState;
struct SampleRow;

// What the body of the sample table shows, first match wins.
enum class HubSampleTableBody {
    loading,     // the directory loads and holds no pack yet
    noPacks,     // nothing indexed, the directory loading or loaded
    unavailable, // nothing indexed, the directory unavailable
    empty,       // no row passes the filters
    list,
};

// The rules of the sample table, its head and sort control over the samples
// screen's state: which body shows, the sort words and choices, the empty
// words, the ownership flag, row numbers and the row menu hand-over. Kept
// apart from the widgets so the page and the table read the same answers.
class HubSampleTableLogic final
{
public:
    HubSampleTableLogic() = delete;

    // ---- sort ----
    static QString label(SamplesSort sort);
    static QString menuTitle(SamplesSort sort);
    // "↑" ascending, "↓" descending.
    static QString directionMark(bool ascending);
    // The help text of a sortable heading ("Sort by bpm").
    static QString sortHelp(SamplesSort sort);
    // The heading's mark beside the current sort, none elsewhere.
    static std::optional<QString> headingMark(const SamplesScreenState &state, SamplesSort sort);
    // A choice of sort from a heading or the menu: popular chosen again does
    // nothing; another current sort reverses; a new sort starts ascending.
    // The pair is remembered when the view has a key.
    static void choose(SamplesScreenState &state, SamplesSort sort);
    static QList<HubMenuItem> sortMenuItems(SamplesScreenState &state);
    // The sort control's current word: "POPULAR", else label, two spaces, mark.
    static QString sortControlWord(const SamplesScreenState &state);
    static bool isSortMenuOpen(const SamplesScreenState &state);
    // The control's press: closes its open menu, else opens the sort menu at
    // the control's last reported frame.
    static void pressSortControl(SamplesScreenState &state);

    // ---- body ----
    static HubSampleTableBody tableBody(SamplesScreenState &state);
    // The status word of the first three bodies; empty for the others.
    static QString statusWord(HubSampleTableBody body);
    static QString emptyWord(SamplesScreenState &state);
    static std::optional<QString> emptyDetail(SamplesScreenState &state);

    // ---- rows ----
    // Whether the signed-in user may fetch and drag the pack's samples.
    static bool isEntitled(SamplesScreenState &state, const QString &packID);
    // The same with the directory's state given (tests).
    static bool isEntitled(SamplesScreenState &state, const QString &packID, HubLoadState::Kind directory);
    // The number a row shows: its own index on a pack page, else position + 1.
    static qint64 number(bool packPage, const SampleRow &row, qsizetype position);
    // A row's overflow menu request: a second press on the same row closes
    // the menu; otherwise the request is stored, re-anchored at the click
    // (x = page width − 64, y = click y − 12, 36 × 24) when there is one.
    static void onMenu(SamplesScreenState &state, const HubMenuRequest &request,
                       const std::optional<QPointF> &clickInPage);
};
