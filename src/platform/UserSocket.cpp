#include "platform/UserSocket.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

namespace platform {

bool UserSocket::isPrivateFolder(const QString &path)
{
    return PrivateFiles::isPrivateFolder(path);
}

QString UserSocket::fallbackFolder()
{
    return Paths::caches() + QStringLiteral("/kimbet-hub-run");
}

QString UserSocket::folder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);

    // Not the shared temporary folder, where another user could make the
    // folder first: one in the user's own cache folder.
    const QString own = fallbackFolder();
    if (!QDir().mkpath(QFileInfo(own).path()))
        return {};
    const QByteArray encoded = QFile::encodeName(own);
    // Made with the mode it needs, or taken only when it already has it: a
    // folder someone else made (or a link) there is never used.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(own) ? own : QString();
}

QString UserSocket::path(const QString &name)
{
    const QString in = folder();
    if (in.isEmpty())
        return {};
    const QString full = in + QLatin1Char('/') + name;
    if (QFile::encodeName(full).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return {};
    return full;
}

std::optional<uid_t> UserSocket::peerUser(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return std::nullopt;
    return credentials.uid;
}

bool UserSocket::peerIsThisUser(qintptr descriptor)
{
    const std::optional<uid_t> peer = peerUser(descriptor);
    return peer && *peer == ::geteuid();
}

std::optional<QByteArray> UserSocket::exchange(const QString &path, const QByteArray &message, int timeoutMs)
{
    Exchange done = talk(path, message, timeoutMs, timeoutMs);
    if (done.outcome != Exchange::Outcome::answered)
        return std::nullopt;
    return done.answer;
}

UserSocket::Exchange UserSocket::talk(const QString &path, const QByteArray &message, int connectTimeoutMs,
                                      int answerTimeoutMs)
{
    Exchange done;
    if (path.isEmpty())
        return done;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectTimeoutMs))
        return done;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        done.outcome = Exchange::Outcome::anotherUser;
        return done;
    }
    // From here on a process of this user has the socket: what it does not
    // answer in time it may still be busy with.
    done.outcome = Exchange::Outcome::unanswered;
    socket.write(message);
    if (!socket.waitForBytesWritten(answerTimeoutMs) || !socket.waitForReadyRead(answerTimeoutMs))
        return done;
    done.outcome = Exchange::Outcome::answered;
    done.answer = socket.readAll();
    return done;
}

} // namespace platform
