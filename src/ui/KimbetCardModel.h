#pragma once

#include <QString>

// The short line under a product's name on cards, plates and catalogue lines.
namespace KimbetCardModel {

// The description cut down to its first sentence, with "..." where it was
// cut; "Kimbet plugin" for a blank description.
QString fallbackTagline(const QString &text);

} // namespace KimbetCardModel
