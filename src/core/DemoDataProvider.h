#pragma once

#include <QList>

#include "core/Product.h"

// The placeholder catalogue shown when a visible account refresh failed for
// good and there is nothing else to show.
namespace DemoDataProvider {

// Two plug-ins, built once per run and never changed (their release-note ids
// are made then, so they differ between runs but not within one).
const QList<Product> &products();

} // namespace DemoDataProvider
