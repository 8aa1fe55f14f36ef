#include "ui/KimbetCardModel.h"

QString KimbetCardModel::fallbackTagline(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Kimbet plugin");
    // A sentence ends at a mark followed by white space; "Version 1.2" and a
    // mark that ends the text do not cut.
    for (qsizetype i = 0; i + 1 < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if ((c == u'.' || c == u'!' || c == u'?') && trimmed.at(i + 1).isSpace())
            return trimmed.left(i) + QStringLiteral("...");
    }
    return trimmed;
}
