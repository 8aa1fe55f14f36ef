#pragma once

#include <QString>

// One label/value cell of a row of facts (the page head's, the plate's).
struct HubSpecCell
{
    QString label;
    QString value;

    QString id() const { return label; }
    bool operator==(const HubSpecCell &) const = default;
};
