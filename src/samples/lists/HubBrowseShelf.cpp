#include "samples/lists/HubBrowseShelf.h"

QList<SamplePackIndex> HubBrowseShelf::newThisWeek(const QList<SamplePackIndex> &packs, const QDateTime &now)
{
    if (!now.isValid())
        return {};
    // Calendar days in local time: across a change to or from summer time
    // the cut-off stays on the same wall-clock hour, which 7 × 86,400 s would not.
    const QDateTime cutOff = now.toLocalTime().addDays(-7);
    if (!cutOff.isValid())
        return {};
    QList<SamplePackIndex> taken;
    for (const SamplePackIndex &pack : packs)
        if (pack.releasedAt && pack.releasedAt->isValid() && *pack.releasedAt >= cutOff)
            taken.append(pack);
    if (taken.size() < minimumShown)
        return {};
    return taken;
}
