#include "device/BrellPackage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// A description is a few lines; a larger file is not one.
constexpr qint64 maximumInfoBytes = 1024 * 1024;

} // namespace

const QString BrellPackage::packageName = QStringLiteral("Kimbet QUARLO");

std::optional<BrellPackage::Info> BrellPackage::readInfo(const QString &packageFolder)
{
    QFile file(packageFolder + QStringLiteral("/package-info.json"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumInfoBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maximumInfoBytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!name.isString() || !version.isString())
        return std::nullopt;
    return Info{name.toString(), version.toString()};
}

bool BrellPackage::isWellFormedVersion(const QString &version)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A(0|[1-9][0-9]{0,5})(\\.(0|[1-9][0-9]{0,5})){0,3}\\z"));
    return pattern.match(version).hasMatch();
}

std::optional<QString> BrellPackage::installedVersion(const QString &packagesFolder)
{
    const auto info = readInfo(packagesFolder + QLatin1Char('/') + packageName);
    if (!info || info->name != packageName || !isWellFormedVersion(info->version))
        return std::nullopt;
    return info->version;
}
