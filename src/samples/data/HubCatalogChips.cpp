#include "samples/data/HubCatalogChips.h"

#include "core/Product.h"
#include "ui/KimbetCardModel.h"

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Trims white space other than line breaks from both ends.
QString trimBlanks(const QString &text)
{
    auto isBlank = [](QChar c) { return c.isSpace() && !isLineBreak(c); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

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
