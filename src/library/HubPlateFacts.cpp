/*
 * Derives the facts printed on the stage plate: the formats line, the spec cells and a day string.
 * formatsText uses a pack's own format for non-plugins, the installed components for an installed
 * plugin, and the catalogue's compatibility list otherwise. specCells builds every cell into all
 * and copies only those with a non-blank value into drawn.
 */
#include "library/HubPlateFacts.h"

#include <QLocale>
#include <QSysInfo>

#include "downloads/InstallationInventory.h"
#include "core/SamplePackIndex.h"
#include "store/HubBlogFeed.h"

namespace HubPlateFacts {

std::optional<QString> formatsText(const ProductItem &item, const std::optional<InstallationState> &installed,
                                   const std::optional<SamplePackIndex> &pack)
{
    const Product &product = item.product;
    if (product.category != ProductCategory::plugin) {
        if (pack && pack->format)
            return pack->format;
        return std::nullopt;
    }
    // Installed components win over the catalogue. The words come out in the fixed order AU, VST3,
    // APP with no repeats, so components vst3, au, vst3 give "AU / VST3".
    if (installed && !installed->components.isEmpty()) {
        bool au = false, vst3 = false, app = false;
        for (const InstalledComponent &c : installed->components) {
            au |= c.kind == InstalledComponentKind::audioUnit;
            vst3 |= c.kind == InstalledComponentKind::vst3;
            app |= c.kind == InstalledComponentKind::app;
        }
        QStringList words;
        if (au)
            words << QStringLiteral("AU");
        if (vst3)
            words << QStringLiteral("VST3");
        if (app)
            words << QStringLiteral("APP");
        if (words.isEmpty())
            return std::nullopt;
        return words.join(QStringLiteral(" / "));
    }
    // Catalogue entries must match these lowercase words exactly, so "AU" is skipped. Matches keep
    // catalogue order and repeats, and are uppercased: {"vst3", "au", "clap"} gives "VST3 / AU".
    static const QStringList accepted{QStringLiteral("au"), QStringLiteral("vst3"), QStringLiteral("aax"),
                                      QStringLiteral("vst")};
    QStringList words;
    for (const QString &entry : product.compatibleWith)
        if (accepted.contains(entry))
            words << entry.toUpper();
    if (words.isEmpty())
        return std::nullopt;
    return words.join(QStringLiteral(" / "));
}

// The build's processor as the plate names it: "X86-64", "ARM64".
QString architecture()
{
    // Names the architecture the program was built for, which need not be the machine it runs on.
    return QSysInfo::buildCpuArchitecture().toUpper().replace(QLatin1Char('_'), QLatin1Char('-'));
}

SpecCells specCells(const ProductItem &item, const HubProductStatus &status, const std::optional<QString> &formats,
                    const std::optional<SamplePackIndex> &pack)
{
    const Product &product = item.product;
    SpecCells cells;
    // A non-plugin without a pack index falls through to the version, formats and architecture
    // cells.
    if (product.category != ProductCategory::plugin && pack) {
        cells.all = {
            {QStringLiteral("SOUNDS"), product.storeChips.isEmpty() ? QString() : product.storeChips.first().toUpper()},
            {QStringLiteral("CATEGORIES"), QString::number(pack->categories.size())},
            {QStringLiteral("FORMAT"), pack->format.value_or(QString())},
            {QStringLiteral("LICENCE"), pack->licence.value_or(QString())},
        };
    } else {
        // The installed version is used only when the item is installed and has one. The literal
        // "Unknown" is blanked, so that cell is not drawn.
        QString version = (item.isInstalled && item.installedVersion) ? *item.installedVersion : product.latestVersion;
        if (version == QLatin1String("Unknown"))
            version.clear();
        cells.all = {
            {QStringLiteral("VERSION"), version},
            {QStringLiteral("FORMATS"), formats.value_or(QString())},
            {QStringLiteral("ARCHITECTURE"), status.comingSoon ? QString() : architecture()},
        };
    }
    for (const HubSpecCell &cell : cells.all) {
        QString value = cell.value;
        // Spaces and tabs are stripped only for the blank test. A drawn cell keeps its value as
        // given, so "  " is dropped but " 1.2" is drawn with its space.
        while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t'))
            value.remove(0, 1);
        while (!value.isEmpty() && (value.back() == u' ' || value.back() == u'\t'))
            value.chop(1);
        if (!value.isEmpty())
            cells.drawn.append(cell);
    }
    return cells;
}

std::optional<QString> dayText(const QString &date)
{
    // Blank input gives none. A date parseDay cannot read is shown trimmed and uppercased as it
    // stands; otherwise formatDay's text is uppercased.
    const QString trimmed = date.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto day = HubBlogFeed::parseDay(trimmed);
    if (!day)
        return trimmed.toUpper();
    return HubBlogFeed::formatDay(*day).toUpper();
}

} // namespace HubPlateFacts
