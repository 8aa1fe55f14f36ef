#include "ui/KimbetTheme.h"

#include <QHash>
#include <QRegularExpression>

#include "core/Product.h"
#include "ui/KimbetKit.h"

namespace {

QColor rgb(quint32 value)
{
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

} // namespace

#define KIMBET_THEME_OWN(name, value)                                                              \
    const QColor &KimbetTheme::name()                                                              \
    {                                                                                              \
        static const QColor color = rgb(value);                                                    \
        return color;                                                                              \
    }
#define KIMBET_THEME_KIT(name)                                                                     \
    const QColor &KimbetTheme::name() { return KimbetKit::name(); }

KIMBET_THEME_OWN(bgBase, 0x17181B)
KIMBET_THEME_OWN(bgPanel, 0x1E2024)
KIMBET_THEME_OWN(bgInset, 0x131417)
KIMBET_THEME_OWN(bgControl, 0x26282E)
KIMBET_THEME_OWN(strokeSoft, 0x2E3138)
KIMBET_THEME_OWN(strokeHover, 0xBBBBBB)
KIMBET_THEME_OWN(strokeHard, 0x0D0E10)
KIMBET_THEME_OWN(textHi, 0xE8E9EC)
KIMBET_THEME_OWN(textMid, 0x9DA1A9)
KIMBET_THEME_KIT(textLow)
KIMBET_THEME_OWN(statusOk, 0x3DDC84)
KIMBET_THEME_OWN(statusWarn, 0xFFB020)
KIMBET_THEME_OWN(statusError, 0xFF5252)
KIMBET_THEME_OWN(accentTalvo, 0x7C5CFF)
KIMBET_THEME_OWN(accentBrimet, 0xFF6A1F)
KIMBET_THEME_OWN(accentTulk, 0xC4F63C)
KIMBET_THEME_OWN(accentPandu, 0x5DCAA5)
KIMBET_THEME_OWN(accentVostra, 0xE8384F)
KIMBET_THEME_KIT(accentOrsel)
KIMBET_THEME_OWN(accentJelko, 0x5B6CFF)
KIMBET_THEME_OWN(sidebarBg, 0x131417)
KIMBET_THEME_OWN(sidebarActive, 0x1E2024)
KIMBET_THEME_KIT(hairline)
KIMBET_THEME_KIT(brand)
KIMBET_THEME_OWN(statusActive, 0x5DCAA5)
KIMBET_THEME_OWN(textSecondary, 0xBBBBBB)
KIMBET_THEME_KIT(textWhite)
KIMBET_THEME_KIT(textInverse)

#undef KIMBET_THEME_OWN
#undef KIMBET_THEME_KIT

std::optional<QColor> KimbetTheme::productAccent(const QString &slug)
{
    const QString key = slug.toLower();
    if (key == QLatin1String("talvo"))
        return accentTalvo();
    if (key == QLatin1String("brimet"))
        return accentBrimet();
    if (key == QLatin1String("tulk"))
        return accentTulk();
    if (key == QLatin1String("pandu"))
        return accentPandu();
    if (key == QLatin1String("vostra"))
        return accentVostra();
    if (key == QLatin1String("orsel"))
        return accentOrsel();
    if (key == QLatin1String("jelko"))
        return accentJelko();
    return std::nullopt;
}

std::optional<QColor> KimbetTheme::colorFromHexString(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    // Exactly six hex digits: a general integer parser would also take a
    // sign or a "0x" prefix inside the six characters.
    static const QRegularExpression sixHexDigits(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (!sixHexDigits.match(digits).hasMatch())
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return rgb(value);
}

std::optional<QColor> KimbetTheme::rowAccent(const Product &product)
{
    if (product.category != ProductCategory::plugin)
        return std::nullopt;
    if (product.accentHex) {
        if (const std::optional<QColor> own = colorFromHexString(*product.accentHex))
            return own;
    }
    return productAccent(product.id);
}

QColor KimbetTheme::rowRail(const Product &product)
{
    return rowAccent(product).value_or(textSecondary());
}

const QList<QList<QPointF>> &KimbetMarkShape::polygons()
{
    static const QList<QList<QPointF>> list = {
        {{29.61, 56.7}, {2.98, 100}, {19.36, 100}, {39.18, 67.58}},
        {{95.02, 0}, {71.42, 39.06}, {96.96, 67.47}, {97.02, 0.11}},
        {{80.13, 0}, {63.92, 0}, {52.86, 18.33}, {62.49, 29.1}},
        {{17.24, 0}, {4.87, 11.86}, {4.93, 71.71}, {19.93, 47.02}, {20.1, 24.63}, {74.34, 85.45},
         {55.78, 85.57}, {48.05, 77.21}, {34.25, 100}, {84.65, 99.94}, {96.56, 88.55}},
    };
    return list;
}

QPainterPath KimbetMarkShape::path(const QRectF &rect)
{
    const double s = std::min(rect.width(), rect.height()) / 100.0;
    const QPointF origin(rect.center().x() - 50.0 * s, rect.center().y() - 50.0 * s);
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    for (const QList<QPointF> &polygon : polygons()) {
        p.moveTo(origin + s * polygon.first());
        for (qsizetype i = 1; i < polygon.size(); ++i)
            p.lineTo(origin + s * polygon.at(i));
        p.closeSubpath();
    }
    return p;
}
