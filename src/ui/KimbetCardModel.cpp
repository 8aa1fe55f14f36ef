#include "ui/KimbetCardModel.h"

#include "core/Product.h"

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

const QHash<QString, QString> &KimbetCardModel::taglines()
{
    static const QHash<QString, QString> lines = [] {
        QHash<QString, QString> map;
        map.reserve(6);
        map.insert(QStringLiteral("talvo"), QStringLiteral("Analog-style stereo delay"));
        map.insert(QStringLiteral("brimet"), QStringLiteral("Warm tube saturation"));
        map.insert(QStringLiteral("vostra"), QStringLiteral("Vocal chain in one window"));
        map.insert(QStringLiteral("pandu"), QStringLiteral("Punchy drum bus compressor"));
        map.insert(QStringLiteral("tulk"), QStringLiteral("Lo-fi texture and wobble"));
        map.insert(QStringLiteral("jelko"), QStringLiteral("Lush modulated reverb"));
        return map;
    }();
    return lines;
}

QString KimbetCardModel::taglineText(const Product &product)
{
    const auto it = taglines().constFind(product.id.toLower());
    if (it != taglines().constEnd())
        return *it;
    return fallbackTagline(product.description);
}
