#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "state/HubViewModel.h"

// The six top-level sections of the window and the state object's sections
// each one holds.
enum class HubNavSection { library, store, samples, orsel, manage, system };

namespace hubnav {

using Sidebar = HubViewModel::SidebarSection;

// The section's word ("LIBRARY", ...), which is also its raw value.
QString word(HubNavSection section);
std::optional<HubNavSection> fromRawValue(const QString &text);
// The sidebar sections it holds, in order.
QList<Sidebar> sections(HubNavSection section);
// Design x-coordinate of the section's word in the 512-point strip at 600.
double slotX(HubNavSection section);
// All six, in order.
const QList<HubNavSection> &visibleCases();
// The first case whose sections hold `section`; library when none does.
HubNavSection containing(Sidebar section);
// The chip title of a sidebar section.
QString chipTitle(Sidebar section);

} // namespace hubnav
