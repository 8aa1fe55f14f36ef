// Verification of an unpacked device package and of the archive's signature.
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "core/FileDigest.h"
#include "device/BrellPackage.h"
#include "core/PackageSignature.h"
#include "platform/PlainFile.h"

using Failure = BrellPackage::Failure;
using Case = BrellPackage::Failure::Case;

namespace {

QString prefixOf(Case kind)
{
    switch (kind) {
    case Case::hostRunning:
        return QStringLiteral("host running: ");
    case Case::sourceMissing:
        return QStringLiteral("source missing: ");
    case Case::unpackFailed:
        return QStringLiteral("unpack failed: ");
    case Case::notThePackage:
        return QStringLiteral("not the package: ");
    case Case::integrity:
        return QStringLiteral("integrity: ");
    case Case::signature:
        return QStringLiteral("signature: ");
    case Case::writeFailed:
        return QStringLiteral("write failed: ");
    }
    return {};
}

[[noreturn]] void integrity(const QString &text) { throw Failure(Case::integrity, text); }

// The path as the system resolves it (links followed), or the cleaned path
// itself when it cannot be resolved (a dangling link).
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

BrellPackage::Failure::Failure(Case kind, const QString &text)
    : m_case(kind)
    , m_text(text)
    , m_utf8((prefixOf(kind) + text).toUtf8())
{
}

QString BrellPackage::Failure::logText() const { return prefixOf(m_case) + m_text; }

std::optional<QString> BrellV1::sha256Hex(const QString &path)
{
    return FileDigest::sha256Hex(path, 1 << 20, FileDigest::ReadFailure::noDigest);
}

std::optional<BrellPackage::Manifest> BrellPackage::readManifest(const QString &folder)
{
    // A manifest lists a few hundred files; a larger one is not ours.
    const std::optional<QByteArray> bytes =
        platform::PlainFile::read(folder + QLatin1Char('/') + QString::fromLatin1(manifestFileName), 8 << 20);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue package = object.value(QStringLiteral("package"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue files = object.value(QStringLiteral("files"));
    if (!package.isString() || !version.isString() || !files.isObject())
        return std::nullopt;
    Manifest manifest;
    manifest.package = package.toString();
    manifest.version = version.toString();
    const QJsonObject entries = files.toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject entry = it.value().toObject();
        const QJsonValue bytes = entry.value(QStringLiteral("bytes"));
        const QJsonValue sha = entry.value(QStringLiteral("sha256"));
        // A whole number that fits a signed 64-bit count.
        const qint64 count = bytes.toInteger(-1);
        if (!bytes.isDouble() || !sha.isString() || (count == -1 && bytes.toDouble() != -1.0))
            return std::nullopt;
        manifest.files.insert(it.key(), FileEntry{count, sha.toString()});
    }
    return manifest;
}

QStringList BrellPackage::regularFiles(const QString &folder)
{
    const QString base = resolved(folder);
    if (!QFileInfo(base).isDir())
        return {};
    QStringList paths;
    // No FollowSymlinks: a link to a folder is listed, not entered.
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        struct stat info{};
        if (::lstat(QFile::encodeName(item).constData(), &info) != 0)
            continue;
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
            continue;
        const QString target = resolved(item);
        QString relative;
        if (target.startsWith(base + QLatin1Char('/')))
            relative = target.mid(base.size());
        else
            relative = QFileInfo(item).fileName();
        while (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
        paths.append(relative);
    }
    return paths;
}

void BrellPackage::verifyArchiveSignature(const QString &archive)
{
    const PackageSignature::Result checked = PackageSignature::verify(archive);
    switch (checked.outcome) {
    case PackageSignature::Outcome::passed:
        return;
    case PackageSignature::Outcome::noUsableKey:
        throw Failure(Case::signature, QStringLiteral("requirement"));
    case PackageSignature::Outcome::doesNotVerify:
        throw Failure(Case::signature, QStringLiteral("invalid"));
    case PackageSignature::Outcome::signatureMissing:
    case PackageSignature::Outcome::signatureMalformed:
    case PackageSignature::Outcome::packageUnreadable:
        break;
    }
    throw Failure(Case::signature, QStringLiteral("unreadable"));
}

BrellPackage::Verified BrellPackage::verify(const QString &folder)
{
    const auto info = readInfo(folder);
    if (!info)
        throw Failure(Case::notThePackage, QStringLiteral("no readable package-info.json"));
    if (info->name != packageName)
        throw Failure(Case::notThePackage, QStringLiteral("name ") + info->name);
    if (!isWellFormedVersion(info->version))
        throw Failure(Case::notThePackage, QStringLiteral("version ") + info->version);

    const auto manifest = readManifest(folder);
    if (!manifest)
        integrity(QStringLiteral("no readable BRELL.manifest.json"));
    if (manifest->package != packageName || manifest->version != info->version)
        integrity(QStringLiteral("manifest names ") + manifest->package + QLatin1Char(' ') + manifest->version);
    const auto engine = manifest->files.constFind(QString::fromLatin1(enginePath));
    if (engine == manifest->files.cend())
        integrity(QStringLiteral("manifest lists no engine"));

    for (auto it = manifest->files.cbegin(); it != manifest->files.cend(); ++it) {
        const QString &path = it.key();
        if (path.contains(QLatin1String("..")) || path.startsWith(QLatin1Char('/')))
            integrity(QStringLiteral("path ") + path);
        const QString item = folder + QLatin1Char('/') + path;
        struct stat attributes{};
        if (::lstat(QFile::encodeName(item).constData(), &attributes) != 0 || !S_ISREG(attributes.st_mode))
            integrity(QStringLiteral("missing ") + path);
        if (qint64(attributes.st_size) != it->bytes)
            integrity(QStringLiteral("size ") + path);
        const auto digest = BrellV1::sha256Hex(item);
        if (!digest || *digest != it->sha256.toLower())
            integrity(QStringLiteral("sha256 ") + path);
    }

    QSet<QString> permitted(manifest->files.keyBegin(), manifest->files.keyEnd());
    permitted.insert(QString::fromLatin1(manifestFileName));
    for (const QString &path : regularFiles(folder)) {
        if (!permitted.contains(path))
            integrity(QStringLiteral("unlisted ") + path);
    }

    // The platform code signature of the engine bundle has no counterpart
    // here: the archive's detached signature, checked before unpacking,
    // covers every byte of the engine.
    return Verified{info->version, engine->sha256.toLower(), qint64(manifest->files.size())};
}
