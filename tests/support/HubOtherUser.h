#pragma once

// Another user on this machine, for tests of files that user could reach:
// a child process that drops to uid and gid 65534 ("nobody"). Only a test
// running as root can take another uid; others skip with a word.
#include <functional>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hubtest {

inline bool canBeAnotherUser() { return ::geteuid() == 0; }

// Runs `work` in a child process as the other user; answers its exit
// status, -1 when it could not run.
inline int asOtherUser(const std::function<int()> &work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(90);
        ::_exit(work());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// As the other user: `bytes` written beside `target` and renamed over it;
// with `sparseSize`, the file is then stretched to that many bytes, a hole
// that takes no room on disk. 0 when they took its place.
inline int swapAsOtherUser(const QString &target, const QByteArray &bytes, qint64 sparseSize = 0)
{
    const QByteArray path = QFile::encodeName(target);
    const QByteArray temporary = path + ".swap";
    return asOtherUser([&] {
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return 1;
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size())
            && (sparseSize <= 0 || ::ftruncate(fd, off_t(sparseSize)) == 0);
        ::close(fd);
        if (!written)
            return 2;
        return ::rename(temporary.constData(), path.constData()) == 0 ? 0 : 3;
    });
}

// A folder every user may write (mode 0777, no sticky bit), as a shared
// Downloads folder can be; removed with the object.
struct SharedFolder
{
    QString path;
    SharedFolder()
    {
        QByteArray name("/tmp/kimbet-shared-XXXXXX");
        if (::mkdtemp(name.data()) && ::chmod(name.constData(), 0777) == 0)
            path = QFile::decodeName(name);
    }
    ~SharedFolder()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
    SharedFolder(const SharedFolder &) = delete;
    SharedFolder &operator=(const SharedFolder &) = delete;
};

} // namespace hubtest
