#include "samples/data/HubPackLibrary.h"

#include <algorithm>

#include <QDir>

#include "core/Utf8Decode.h"
#include "platform/Paths.h"

namespace {

const QString fallbackName = QStringLiteral("kimbet-pack");

bool isZipName(const QString &name)
{
    return name.toLower().endsWith(QLatin1String(".zip"));
}

} // namespace

QString HubPackLibrary::rootURL()
{
    return platform::Paths::music() + QStringLiteral("/Kimbet/Sample Packs");
}

QString HubPackLibrary::safeComponent(const QString &text)
{
    static const QString unsafe = QStringLiteral("/\\?%*|\"<>:");
    QString result = text;
    for (QChar &c : result) {
        if (unsafe.contains(c) || c == QChar(0))
            c = QLatin1Char('-');
    }
    result = result.trimmed();
    // "." and ".." would name the root or its parent rather than a folder of its own.
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String(".."))
        return fallbackName;
    return result;
}

QString HubPackLibrary::packFolder(const QString &packID)
{
    return rootURL() + QLatin1Char('/') + safeComponent(packID.toLower());
}

std::optional<QString> HubPackLibrary::downloadedArchive(const QString &packID)
{
    const QString folder = packFolder(packID);
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Ordered by the composed form, but named as the file system holds it:
    // Linux keeps a name's bytes, so a decomposed name must be handed back
    // decomposed or the path names no file.
    QList<std::pair<QList<uint>, QString>> zips;
    for (const QString &name : names) {
        if (isZipName(name))
            zips.append({name.normalized(QString::NormalizationForm_C).toUcs4(), name});
    }
    if (zips.isEmpty())
        return std::nullopt;
    // Plain code-point order, no locale: "B.zip" sorts before "a.zip".
    const auto first = std::min_element(zips.cbegin(), zips.cend());
    return folder + QLatin1Char('/') + first->second;
}

bool HubPackLibrary::isOnThisDisk(const QString &packID)
{
    return downloadedArchive(packID).has_value();
}

QString HubPackLibrary::destination(const QString &packID, const QUrl &address)
{
    QString encodedPath = address.path(QUrl::FullyEncoded);
    // The last component of ".../Pack.zip/" is "Pack.zip": trailing slashes
    // end the path, they do not add an empty component.
    while (encodedPath.size() > 1 && encodedPath.endsWith(QLatin1Char('/')))
        encodedPath.chop(1);
    QString component = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (component.isEmpty() && encodedPath == QLatin1String("/"))
        component = QStringLiteral("/");
    // Decoded once as the address's own component, then once more for names
    // that were escaped twice; a second decoding that is not UTF-8 is dropped.
    component = QUrl::fromPercentEncoding(component.toUtf8());
    if (const auto twice = decodeStrictUtf8(QByteArray::fromPercentEncoding(component.toUtf8())))
        component = *twice;

    const QString trimmed = component.trimmed();
    QString name;
    if (trimmed.isEmpty() || trimmed == QLatin1String("/"))
        name = safeComponent(packID.toLower()) + QStringLiteral(".zip");
    else
        name = safeComponent(component);
    // The pack is found again on disk only by its ".zip" ending.
    if (!isZipName(name))
        name += QStringLiteral(".zip");
    return packFolder(packID) + QLatin1Char('/') + name;
}

QString HubPackLibrary::fileURL(const QString &packID, const QString &entryPath)
{
    QString result = packFolder(packID);
    for (const QString &piece : entryPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A dot piece would leave the pack folder or name it twice.
        if (piece == QLatin1String(".") || piece == QLatin1String(".."))
            continue;
        result += QLatin1Char('/') + piece;
    }
    return result;
}
