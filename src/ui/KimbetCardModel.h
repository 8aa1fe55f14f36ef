#pragma once

#include <QHash>
#include <QString>

struct Product;

// The short line under a product's name on cards, plates and catalogue lines.
namespace KimbetCardModel {

// The description cut down to its first sentence, with "..." where it was
// cut; "Kimbet plugin" for a blank description.
QString fallbackTagline(const QString &text);

// The fixed taglines of the plug-ins that have one, by lower-case slug.
const QHash<QString, QString> &taglines();

// The built-in tagline of a product: its fixed one, else the first
// sentence of its description.
QString taglineText(const Product &product);

} // namespace KimbetCardModel
