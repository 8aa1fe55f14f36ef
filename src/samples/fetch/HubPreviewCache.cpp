#include "samples/fetch/HubPreviewCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include "core/HubLog.h"
#include "platform/Paths.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackLibrary.h"
#include "core/PathNames.h"

namespace {

// The part after the last "." of the last component; a leading dot alone
// (".hidden") starts no extension.
QString pathExtension(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString standardised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void makeDirectory(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw HubPackArchive::FileError(QStringLiteral("klasor olusturulamadi: ") + folder);
}

void moveInto(const QString &from, const QString &to)
{
    // rename(2) replaces the target in one step.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw HubPackArchive::FileError(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString HubPreviewCache::directory()
{
    return platform::Paths::caches() + QStringLiteral("/com.kimbetdsp.Kimbet-Hub/previews");
}

quint64 HubPreviewCache::stableHash(const QString &text)
{
    quint64 h = 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        h ^= quint64(quint8(c));
        h *= 0x1000000001b3ULL;
    }
    return h;
}

QString HubPreviewCache::entryName(const QString &pack, const QString &path)
{
    // The pack id comes from the catalogue: made safe so that no id can name
    // a file outside the folder (an ordinary id keeps its text).
    QString name = HubPackLibrary::safeComponent(pack.toLower()) + QLatin1Char('-')
                   + QStringLiteral("%1").arg(stableHash(path), 16, 16, QLatin1Char('0'));
    const QString extension = pathExtension(path).toLower();
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

void HubPreviewCache::touch(const QString &file)
{
    QFile handle(file);
    if (handle.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        handle.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

std::optional<QString> HubPreviewCache::existing(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return std::nullopt;
    const QString url = directory() + QLatin1Char('/') + name;
    if (!QFileInfo::exists(url))
        return std::nullopt;
    touch(url);
    return url;
}

QString HubPreviewCache::store(const QByteArray &data, const QString &name, const std::optional<QString> &protecting)
{
    const QString folder = directory();
    makeDirectory(folder);
    const QString target = folder + QLatin1Char('/') + name;
    const QString temporary = folder + QStringLiteral("/.")
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                              + QStringLiteral(".part");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw HubPackArchive::FileError(file.errorString());
    const bool written = file.write(data) == data.size() && file.flush();
    const QString error = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(temporary);
        throw HubPackArchive::FileError(error);
    }
    try {
        moveInto(temporary, target);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    QStringList keep{target};
    if (protecting)
        keep << *protecting;
    trim(sizeLimit, keep);
    return target;
}

QString HubPreviewCache::adopt(const QString &file, const QString &name, const std::optional<QString> &protecting)
{
    const QString folder = directory();
    makeDirectory(folder);
    const QString target = folder + QLatin1Char('/') + name;
    if (!QFile::rename(file, target)) {
        // Across file systems rename(2) fails; copy through a hidden file.
        if (!QFileInfo::exists(file))
            throw HubPackArchive::FileError(QStringLiteral("dosya yok: ") + file);
        const QString temporary = folder + QStringLiteral("/.")
                                  + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                  + QStringLiteral(".part");
        if (!QFile::copy(file, temporary))
            throw HubPackArchive::FileError(QStringLiteral("dosya kopyalanamadi: ") + file);
        try {
            moveInto(temporary, target);
        } catch (...) {
            QFile::remove(temporary);
            throw;
        }
        QFile::remove(file);
    }
    QStringList keep{target};
    if (protecting)
        keep << *protecting;
    trim(sizeLimit, keep);
    return target;
}

QList<HubPreviewCache::Held> HubPreviewCache::files()
{
    QList<Held> held;
    QDir folder(directory());
    if (!folder.exists())
        return held;
    const QFileInfoList infos = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    for (const QFileInfo &info : infos) {
        if (info.fileName().startsWith(QLatin1Char('.')) || info.isSymLink() || !info.isFile())
            continue;
        Held file;
        file.url = info.absoluteFilePath();
        file.bytes = qMax<qint64>(0, info.size());
        file.used = info.lastModified();
        held.append(file);
    }
    return held;
}

int HubPreviewCache::trim(qint64 limit, const QStringList &protecting)
{
    QList<Held> held = files();
    qint64 total = 0;
    for (const Held &file : held)
        total += file.bytes;
    if (total <= limit)
        return 0;

    QSet<QString> keep;
    for (const QString &path : protecting)
        keep.insert(standardised(path));
    std::stable_sort(held.begin(), held.end(), [](const Held &a, const Held &b) {
        if (!a.used.isValid() || !b.used.isValid())
            return !a.used.isValid() && b.used.isValid();
        return a.used < b.used;
    });

    int removed = 0;
    for (const Held &file : held) {
        if (total <= limit)
            break;
        if (keep.contains(standardised(file.url)))
            continue;
        if (QFile::remove(file.url)) {
            total -= file.bytes;
            ++removed;
        }
    }
    if (removed > 0)
        HubFileLog::append(QStringLiteral("[Previews] onbellek ") + QString::number(limit / 1048576)
                           + QStringLiteral(" MB'a indirildi: ") + QString::number(removed)
                           + QStringLiteral(" dosya silindi, ") + QString::number(total / 1048576)
                           + QStringLiteral(" MB kaldi"));
    return removed;
}
