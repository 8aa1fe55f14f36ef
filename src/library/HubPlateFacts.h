#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/ProductItem.h"
#include "state/HubProductStatus.h"
#include "ui/HubFactCell.h"

struct SamplePackIndex;
struct InstallationState;


// The facts the stage plate shows, without any window.
namespace HubPlateFacts {

// The format line of a plug-in: from its installed components when it has
// any, else from the catalogue's compatibility words; of a pack: its
// directory record's format.
std::optional<QString> formatsText(const ProductItem &item, const std::optional<InstallationState> &installed,
                                   const std::optional<SamplePackIndex> &pack);

struct SpecCells
{
    QList<HubSpecCell> all;
    QList<HubSpecCell> drawn;
};
SpecCells specCells(const ProductItem &item, const HubProductStatus &status, const std::optional<QString> &formats,
                    const std::optional<SamplePackIndex> &pack);

// What the ARCHITECTURE cell says: the build's processor family.
QString architecture();

// The day line of a release note: "7 MAR 2025" for a date that starts with
// a day, the text itself upper-cased otherwise, none for a blank one.
std::optional<QString> dayText(const QString &date);

} // namespace HubPlateFacts
