#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;

// The start-up steps that run once per process before any window exists.
class HubStartup final
{
public:
    HubStartup() = delete;

    static QString shelfRotationKey(); // "com.kimbet.hub.shelfRotation"

    // One step of the launch counter: the index of this launch (0...999,999)
    // and the value stored for the next one.
    struct LaunchCount
    {
        int index;
        int stored;
    };
    static LaunchCount advance(qint64 stored);
    // Reads the stored counter, stores the next value and keeps this
    // launch's index for launchIndex().
    static int countLaunch();
    // This run's launch index (the store shelf's rotation); 0 before
    // countLaunch().
    static int launchIndex();

    // "[Boot] Kimbet Hub <version> (<build>) -- <path>", "?" for what is
    // missing.
    static QString bootLine();

    // Faces registered, launch counted, boot line written.
    static void run();
};

// The "kimbethub" links. A .desktop entry registers the application as the
// handler of x-scheme-handler/kimbethub; the first process listens on a
// user-only local socket in the user's runtime folder and later processes
// hand their link to it, only ever to a peer of the same user.
class HubLinkServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubLinkServer)

public:
    explicit HubLinkServer(QObject *parent = nullptr);
    ~HubLinkServer() override;

    // The socket's full path, in the user's own runtime folder
    // (platform::UserSocket::folder()): one per user and home folder. Empty
    // when the user has no such folder; then nothing listens or hands off.
    static QString serverName();

    // Hands `url` (may be empty: "show the window") to a running process of
    // this same user. True when one took it; false when nobody listens or
    // the listener is another user (who is sent nothing).
    static bool handOff(const QUrl &url, int timeoutMs = 1500);

    // Becomes the running process: listens on serverName() (a stale socket
    // left by a crashed run is removed first). False when it cannot listen.
    bool listen();
    bool isListening() const;

    // The first "kimbethub:" argument, if any.
    static QUrl linkFromArguments(const QStringList &arguments);

signals:
    // A link from another process (empty: just bring the window forward).
    void linkReceived(const QUrl &url);

private:
    void takeConnection();

    QLocalServer *m_server;
};

// The desktop entry that makes the desktop hand kimbethub links to us.
class HubDesktopEntry final
{
public:
    HubDesktopEntry() = delete;

    static QString fileName(); // "kimbet-hub.desktop"
    // $XDG_DATA_HOME/applications/kimbet-hub.desktop
    static QString path();
    static QString contents(const QString &executable);
    // Writes the entry (when it differs) and registers it with xdg-mime when
    // that tool exists. Returns whether the file is in place.
    static bool install(const QString &executable);
};
