/*
 * Creates, opens and copies files and folders with POSIX calls so that a link at a name is never
 * followed and only a plain file or a private folder is used. A name is checked with lstat, or
 * opened with O_NOFOLLOW and checked on the descriptor with fstat, before a QFile takes the
 * descriptor over. copyFile builds on createNew, while transferFolder and
 * removeLeftTransferFolders share one name prefix under Paths::caches() and use isPrivateFolder to
 * decide what they accept or remove. Each failure is reported through an optional error string.
 */
#include "platform/PrivateFiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace platform {

namespace {

// Shared by transferFolder's name template and removeLeftTransferFolders' filter; the two must
// agree or folders of earlier runs are never found.
const QString transferFolderPrefix = QStringLiteral("kimbet-transfer-");

// `error` may be null; the text is then dropped.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool PrivateFiles::createNew(QFile &file, const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry{};
    // lstat examines a link itself, so unlink removes the link and never its target; ENOENT is
    // tolerated because the entry may already be gone.
    if (::lstat(native.constData(), &entry) == 0) {
        if (S_ISDIR(entry.st_mode)) {
            setError(error, QStringLiteral("A folder stands at ") + path);
            return false;
        }
        if (::unlink(native.constData()) != 0 && errno != ENOENT) {
            setError(error, QStringLiteral("The file at %1 could not be replaced: %2").arg(path, systemText(errno)));
            return false;
        }
    }
    // O_EXCL with O_NOFOLLOW makes the open fail if anything, a link included, appeared at the
    // name after the unlink. The mode 0666 is narrowed by the umask.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        setError(error, QStringLiteral("The file %1 could not be created: %2").arg(path, systemText(errno)));
        return false;
    }
    // With AutoCloseHandle the QFile owns the descriptor from here and closes it; only on failure
    // is it closed by hand.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, file.errorString());
        return false;
    }
    return true;
}

namespace {

// Opens `path` for appending, never through a link and never as anything
// but a plain file (O_NONBLOCK keeps a FIFO from holding the open); `create`
// makes it 0600 when it is missing and takes one written before files were
// made private back to the user alone.
bool openPlainForAppend(QFile &file, const QString &path, bool create, QIODevice::OpenMode mode, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // Without O_CREAT (openForAppend) a missing file fails here with ENOENT rather than being
    // made.
    const int fd = ::open(native.constData(),
                          O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        setError(error, QStringLiteral("The file %1 could not be opened: %2").arg(path, systemText(errno)));
        return false;
    }
    struct stat entry{};
    if (::fstat(fd, &entry) != 0 || !S_ISREG(entry.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("Not a plain file: ") + path);
        return false;
    }
    // Only the creating variant narrows an existing file, and only one this user owns;
    // openForAppend leaves the mode as it finds it.
    if (create && entry.st_uid == ::geteuid() && (entry.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    // Back to blocking writes.
    const int flags = ::fcntl(fd, F_GETFL);
    // If F_GETFL fails the descriptor stays non-blocking.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool PrivateFiles::openForAppend(QFile &file, const QString &path, QString *error)
{
    return openPlainForAppend(file, path, false, QIODevice::WriteOnly | QIODevice::Append, error);
}

bool PrivateFiles::copyFile(const QString &source, const QString &target, qint64 size, QString *error,
                            qint64 *foundSize)
{
    // Stays -1 when the open or fstat fails, so the caller can tell "no plain file" from "wrong
    // size".
    if (foundSize)
        *foundSize = -1;
    // O_NONBLOCK keeps a FIFO standing at `source` from holding the open.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        setError(error, QStringLiteral("The file %1 could not be opened: %2").arg(source, systemText(errno)));
        return false;
    }
    struct stat entry{};
    if (::fstat(in, &entry) != 0 || !S_ISREG(entry.st_mode)) {
        ::close(in);
        setError(error, QStringLiteral("Not a plain file: ") + source);
        return false;
    }
    if (foundSize)
        *foundSize = qint64(entry.st_size);
    // A negative `size` is always refused. Example: accepted at 100 bytes but found at 120, it
    // fails here before anything is made at `target`.
    if (size < 0 || qint64(entry.st_size) != size) {
        ::close(in);
        setError(error, QStringLiteral("The file %1 is %2 bytes, not the %3 it was accepted with")
                            .arg(source)
                            .arg(qint64(entry.st_size))
                            .arg(size));
        return false;
    }
    QFile out;
    if (!createNew(out, target, error)) {
        ::close(in);
        return false;
    }
    ::fchmod(out.handle(), 0600);
    // The buffer is between 1 byte and 1 MiB: `size` 0 gives a 1-byte buffer and an empty copy
    // without a single read, and 5 MiB is copied in five 1 MiB reads at most.
    QByteArray buffer(int(qMin<qint64>(qMax<qint64>(size, 1), 1 << 20)), Qt::Uninitialized);
    bool ok = true;
    qint64 left = size;
    while (left > 0) {
        // Never asks for more than `left`, so bytes the source gained after fstat are not copied.
        const ssize_t got = ::read(in, buffer.data(), size_t(qMin<qint64>(left, buffer.size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            setError(error, QStringLiteral("The file %1 could not be read: %2").arg(source, systemText(errno)));
            ok = false;
            break;
        }
        // End of file before `size` bytes means the source shrank since fstat.
        if (got == 0) {
            setError(error, QStringLiteral("The file %1 ended before its %2 bytes").arg(source).arg(size));
            ok = false;
            break;
        }
        if (out.write(buffer.constData(), qint64(got)) != qint64(got)) {
            setError(error, QStringLiteral("The copy %1 could not be written: %2").arg(target, out.errorString()));
            ok = false;
            break;
        }
        left -= qint64(got);
    }
    ::close(in);
    // Flushed before close so a buffered write that fails is still reported.
    if (ok && !out.flush()) {
        setError(error, QStringLiteral("The copy %1 could not be written: %2").arg(target, out.errorString()));
        ok = false;
    }
    out.close();
    // A failed copy is unlinked, so no partial file stays at `target`.
    if (!ok)
        ::unlink(QFile::encodeName(target).constData());
    return ok;
}

bool PrivateFiles::isPlainFile(const QString &path, qint64 *size)
{
    struct stat entry{};
    // lstat, so a link to a plain file reads as false; `size` is left untouched on false.
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return false;
    if (size)
        *size = qint64(entry.st_size);
    return true;
}

bool PrivateFiles::isPrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat entry{};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return false;
    // `077` covers every group and other permission bit; one of them set means not private.
    return S_ISDIR(entry.st_mode) && entry.st_uid == ::geteuid() && (entry.st_mode & 077) == 0;
}

bool PrivateFiles::makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    // Parents come from mkpath with the usual mode; only the last folder is made or narrowed to
    // 0700.
    if (!QDir().mkpath(QFileInfo(clean).path()))
        return false;
    const QByteArray native = QFile::encodeName(clean);
    // EEXIST is accepted so an existing folder can be checked and narrowed below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat entry{};
    // lstat, so a link standing there is never chmodded; the closing isPrivateFolder check makes
    // the decision either way.
    if (::lstat(native.constData(), &entry) == 0 && S_ISDIR(entry.st_mode) && entry.st_uid == ::geteuid()
        && (entry.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    return isPrivateFolder(clean);
}

bool PrivateFiles::openPrivateForAppend(QFile &file, const QString &path, QString *error)
{
    // Unbuffered, so each write goes straight to the descriptor instead of waiting in QFile's
    // buffer.
    return openPlainForAppend(file, path, true, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                              error);
}

std::unique_ptr<QTemporaryDir> PrivateFiles::transferFolder(QString *error)
{
    const QString parent = Paths::caches();
    if (!QDir().mkpath(parent)) {
        setError(error, QStringLiteral("The folder could not be created: ") + parent);
        return nullptr;
    }
    // mkdtemp makes the folder with mode 0700 under a name no one can guess.
    auto folder = std::make_unique<QTemporaryDir>(parent + QLatin1Char('/') + transferFolderPrefix + QStringLiteral("XXXXXX"));
    if (!folder->isValid()) {
        setError(error, QStringLiteral("A private download folder could not be made: ") + folder->errorString());
        return nullptr;
    }
    // The mode is checked on the made folder rather than taken on trust.
    if (!isPrivateFolder(folder->path())) {
        setError(error, QStringLiteral("The download folder is not private: ") + folder->path());
        return nullptr;
    }
    return folder;
}

int PrivateFiles::removeLeftTransferFolders()
{
    const QDir parent(Paths::caches());
    int removed = 0;
    // Hidden is included so a prefix-matching folder is listed even when hidden; only folders are
    // listed.
    const QStringList names = parent.entryList({transferFolderPrefix + QLatin1Char('*')},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = parent.filePath(name);
        // Only a private folder of this user's own, never through a link.
        if (isPrivateFolder(path) && QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace platform
