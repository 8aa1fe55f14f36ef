#include "device/BrellFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include "platform/SystemError.h"

namespace BrellFiles {

namespace {

QMutex hookLock;
RenameCall renameHook;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool fail(QString *error, int code)
{
    if (error)
        *error = systemText(code);
    return false;
}

bool removeTreeNative(const QByteArray &path, int *failure)
{
    struct stat info{};
    if (::lstat(path.constData(), &info) != 0) {
        *failure = errno;
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.constData()) != 0) {
            *failure = errno;
            return false;
        }
        return true;
    }
    DIR *folder = ::opendir(path.constData());
    if (!folder) {
        *failure = errno;
        return false;
    }
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(folder);
    bool ok = true;
    for (const QByteArray &name : names)
        ok = removeTreeNative(path + '/' + name, failure) && ok;
    if (!ok)
        return false;
    if (::rmdir(path.constData()) != 0) {
        *failure = errno;
        return false;
    }
    return true;
}

} // namespace

bool makePath(const QString &path, QString *error)
{
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'));
    QString current;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i == 0 && parts.at(0).isEmpty()) {
            current = QStringLiteral("/");
            continue;
        }
        current = current.isEmpty() ? parts.at(i)
                                    : (current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/'))
                + parts.at(i);
        struct stat info{};
        if (::stat(native(current).constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return fail(error, ENOTDIR);
            continue;
        }
        if (::mkdir(native(current).constData(), 0755) != 0 && errno != EEXIST)
            return fail(error, errno);
    }
    return true;
}

bool move(const QString &from, const QString &to, QString *error)
{
    RenameCall hook;
    {
        QMutexLocker locker(&hookLock);
        hook = renameHook;
    }
    const int result = hook ? hook(from, to) : ::rename(native(from).constData(), native(to).constData());
    if (result != 0)
        return fail(error, errno);
    return true;
}

bool removeTree(const QString &path, QString *error)
{
    int failure = 0;
    if (removeTreeNative(native(path), &failure))
        return true;
    return fail(error, failure);
}

void setRenameForTesting(RenameCall call)
{
    QMutexLocker locker(&hookLock);
    renameHook = std::move(call);
}

} // namespace BrellFiles
