#include "device/BrellPackage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "core/AppConfiguration.h"
#include "core/HubLog.h"
#include "device/BrellFiles.h"
#include "platform/Paths.h"
#include "platform/PlainFile.h"
#include "platform/RunningApplications.h"
#include "core/SafeZipExtractor.h"

using Failure = BrellPackage::Failure;
using Case = BrellPackage::Failure::Case;

namespace {

QString joined(const QString &folder, const QString &name) { return folder + QLatin1Char('/') + name; }

QString parentOf(const QString &path) { return QFileInfo(QDir::cleanPath(path)).path(); }

// A description is a few lines; a larger file is not one.
constexpr qint64 maximumInfoBytes = 1024 * 1024;

QString stagingFor(const QString &root) { return joined(parentOf(root), QStringLiteral(".kimbet-staging")); }

QString milliseconds() { return QString::number(QDateTime::currentMSecsSinceEpoch()); }

// Milliseconds, "-" and the first eight characters of a fresh UUID.
QString stamp()
{
    return milliseconds() + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

[[noreturn]] void throwHostRunning(const platform::RunningApplication &host)
{
    QString name = host.localizedName;
    if (name.isEmpty())
        name = host.bundleIdentifier.value_or(QString());
    if (name.isEmpty())
        name = QStringLiteral("host");
    throw Failure(Case::hostRunning, name);
}

void refuseWhileHostRuns()
{
    if (const auto host = BrellPackage::runningHost())
        throwHostRunning(*host);
}

// Runs on every way out of install once the "new-" folder exists.
class StagingCleanup
{
public:
    StagingCleanup(QString folder, QString staging)
        : m_folder(std::move(folder))
        , m_staging(std::move(staging))
    {
    }
    ~StagingCleanup()
    {
        BrellPackage::removeItem(m_folder);
        BrellPackage::removeIfEmpty(m_staging);
    }
    StagingCleanup(const StagingCleanup &) = delete;
    StagingCleanup &operator=(const StagingCleanup &) = delete;

private:
    QString m_folder;
    QString m_staging;
};

} // namespace

const QString BrellPackage::packageName = QStringLiteral("Kimbet QUARLO");

// ---- source ----

BrellPackage::Source BrellPackage::source()
{
    QString value = AppConfiguration::string(QString::fromLatin1(sourceKey), QString());
    // Blanks and tabs only: a line break is part of a (strange) value.
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!value.isEmpty() && isBlank(value.front()))
        value.remove(0, 1);
    while (!value.isEmpty() && isBlank(value.back()))
        value.chop(1);
    if (value.isEmpty())
        return Source::worker();
    const QUrl url(value, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
        return Source::localZip(url.toLocalFile());
    if (value.startsWith(QLatin1Char('/')))
        return Source::localZip(value);
    HubFileLog::append(QStringLiteral("[BrellPkg] ") + QString::fromLatin1(sourceKey)
                       + QStringLiteral(" is neither a path nor a file URL; installing from the Kimbet service"));
    return Source::worker();
}

// ---- version ----

const QRegularExpression &BrellPackage::versionPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(0|[1-9][0-9]{0,5})(\.(0|[1-9][0-9]{0,5})){0,3}$)"));
    return pattern;
}

bool BrellPackage::isWellFormedVersion(const QString &version)
{
    // "$" would also match before a final line feed.
    return !version.endsWith(QLatin1Char('\n')) && versionPattern().match(version).hasMatch();
}

std::optional<BrellPackage::Info> BrellPackage::readInfo(const QString &folder)
{
    const std::optional<QByteArray> bytes =
        platform::PlainFile::read(joined(folder, QString::fromLatin1(infoFileName)), maximumInfoBytes);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!name.isString() || !version.isString())
        return std::nullopt;
    return Info{name.toString(), version.toString()};
}

std::optional<QString> BrellPackage::installedVersion(const QString &root)
{
    const auto info = readInfo(joined(root, packageName));
    if (!info || info->name != packageName || !isWellFormedVersion(info->version))
        return std::nullopt;
    return info->version;
}

// ---- hosts ----

const QStringList &BrellPackage::hostBundlePrefixes()
{
    static const QStringList prefixes{QStringLiteral("com.ableton.live"), QStringLiteral("com.cycling74.Max")};
    return prefixes;
}

const QStringList &BrellPackage::legacyPackageNames()
{
    static const QStringList names{QStringLiteral("Kimbet BRELL")};
    return names;
}

bool BrellPackage::isHostRunning(const platform::RunningApplication &application)
{
    if (!application.bundleIdentifier)
        return false;
    for (const QString &prefix : hostBundlePrefixes()) {
        if (application.bundleIdentifier->startsWith(prefix))
            return true;
    }
    return false;
}

std::optional<platform::RunningApplication> BrellPackage::runningHost()
{
    const auto applications = platform::RunningApplications::shared().runningApplications();
    for (const auto &application : applications) {
        if (!application.isTerminated && isHostRunning(application))
            return application;
    }
    return std::nullopt;
}

// ---- install ----

BrellPackage::InstallResult BrellPackage::install(const QString &archive, const QString &root)
{
    refuseWhileHostRuns();
    if (!somethingAt(archive))
        throw Failure(Case::sourceMissing, QFileInfo(archive).fileName());
    // The archive's signature covers every byte of the engine: nothing of an
    // unsigned archive is unpacked.
    verifyArchiveSignature(archive);

    const QString staging = stagingFor(root);
    const QString name = stamp();
    const QString newFolder = joined(staging, QStringLiteral("new-") + name);
    const QString oldFolder = joined(staging, QStringLiteral("old-") + name);
    QString error;
    if (!BrellFiles::makePath(newFolder, &error))
        throw Failure(Case::writeFailed, QStringLiteral("staging: ") + error);
    const StagingCleanup cleanup(newFolder, staging);

    const SafeZipExtractor::Result unpacked =
        SafeZipExtractor::extract(archive, newFolder, SafeZipExtractor::Caps::packageDefaults());
    if (!unpacked.ok())
        throw Failure(Case::unpackFailed, unpacked.detail);

    const QString package = joined(newFolder, packageName);
    if (!somethingAt(package))
        throw Failure(Case::notThePackage, QStringLiteral("no Kimbet QUARLO folder in the zip"));
    const Verified verified = verify(package);

    refuseWhileHostRuns();
    const std::optional<QString> replaced = installedVersion(root);
    if (!BrellFiles::makePath(root, &error))
        throw Failure(Case::writeFailed, QStringLiteral("packages folder: ") + error);

    const QString target = joined(root, packageName);
    bool movedAway = false;
    if (somethingAt(target)) {
        if (!BrellFiles::move(target, oldFolder, &error))
            throw Failure(Case::writeFailed, error);
        movedAway = true;
    }
    if (!BrellFiles::move(package, target, &error)) {
        if (movedAway && !somethingAt(target))
            BrellFiles::move(oldFolder, target, nullptr);
        throw Failure(Case::writeFailed, error);
    }
    if (movedAway)
        removeItem(oldFolder);

    InstallResult result;
    result.version = verified.version;
    result.binarySha256 = verified.engineSha256;
    result.replaced = replaced;
    result.legacy = removeLegacy();
    result.userLibraryCopy = writeUserLibraryCopy(target);
    HubFileLog::append(QStringLiteral("[BrellPkg] User Library copy: ") + result.userLibraryCopy);
    HubFileLog::append(QStringLiteral("[BrellPkg] installed ") + result.version + QStringLiteral(" (was ")
                       + replaced.value_or(QStringLiteral("none")) + QStringLiteral("), ")
                       + QString::number(verified.fileCount) + QStringLiteral(" files, engine sha ")
                       + result.binarySha256.left(12) + QStringLiteral(" at ") + target);
    return result;
}

// ---- uninstall ----

bool BrellPackage::uninstall(const QString &root)
{
    refuseWhileHostRuns();
    const bool copyRemoved = removeUserLibraryCopy() == QLatin1String("removed");
    const QString package = joined(root, packageName);
    if (!somethingAt(package))
        return copyRemoved;

    const QString staging = stagingFor(root);
    const QString moved = joined(staging, QStringLiteral("removed-") + milliseconds());
    QString error;
    if (!BrellFiles::makePath(staging, &error) || !BrellFiles::move(package, moved, &error)) {
        removeIfEmpty(staging);
        throw Failure(Case::writeFailed, error);
    }
    removeItem(moved);
    removeIfEmpty(staging);
    HubFileLog::append(QStringLiteral("[BrellPkg] uninstalled ") + package);
    return true;
}

// ---- earlier installs ----

QString BrellPackage::legacyEngineFolder()
{
    return platform::Paths::music()
        + QStringLiteral("/Ableton/User Library/Presets/Audio Effects/Max Audio Effect/BRELL");
}

QStringList BrellPackage::legacyPackages()
{
    QStringList found;
    for (const QString &root : {platform::Paths::maxPackages(), platform::Paths::maxUserPackages()}) {
        for (const QString &name : legacyPackageNames()) {
            const QString folder = joined(root, name);
            if (!somethingAt(folder))
                continue;
            const auto info = readInfo(folder);
            if (info && info->name == name) {
                found.append(folder);
            } else {
                HubFileLog::append(QStringLiteral("[BrellPkg] ") + folder
                                   + QStringLiteral(" is not a Kimbet package (no matching ")
                                   + QString::fromLatin1(infoFileName) + QStringLiteral("); left alone"));
            }
        }
    }
    return found;
}

std::map<QString, QString> BrellPackage::removeLegacy()
{
    std::map<QString, QString> results;
    for (const QString &folder : legacyPackages()) {
        const QString staging = stagingFor(parentOf(folder));
        const QString moved = joined(staging, QStringLiteral("legacy-") + milliseconds());
        QString error;
        if (BrellFiles::makePath(staging, &error) && BrellFiles::move(folder, moved, &error)) {
            removeItem(moved);
            results[folder] = QStringLiteral("removed");
        } else {
            results[folder] = QStringLiteral("left: ") + error;
        }
        removeIfEmpty(staging);
    }

    const QString engineFolder = legacyEngineFolder();
    const QString marker = joined(engineFolder, QStringLiteral("kimbet-engine.json"));
    if (const std::optional<QByteArray> markerBytes = platform::PlainFile::read(marker, maximumInfoBytes)) {
        const QJsonDocument document = QJsonDocument::fromJson(*markerBytes);
        if (document.isObject() && document.object().value(QStringLiteral("product")) == QLatin1String("brell")) {
            for (const QString &item : {joined(engineFolder, QStringLiteral("vexel.mxo")), marker}) {
                if (!somethingAt(item))
                    continue;
                QString error;
                results[item] = removeItem(item, &error) ? QStringLiteral("removed") : QStringLiteral("left: ") + error;
            }
        }
    }

    for (const auto &[path, result] : results)
        HubFileLog::append(QStringLiteral("[BrellPkg] earlier install ") + path + QStringLiteral(": ") + result);
    return results;
}
