/*
 * Tests how platform::UserSocket picks a folder for per-user local sockets, builds socket paths in
 * it, reads the user at the other end of a connected socket, and runs a send-and-reply exchange
 * only with a listener of the same user. Each case sets XDG_RUNTIME_DIR (and init sets TMPDIR) in
 * the process environment before calling UserSocket's static functions, so the cases depend on
 * init running first. initTestCase records the runtime variable and cleanupTestCase puts it back.
 * Cases that need a second user skip unless hubtest::ForeignListener::canRun() allows them.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "ForeignListener.h"
#include "HubTestHome.h"
#include "platform/Paths.h"
#include "platform/UserSocket.h"

using platform::UserSocket;

class TestUserSocket : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // XDG_RUNTIME_DIR as found at start; an empty value is restored as unset, so an empty and an
    // unset variable are treated alike.
    QByteArray m_runtimeBefore;

    // The folder UserSocket is expected to fall back to when the runtime folder is refused: a
    // fixed name under the user's caches folder.
    QString fallback() const { return platform::Paths::caches() + QStringLiteral("/kimbet-hub-run"); }

    static void removeEntry(const QString &path)
    {
        // lstat rather than stat, so a symbolic link at the path is judged as itself: a link to a
        // folder is removed as a file and its target's contents are left alone.
        struct stat entry{};
        // Nothing at the path: nothing to remove.
        if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
            return;
        if (S_ISDIR(entry.st_mode))
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    static void makeFolder(const QString &path, mode_t mode)
    {
        // mkpath also creates any missing parents; a failed QVERIFY here returns only from this
        // helper, and the case is already marked failed.
        QVERIFY(QDir().mkpath(path));
        // chmod after creation sets the mode exactly as given, independent of the umask that
        // applied when mkpath made the folder; 01777 keeps its sticky bit this way.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    }

    void init()
    {
        // A fresh temporary folder for each case, so the fallback is new.
        static int round = 0;
        // round only counts up, so each case and each data row gets its own folder: tmp1, tmp2,
        // and so on.
        const QString temporary = m_root.filePath(QStringLiteral("tmp%1").arg(++round));
        makeFolder(temporary, 0755);
        qputenv("TMPDIR", QFile::encodeName(temporary));
        // Deletes any fallback folder or link left by an earlier case, so each case sees none
        // until folder() makes one.
        removeEntry(fallback());
    }

    void cleanupTestCase()
    {
        qunsetenv("TMPDIR");
        // An empty saved value means the variable was unset or empty at start; both end unset.
        if (m_runtimeBefore.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_runtimeBefore);
    }

    // The runtime folder is used only when nobody else may enter it; else
    // the user's own 0700 folder in the temporary folder.
    void folderIsTheUsersOwn_data()
    {
        // Rows with "-" unset the variable instead of pointing it at a folder.
        QTest::addColumn<QString>("runtime"); // relative to the test's folder; "-": unset
        // A mode of -1 creates nothing, so the runtime path names a missing folder.
        QTest::addColumn<int>("mode");
        // True when the runtime folder itself must be chosen, false when the fallback must be.
        QTest::addColumn<bool>("used");
        QTest::newRow("private runtime folder") << "run-private" << 0700 << true;
        QTest::newRow("others may enter") << "run-open" << 0755 << false;
        // World-writable with the sticky bit, as a shared temporary folder usually is: still
        // refused.
        QTest::newRow("others may write") << "run-world" << 01777 << false;
        QTest::newRow("missing") << "run-missing" << -1 << false;
        QTest::newRow("unset") << "-" << -1 << false;
    }

    void folderIsTheUsersOwn()
    {
        QFETCH(QString, runtime);
        QFETCH(int, mode);
        QFETCH(bool, used);
        const QString path = m_root.filePath(runtime);
        // Only rows with a real mode create the folder before UserSocket looks at it.
        if (mode >= 0)
            makeFolder(path, mode_t(mode));
        if (runtime == QLatin1String("-"))
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
        // The folder that folder() must return for this row.
        const QString expected = used ? path : fallback();
        QCOMPARE(UserSocket::folder(), expected);
        // Whichever folder is chosen, it must pass isPrivateFolder after folder() has run,
        // including a fallback that did not exist before the call.
        QVERIFY(UserSocket::isPrivateFolder(expected));
        // path() joins the chosen folder and the name with a single slash.
        QCOMPARE(UserSocket::path(QStringLiteral("s")), expected + QStringLiteral("/s"));
        QFileInfo info(expected);
        // No read, write or execute bit for group or others may be set on the chosen folder.
        QCOMPARE(int(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                           | QFileDevice::ReadOther | QFileDevice::WriteOther
                                           | QFileDevice::ExeOther)),
                 0);
    }

    // A runtime folder that is a link to a private folder is not taken.
    void runtimeLinkIsNotTaken()
    {
        // The link's target is 0700, so only the refusal of links, not the mode check, can send
        // the choice to the fallback.
        const QString target = m_root.filePath(QStringLiteral("link-target"));
        makeFolder(target, 0700);
        const QString link = m_root.filePath(QStringLiteral("run-link"));
        QVERIFY(QFile::link(target, link));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
        QCOMPARE(UserSocket::folder(), fallback());
    }

    // Someone who made the fallback first (a link, an open folder, another
    // owner) gets no socket of ours: there is then no folder at all.
    void plantedFallbackIsRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("open folder") << "open";
        QTest::newRow("link to a private folder") << "link";
        QTest::newRow("another owner") << "owner";
    }

    void plantedFallbackIsRefused()
    {
        QFETCH(QString, planted);
        // With no runtime folder, the fallback is the only candidate.
        qunsetenv("XDG_RUNTIME_DIR");
        const QString own = fallback();
        if (planted == QLatin1String("open")) {
            // A fallback that others may enter and write to.
            makeFolder(own, 0777);
        } else if (planted == QLatin1String("link")) {
            const QString target = m_root.filePath(QStringLiteral("elsewhere"));
            makeFolder(target, 0700);
            // The fallback path itself is a link to a private folder.
            QVERIFY(QFile::link(target, own));
        } else {
            // Changing a folder's owner needs root, which canRun is taken to stand for here.
            if (!hubtest::ForeignListener::canRun())
                QSKIP("needs root to make a folder of another user");
            makeFolder(own, 0700);
            // Hands the folder to uid and gid 65534 while its mode stays 0700, so only the owner
            // check can refuse it.
            QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
        }
        // folder() neither uses nor replaces a planted entry: it gives an empty string, and path()
        // then gives an empty path too.
        QCOMPARE(UserSocket::folder(), QString());
        QCOMPARE(UserSocket::path(QStringLiteral("s")), QString());
    }

    // Without a runtime folder the socket lives in the user's own home, not
    // in the shared temporary folder: what another user makes there first
    // takes nothing away.
    void fallbackIsInTheUsersHome()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        // A per-uid folder name in the shared temporary folder, made 0700 and then taken from this
        // user, by owner or by opening it to everyone; the choice must not depend on it.
        const QString shared = QDir::tempPath() + QStringLiteral("/kimbet-hub-") + QString::number(::geteuid());
        makeFolder(shared, 0700);
        if (hubtest::ForeignListener::canRun())
            QCOMPARE(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        // The fallback is chosen despite the planted shared folder.
        QCOMPARE(UserSocket::folder(), fallback());
        // XDG_CACHE_HOME can move the caches folder outside home, so the home prefix is checked
        // only when that variable is empty.
        QVERIFY(fallback().startsWith(platform::Paths::home() + QLatin1Char('/'))
                || !qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"));
        QVERIFY(UserSocket::isPrivateFolder(fallback()));
        // No socket path may lie inside the shared temporary folder.
        QVERIFY(!UserSocket::path(QStringLiteral("s")).startsWith(QDir::tempPath() + QLatin1Char('/')));
    }

    void pathTooLongForASocket()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        // The folder exists, so the empty result below comes from the name's length alone.
        QVERIFY(!UserSocket::folder().isEmpty());
        // A 120-character name makes a path longer than a Unix socket address can hold, so path()
        // gives an empty path instead of one that would be cut short.
        QCOMPARE(UserSocket::path(QString(120, QLatin1Char('n'))), QString());
    }

    void peerOfTheSameUser()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        const QString path = UserSocket::path(QStringLiteral("same"));
        QLocalServer server;
        // UserAccessOption limits access to the socket file to this user.
        server.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(server.listen(path));
        QLocalSocket client;
        client.connectToServer(path);
        // Waits up to two seconds on each side so both descriptors are connected before their
        // peers are read.
        QVERIFY(client.waitForConnected(2000));
        QVERIFY(server.waitForNewConnection(2000));
        QLocalSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        // On the client end the peer is the server; both ends belong to this process, so each must
        // report geteuid().
        QCOMPARE(UserSocket::peerUser(client.socketDescriptor()), std::optional<uid_t>(::geteuid()));
        QVERIFY(UserSocket::peerIsThisUser(client.socketDescriptor()));
        QVERIFY(UserSocket::peerIsThisUser(accepted->socketDescriptor()));
        // An invalid descriptor gives false instead of a user.
        QVERIFY(!UserSocket::peerIsThisUser(-1));
    }

    void peerOfAnotherUser()
    {
        if (!hubtest::ForeignListener::canRun())
            QSKIP("needs root to listen as another user");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString path = UserSocket::path(QStringLiteral("foreign"));
        // The listener is expected to run as uid 65534, which the client end must then report as
        // its peer.
        hubtest::ForeignListener foreign(path);
        QVERIFY(foreign.waitListening());
        QLocalSocket client;
        client.connectToServer(path);
        QVERIFY(client.waitForConnected(2000));
        QCOMPARE(UserSocket::peerUser(client.socketDescriptor()), std::optional<uid_t>(65534));
        // A peer of another user is never counted as this user.
        QVERIFY(!UserSocket::peerIsThisUser(client.socketDescriptor()));
    }

    // A message goes only to a listener of this same user.
    void exchangeWithTheSameUser()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        const QString path = UserSocket::path(QStringLiteral("same-exchange"));
        // A listener of this same user that answers with "ok\n" and records what it received.
        hubtest::ForeignListener own(path, ::geteuid(), "ok\n");
        QVERIFY(own.waitListening());
        // exchange returns the listener's whole reply when the peer is this user.
        QCOMPARE(UserSocket::exchange(path, "kimbethub://auth?code=1\n", 2000), std::optional<QByteArray>("ok\n"));
        QCOMPARE(own.received(), QByteArray("kimbethub://auth?code=1\n"));
    }

    void exchangeWithAnotherUserSendsNothing()
    {
        if (!hubtest::ForeignListener::canRun())
            QSKIP("needs root to listen as another user");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString path = UserSocket::path(QStringLiteral("foreign-exchange"));
        hubtest::ForeignListener foreign(path, 65534, "ok\n");
        QVERIFY(foreign.waitListening());
        // Against another user's listener, exchange gives no reply within the 1500 ms limit.
        QCOMPARE(UserSocket::exchange(path, "kimbethub://auth?code=secret-code\n", 1500), std::nullopt);
        // The listener got no bytes at all, so the peer is checked before anything is written.
        QCOMPARE(foreign.received(), QByteArray());
    }

    void exchangeWithNobody()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        // No listener at the path: no reply after the 300 ms limit rather than an error.
        QCOMPARE(UserSocket::exchange(UserSocket::path(QStringLiteral("nobody")), "x\n", 300), std::nullopt);
        // An empty path, as path() gives when no folder is usable, also ends with no reply.
        QCOMPARE(UserSocket::exchange(QString(), "x\n", 300), std::nullopt);
    }
};

HUB_TEST_MAIN(TestUserSocket)
#include "tst_usersocket.moc"
