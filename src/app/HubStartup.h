#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;
class QThread;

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
    // launch's index for launchIndex(). The next value is stored before
    // this returns, or with `storeLater` on a worker (a settings write
    // waits for the disk; the launch does not need it written).
    static int countLaunch(bool storeLater = false);
    // This run's launch index (the store shelf's rotation); 0 before
    // countLaunch().
    static int launchIndex();

    // "[Boot] Kimbet Hub <version> (<build>) -- <path>", "?" for what is
    // missing.
    static QString bootLine();

    // What run() started on a thread of its own (the registration of the
    // embedded faces): waited for when this goes. Kept from run() until
    // just before the application object goes, so the faces are never
    // being registered while the application is taken down.
    class Started final
    {
    public:
        Started() = default;
        explicit Started(QThread *faces);
        Started(Started &&other) noexcept;
        Started &operator=(Started &&other) noexcept;
        Started(const Started &) = delete;
        Started &operator=(const Started &) = delete;
        ~Started();

        // Waits for the thread now (what the destructor does).
        void finish();

    private:
        QThread *m_faces = nullptr;
    };

    // Faces registered (on a thread of their own), launch counted, boot
    // line written, transfer folders an earlier run left removed.
    [[nodiscard]] static Started run();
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
    // this same user, waiting up to `answerTimeoutMs` for it to take it.
    enum class HandOff {
        handedOver,    // it answered that it took the link
        unanswered,    // a process of this user has it but was too busy to answer
        nobodyListens,
        anotherUser,   // the listener runs as someone else and was sent nothing
    };
    static HandOff handOff(const QUrl &url, int answerTimeoutMs = 30000);

    // Whether this launch is to run as the user's one copy. A copy of this
    // user that listens is handed `url`, and this launch is not to run even
    // when that copy is too busy to answer; nobody listening, this launch
    // runs once it holds the user's copy lock, and while another (starting)
    // copy holds it, waits up to `startWaitMs` for that one to listen and
    // does not run: a live copy is never joined by a second one.
    static bool settleLaunch(const QUrl &url, int startWaitMs = 10000);
    // Takes the copy lock beside serverName() for this process (held until
    // it ends). False while another process holds it.
    static bool claim();

    // Becomes the running process: takes the copy lock and listens on
    // serverName() (a socket left by a run that ended is removed first).
    // False when it cannot listen, and always while another copy holds the
    // lock: a live copy's socket is never replaced.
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
