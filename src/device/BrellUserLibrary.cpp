// The copy of the device in the Live User Library, and its record.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include "core/HubLog.h"
#include "device/BrellFiles.h"
#include "device/BrellPackage.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace {

constexpr const char *effectFolderPath = "Presets/Audio Effects/Max Audio Effect";
constexpr const char *copyName = "QUARLO.amxd";

// The value of `<key Value="...">` in the block, entities decoded.
std::optional<QString> valueOf(const QString &block, const QString &key)
{
    const QString opening = QLatin1Char('<') + key + QStringLiteral(" Value=\"");
    const qsizetype start = block.indexOf(opening);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + opening.size();
    const qsizetype end = block.indexOf(QLatin1Char('"'), valueStart);
    if (end < 0)
        return std::nullopt;
    QString value = block.mid(valueStart, end - valueStart);
    value.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    value.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    value.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    value.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return value;
}

bool isFolder(const QString &path) { return QFileInfo(path).isDir(); }

QString errnoText() { return systemText(errno); }

} // namespace

// ---- locations ----

QString BrellPackage::livePreferencesFolder() { return platform::Paths::config() + QStringLiteral("/Ableton"); }

QString BrellPackage::fallbackUserLibrary() { return platform::Paths::music() + QStringLiteral("/Ableton/User Library"); }

QString BrellPackage::copyRecordPath()
{
    return platform::Paths::applicationSupport() + QStringLiteral("/Kimbet/quarlo-user-library.json");
}

std::optional<QString> BrellPackage::userLibraryFromLivePreferences(const QString &preferencesFolder)
{
    const QDir folder(preferencesFolder);
    if (!folder.exists() || !folder.isReadable())
        return std::nullopt;
    struct Candidate
    {
        QString path;
        QDateTime modified;
    };
    QList<Candidate> candidates;
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                 QDir::Unsorted);
    for (const QString &entry : entries) {
        if (!entry.startsWith(QLatin1String("Live ")))
            continue;
        const QString settings = folder.filePath(entry) + QStringLiteral("/Library.cfg");
        const QFileInfo info(settings);
        if (!info.exists())
            continue;
        const QDateTime modified = info.lastModified();
        if (modified.isValid())
            candidates.append({settings, modified});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.modified > b.modified; });
    if (candidates.isEmpty())
        return std::nullopt;

    QFile file(candidates.first().path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype open = text.indexOf(QLatin1String("<UserLibrary>"));
    if (open < 0)
        return std::nullopt;
    const qsizetype blockStart = open + qsizetype(qstrlen("<UserLibrary>"));
    const qsizetype close = text.indexOf(QLatin1String("</UserLibrary>"), blockStart);
    if (close < 0)
        return std::nullopt;
    const QString block = text.mid(blockStart, close - blockStart);
    const auto projectPath = valueOf(block, QStringLiteral("ProjectPath"));
    const auto projectName = valueOf(block, QStringLiteral("ProjectName"));
    if (!projectPath || !projectPath->startsWith(QLatin1Char('/')))
        return std::nullopt;
    if (!projectName || projectName->isEmpty() || projectName->contains(QLatin1Char('/')))
        return std::nullopt;
    const QString candidate = QDir::cleanPath(*projectPath + QLatin1Char('/') + *projectName);
    if (!isFolder(candidate))
        return std::nullopt;
    return candidate;
}

QString BrellPackage::userLibraryRoot()
{
    if (const auto named = userLibraryFromLivePreferences(livePreferencesFolder()))
        return *named;
    return fallbackUserLibrary();
}

// ---- small file helpers ----

bool BrellPackage::somethingAt(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void BrellPackage::removeIfEmpty(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // An unlistable folder gives an empty list too: rmdir refuses a folder
    // that still holds something, so nothing is ever lost here.
    if (entries.isEmpty())
        ::rmdir(QFile::encodeName(folder).constData());
}

bool BrellPackage::removeItem(const QString &path, QString *error) { return BrellFiles::removeTree(path, error); }

// ---- the record ----

std::optional<BrellPackage::CopyRecord> BrellPackage::readCopyRecord()
{
    QFile file(copyRecordPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue sha = object.value(QStringLiteral("sha256"));
    const QJsonValue folders = object.value(QStringLiteral("createdFolders"));
    if (!path.isString() || !sha.isString() || !folders.isArray())
        return std::nullopt;
    CopyRecord record{path.toString(), sha.toString(), {}};
    for (const QJsonValue &folder : folders.toArray()) {
        if (!folder.isString())
            return std::nullopt;
        record.createdFolders.append(folder.toString());
    }
    return record;
}

void BrellPackage::writeCopyRecord(const std::optional<CopyRecord> &record)
{
    const QString path = copyRecordPath();
    if (!record) {
        if (somethingAt(path) && ::unlink(QFile::encodeName(path).constData()) != 0)
            throw Failure(Failure::Case::writeFailed, errnoText());
        return;
    }
    QString error;
    if (!BrellFiles::makePath(QFileInfo(path).path(), &error))
        throw Failure(Failure::Case::writeFailed, error);
    QJsonObject object;
    object.insert(QStringLiteral("path"), record->path);
    object.insert(QStringLiteral("sha256"), record->sha256);
    object.insert(QStringLiteral("createdFolders"), QJsonArray::fromStringList(record->createdFolders));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(Failure::Case::writeFailed, file.errorString());
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit())
        throw Failure(Failure::Case::writeFailed, file.errorString());
}

// ---- write and remove the copy ----

QString BrellPackage::writeUserLibraryCopy(const QString &packageFolder)
{
    const QString source = packageFolder + QLatin1Char('/') + QString::fromLatin1(devicePath);
    const auto sourceDigest = BrellV1::sha256Hex(source);
    if (!sourceDigest)
        return QStringLiteral("left: no patchers/QUARLO.amxd in the package");

    const QString library = userLibraryRoot();
    if (!isFolder(library))
        return QStringLiteral("left: no User Library at ") + library;
    const QString effectFolder = library + QLatin1Char('/') + QString::fromLatin1(effectFolderPath);
    const QString copy = effectFolder + QLatin1Char('/') + QString::fromLatin1(copyName);

    const std::optional<CopyRecord> stored = readCopyRecord();
    const std::optional<CopyRecord> usable = stored && stored->path == copy ? stored : std::nullopt;

    QStringList folders = usable ? usable->createdFolders : QStringList();
    QString outcome;
    if (!somethingAt(copy)) {
        QStringList missing;
        for (QString folder = effectFolder; folder.size() > library.size(); folder = QFileInfo(folder).path()) {
            if (somethingAt(folder))
                break;
            missing.prepend(folder);
        }
        for (const QString &folder : missing) {
            if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0)
                return QStringLiteral("left: folder ") + folder + QStringLiteral(": ") + errnoText();
        }
        folders += missing;
        outcome = QStringLiteral("written");
    } else {
        const QString notOurs = QStringLiteral("left: ") + copy + QStringLiteral(" is not the copy Kimbet Hub wrote");
        if (!usable)
            return notOurs;
        const auto present = BrellV1::sha256Hex(copy);
        if (!present || *present != usable->sha256)
            return notOurs;
        if (usable->sha256 == *sourceDigest)
            return QStringLiteral("unchanged");
        outcome = QStringLiteral("replaced");
    }

    const QString temporary = effectFolder + QStringLiteral("/.QUARLO.amxd.kimbet-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QFile sourceFile(source);
    if (!sourceFile.copy(temporary))
        return QStringLiteral("left: copy: ") + sourceFile.errorString();
    const auto written = BrellV1::sha256Hex(temporary);
    if (!written || *written != *sourceDigest) {
        BrellFiles::removeTree(temporary, nullptr);
        return QStringLiteral("left: the copy did not read back");
    }
    try {
        writeCopyRecord(CopyRecord{copy, *sourceDigest, folders});
    } catch (const Failure &failure) {
        BrellFiles::removeTree(temporary, nullptr);
        return QStringLiteral("left: record: ") + failure.text();
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(copy).constData()) != 0) {
        const int code = errno;
        BrellFiles::removeTree(temporary, nullptr);
        try {
            writeCopyRecord(stored);
        } catch (const Failure &) {
        }
        return QStringLiteral("left: rename errno ") + QString::number(code);
    }
    return outcome;
}

QString BrellPackage::removeUserLibraryCopy()
{
    const auto record = readCopyRecord();
    if (!record)
        return QStringLiteral("none");
    QString outcome;
    if (!somethingAt(record->path)) {
        outcome = QStringLiteral("already gone");
    } else {
        const auto digest = BrellV1::sha256Hex(record->path);
        if (!digest || *digest != record->sha256) {
            outcome = QStringLiteral("left: ") + record->path + QStringLiteral(" changed since Kimbet Hub wrote it");
        } else {
            QString error;
            if (!BrellFiles::removeTree(record->path, &error)) {
                HubFileLog::append(QStringLiteral("[BrellPkg] User Library copy ") + record->path
                                   + QStringLiteral(": left: ") + error);
                return QStringLiteral("left: ") + error;
            }
            outcome = QStringLiteral("removed");
        }
    }
    for (auto it = record->createdFolders.crbegin(); it != record->createdFolders.crend(); ++it)
        removeIfEmpty(*it);
    try {
        writeCopyRecord(std::nullopt);
    } catch (const Failure &) {
    }
    HubFileLog::append(QStringLiteral("[BrellPkg] User Library copy ") + record->path + QStringLiteral(": ")
                       + outcome);
    return outcome;
}
