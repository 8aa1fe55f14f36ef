#pragma once

#include <QString>

struct Product;

// The one-line catalogue caption of a product.
namespace HubCatalogChips {

// The first store chip when it holds text, else the manifest tagline, else
// the description's first sentence; upper-cased.
QString line(const Product &product);

} // namespace HubCatalogChips
