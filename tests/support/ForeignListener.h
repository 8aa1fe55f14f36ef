#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hubtest {

// Another local user listening on a socket path: a child process binds the
// path (as root, so it can do so inside a folder only root enters), then
// drops to `uid` before it listens, so its peers see that user. It takes one
// connection, answers its first message with `answer` (when not empty) and
// hands whatever it read back through a pipe. Another uid needs root; check
// canRun() first.
class ForeignListener
{
public:
    static bool canRun() { return ::geteuid() == 0; }

    explicit ForeignListener(const QString &path, uid_t uid = 65534, const QByteArray &answer = {})
    {
        int ready[2];
        int out[2];
        if (::pipe(ready) != 0 || ::pipe(out) != 0)
            return;
        const QByteArray where = path.toLocal8Bit();
        ::unlink(where.constData());
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(out[0]);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ::strncpy(address.sun_path, where.constData(), sizeof(address.sun_path) - 1);
            if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
                ::_exit(2);
            ::chmod(where.constData(), 0777);
            const gid_t group = uid == ::geteuid() ? ::getegid() : gid_t(uid);
            if (::setgid(group) != 0 || ::setuid(uid) != 0 || ::listen(listener, 4) != 0)
                ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            const int peer = ::accept(listener, nullptr, nullptr);
            // Whatever arrives within a second; never answers.
            char buffer[4096];
            ssize_t got = 0;
            pollfd wait{peer, POLLIN, 0};
            bool answered = answer.isEmpty();
            while (peer >= 0 && ::poll(&wait, 1, 1000) > 0 && (got = ::read(peer, buffer, sizeof(buffer))) > 0) {
                (void)!::write(out[1], buffer, size_t(got));
                if (!answered) {
                    (void)!::write(peer, answer.constData(), size_t(answer.size()));
                    answered = true;
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(out[1]);
        m_ready = ready[0];
        m_out = out[0];
    }

    ~ForeignListener()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_ready >= 0)
            ::close(m_ready);
        if (m_out >= 0)
            ::close(m_out);
    }

    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;

    // Waits until the child listens.
    bool waitListening(int timeoutMs = 5000)
    {
        pollfd wait{m_ready, POLLIN, 0};
        char c = 0;
        return m_ready >= 0 && ::poll(&wait, 1, timeoutMs) > 0 && ::read(m_ready, &c, 1) == 1;
    }

    // Everything the child read, once it ended (or after two seconds).
    QByteArray received()
    {
        if (m_child > 0) {
            pid_t ended = 0;
            for (int i = 0; i < 200 && (ended = ::waitpid(m_child, nullptr, WNOHANG)) == 0; ++i)
                ::usleep(10000);
            if (ended == 0) {
                ::kill(m_child, SIGKILL);
                ::waitpid(m_child, nullptr, 0);
            }
            m_child = -1;
        }
        QByteArray all;
        char buffer[4096];
        ssize_t got = 0;
        while (m_out >= 0 && (got = ::read(m_out, buffer, sizeof(buffer))) > 0)
            all.append(buffer, got);
        return all;
    }

private:
    pid_t m_child = -1;
    int m_ready = -1;
    int m_out = -1;
};

} // namespace hubtest
