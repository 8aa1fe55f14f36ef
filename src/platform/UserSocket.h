#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

// Local sockets that only this user reaches: they live in the user's own
// runtime folder (or a private folder in the user's home), and a peer is trusted only when the kernel says it runs as
// the same user.
class UserSocket final
{
public:
    UserSocket() = delete;

    // $XDG_RUNTIME_DIR when it is a real folder of this user that nobody
    // else may enter; else fallbackFolder(), made with mode 0700 (an
    // existing one must pass the same checks). Empty when neither can be had.
    static QString folder();
    // "kimbet-hub-run" in the user's cache folder: in the user's own home,
    // where no other user can make it first.
    static QString fallbackFolder();
    // `name` inside folder(); empty when there is no such folder or the
    // path is too long for a socket address.
    static QString path(const QString &name);

    // Whether `path` is a folder (not a link) owned by this user that no
    // other user may enter.
    static bool isPrivateFolder(const QString &path);

    // The user id of the process at the other end of a connected local
    // socket (SO_PEERCRED); nothing when the kernel does not say.
    static std::optional<uid_t> peerUser(qintptr descriptor);
    // Whether that peer runs as this process's user.
    static bool peerIsThisUser(qintptr descriptor);

    // Connects to the socket at `path` and, only when the process listening
    // there runs as this user, sends `message` and waits for what it
    // answers. Nothing when nobody listens, when the listener is another
    // user (who is sent nothing) or when no answer came within `timeoutMs`
    // for each step. Blocks.
    static std::optional<QByteArray> exchange(const QString &path, const QByteArray &message, int timeoutMs);

    // The same, telling apart why nothing came back: a listener of this user
    // that took the message but did not answer within `answerTimeoutMs`
    // (`unanswered`) is not the same as nobody listening.
    struct Exchange
    {
        enum class Outcome { answered, unanswered, nobodyListens, anotherUser };
        Outcome outcome = Outcome::nobodyListens;
        QByteArray answer;
    };
    static Exchange talk(const QString &path, const QByteArray &message, int connectTimeoutMs, int answerTimeoutMs);
};

} // namespace platform
