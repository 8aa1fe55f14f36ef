#include "platform/PlainFile.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace platform {

std::optional<QByteArray> PlainFile::read(const QString &path, qint64 maximumBytes)
{
    if (path.isEmpty() || maximumBytes < 0)
        return std::nullopt;
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for
    // a writer for ever; the type is checked on the descriptor itself, so
    // nothing can be swapped in between the check and the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat entry{};
    if (::fstat(fd, &entry) != 0 || !S_ISREG(entry.st_mode) || entry.st_size > maximumBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(entry.st_size));
    qint64 filled = 0;
    for (;;) {
        // One byte past the bound shows a file that grew since fstat.
        if (filled == bytes.size()) {
            if (filled > maximumBytes)
                break;
            bytes.resize(qsizetype(std::min<qint64>(maximumBytes + 1, std::max<qint64>(filled * 2, 4096))));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    if (filled > maximumBytes)
        return std::nullopt;
    bytes.resize(qsizetype(filled));
    return bytes;
}

} // namespace platform
