#pragma once

// Device packages made by the tests: package folders with their manifest,
// zips made by `zip` or, for entries `zip` will not write, by a small writer
// here, and detached Ed25519 signatures made with a key of the test's own.

#include <memory>

#include <zlib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>

#include "TestSigningKey.h"
#include "../samples/data/ZipWriter.h"
#include "core/PackageSignature.h"

namespace brelltest {

using TestKey = hubtest::TestSigningKey;

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The files of a package folder, by path relative to "Kimbet QUARLO".
using Files = QMap<QString, QByteArray>;

inline QByteArray infoJson(const QString &name, const QString &version)
{
    return QJsonDocument(QJsonObject{{"name", name}, {"version", version}}).toJson();
}

inline Files packageFiles(const QString &version, const QByteArray &device = QByteArray())
{
    Files files;
    files.insert(QStringLiteral("package-info.json"), infoJson(QStringLiteral("Kimbet QUARLO"), version));
    files.insert(QStringLiteral("patchers/QUARLO.amxd"),
                 device.isEmpty() ? QByteArray("ampf device of QUARLO ") + version.toUtf8() : device);
    files.insert(QStringLiteral("externals/vexel.mxo/Contents/Info.plist"), QByteArray("<plist/>\n"));
    files.insert(QStringLiteral("externals/vexel.mxo/Contents/MacOS/vexel"),
                 QByteArray("engine binary ").repeated(300) + version.toUtf8());
    return files;
}

inline QJsonObject manifestFor(const Files &files, const QString &version,
                               const QString &package = QStringLiteral("Kimbet QUARLO"))
{
    QJsonObject entries;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        entries.insert(it.key(), QJsonObject{{"bytes", qint64(it.value().size())}, {"sha256", sha256(it.value())}});
    return QJsonObject{{"package", package}, {"version", version}, {"files", entries}};
}

// Writes `files` and the manifest into folder (made as needed).
inline bool writePackage(const QString &folder, const Files &files, const QJsonObject &manifest)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!writeFile(folder + QLatin1Char('/') + it.key(), it.value()))
            return false;
    }
    return writeFile(folder + QStringLiteral("/BRELL.manifest.json"), QJsonDocument(manifest).toJson());
}

inline bool writePackage(const QString &folder, const QString &version, const QByteArray &device = QByteArray())
{
    const Files files = packageFiles(version, device);
    return writePackage(folder, files, manifestFor(files, version));
}

// `zip -r` of `top` inside `parent`; -y stores links as links.
inline bool zipFolder(const QString &parent, const QString &top, const QString &zipPath, bool keepLinks = false)
{
    QFile::remove(zipPath);
    QProcess zip;
    zip.setWorkingDirectory(parent);
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-q")};
    if (keepLinks)
        arguments << QStringLiteral("-y");
    arguments << zipPath << top;
    zip.start(QStringLiteral("zip"), arguments);
    return zip.waitForFinished(30000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

inline bool signFile(const TestKey &key, const QString &path)
{
    return writeFile(PackageSignature::signaturePath(path), key.sign(readFile(path)).toBase64() + "\n");
}

// A stored zip with exactly these names (any path at all), for the entries
// `zip` refuses to write.
inline QByteArray rawZip(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QList<ziptest::Item> items;
    for (const auto &[name, data] : entries)
        items.append(ziptest::withUnixMode(ziptest::file(name, data, 0), 0100644));
    return ziptest::build(items);
}

// Names of the items in a folder (hidden ones too); empty when it is missing.
inline QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace brelltest
