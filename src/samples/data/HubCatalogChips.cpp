#include "samples/data/HubCatalogChips.h"

#include "core/Product.h"
#include "ui/KimbetCardModel.h"
#include "core/TrimBlanks.h"

namespace {

QString trimDotsAndBlanks(const QString &text)
{
    auto isTrimmed = [](QChar c) { return c == u'.' || c == u' '; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text.at(start)))
        ++start;
    while (end > start && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString HubCatalogChips::line(const Product &product)
{
    // Only the first chip counts; later chips are never consulted.
    if (!product.storeChips.isEmpty()) {
        const QString chip = trimBlanks(product.storeChips.first());
        if (!chip.isEmpty())
            return chip.toUpper();
    }
    const QString tagline = product.manifestTagline ? *product.manifestTagline
                                                    : KimbetCardModel::fallbackTagline(product.description);
    return trimDotsAndBlanks(tagline).toUpper();
}
