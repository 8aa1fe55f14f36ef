#include "app/HubStartup.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "core/AppConfiguration.h"
#include "core/HubLog.h"
#include "platform/InfoList.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"
#include "platform/UserSocket.h"
#include "store/HubSceneArt.h"
#include "store/HubShelfRotation.h"
#include "ui/KimbetTheme.h"

namespace {
int g_launchIndex = 0;
}

QString HubStartup::shelfRotationKey()
{
    return QStringLiteral("com.kimbet.hub.shelfRotation");
}

HubStartup::LaunchCount HubStartup::advance(qint64 stored)
{
    const int index = stored < 1 ? 0 : int(stored % 1'000'000);
    return {index, (index + 1) % 1'000'000};
}

int HubStartup::countLaunch(bool storeLater)
{
    bool ok = false;
    const qint64 stored = platform::UserDefaults::value(shelfRotationKey()).toLongLong(&ok);
    const LaunchCount count = advance(ok ? stored : 0);
    g_launchIndex = count.index;
    HubShelfRotation::setLaunchIndex(count.index);
    if (storeLater)
        (void)QtConcurrent::run([next = count.stored] { platform::UserDefaults::setValue(shelfRotationKey(), next); });
    else
        platform::UserDefaults::setValue(shelfRotationKey(), count.stored);
    return count.index;
}

int HubStartup::launchIndex()
{
    return g_launchIndex;
}

QString HubStartup::bootLine()
{
    const QString unknown = QStringLiteral("?");
    const QString path = platform::InfoList::bundlePath();
    return QStringLiteral("[Boot] Kimbet Hub ")
           + HubBootStamp::string(QStringLiteral("CFBundleShortVersionString")).value_or(unknown)
           + QStringLiteral(" (") + HubBootStamp::string(QStringLiteral("CFBundleVersion")).value_or(unknown)
           + QStringLiteral(") -- ") + (path.isEmpty() ? unknown : path);
}

HubStartup::Started HubStartup::run()
{
    // The first read registers the embedded faces (problems are logged
    // there): on a thread of its own, while the window is built; the first
    // face asked for waits for what is left of it. The thread ends with the
    // work, and the font engines it made for its checks go with it.
    QThread *faces = QThread::create([] { (void)KimbetTheme::usableFaces(); });
    faces->setObjectName(QStringLiteral("hub-faces"));
    faces->start();
    HubSceneArt::readyReaders();
    countLaunch(true);
    HubFileLog::append(bootLine());
    // What an earlier run left for a by-hand command, before this run makes
    // transfer folders of its own.
    if (const int left = platform::PrivateFiles::removeLeftTransferFolders())
        HubFileLog::append(QStringLiteral("[Boot] removed %1 transfer folder(s) left by an earlier run").arg(left));
    return Started(faces);
}

HubStartup::Started::Started(QThread *faces)
    : m_faces(faces)
{
}

HubStartup::Started::Started(Started &&other) noexcept
    : m_faces(std::exchange(other.m_faces, nullptr))
{
}

HubStartup::Started &HubStartup::Started::operator=(Started &&other) noexcept
{
    if (this != &other) {
        finish();
        m_faces = std::exchange(other.m_faces, nullptr);
    }
    return *this;
}

HubStartup::Started::~Started()
{
    finish();
}

void HubStartup::Started::finish()
{
    // The registration uses the font database, which goes with the
    // application object: a quit during it waits for the rest of it.
    if (QThread *faces = std::exchange(m_faces, nullptr)) {
        faces->wait();
        delete faces;
    }
}

// ---------------------------------------------------------------------------

HubLinkServer::HubLinkServer(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &HubLinkServer::takeConnection);
}

HubLinkServer::~HubLinkServer() = default;

QString HubLinkServer::serverName()
{
    // In the user's own runtime folder, never the shared socket folder; one
    // per home folder, so runs with another HOME keep apart.
    const QByteArray home = QDir(platform::Paths::home()).canonicalPath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(12);
    return platform::UserSocket::path(QStringLiteral("kimbet-hub-%1").arg(QString::fromLatin1(hash)));
}

HubLinkServer::HandOff HubLinkServer::handOff(const QUrl &url, int answerTimeoutMs)
{
    // A link (a sign-in return carries its code) goes only to a process of
    // this same user; anyone else listening there gets nothing. The running
    // process answers once it took the link; one busy for a while (a long
    // layout, a slow disk) still takes it when it gets to it, as the line
    // waits in the connection.
    using Outcome = platform::UserSocket::Exchange::Outcome;
    const platform::UserSocket::Exchange done =
        platform::UserSocket::talk(serverName(), url.toEncoded() + '\n', 1500, answerTimeoutMs);
    switch (done.outcome) {
    case Outcome::answered:
        return done.answer.startsWith("ok") ? HandOff::handedOver : HandOff::unanswered;
    case Outcome::unanswered:
        return HandOff::unanswered;
    case Outcome::anotherUser:
        return HandOff::anotherUser;
    case Outcome::nobodyListens:
        break;
    }
    return HandOff::nobodyListens;
}

bool HubLinkServer::claim()
{
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    // One lock per socket, held by the copy that listens there for as long
    // as it runs; the kernel lets it go when that process ends, however it
    // ends. A second open of the same file in this process would be a lock
    // of its own, so each one is opened once.
    static QHash<QString, int> held;
    if (held.contains(name))
        return true;
    const QByteArray path = QFile::encodeName(name + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    held.insert(name, fd);
    return true;
}

bool HubLinkServer::settleLaunch(const QUrl &url, int startWaitMs)
{
    // Without a folder of the user's own there is nothing to meet in.
    if (serverName().isEmpty())
        return true;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A copy that listens gets the link, whether or not it holds the
        // lock (one started before copies took it does not).
        switch (handOff(url)) {
        case HandOff::handedOver:
            return false;
        case HandOff::unanswered:
            HubFileLog::append(QStringLiteral("[Boot] the running copy did not answer; it has the link"));
            return false;
        case HandOff::nobodyListens:
        case HandOff::anotherUser:
            break;
        }
        if (claim())
            return true;
        // The copy holding the lock is still starting: it listens shortly.
        if (waited.elapsed() >= startWaitMs) {
            HubFileLog::append(QStringLiteral("[Boot] another copy runs but does not listen; not starting a second"));
            return false;
        }
        QThread::msleep(100);
    }
}

bool HubLinkServer::listen()
{
    if (m_server->isListening())
        return true;
    const QString name = serverName();
    if (name.isEmpty() || !claim())
        return false;
    if (m_server->listen(name))
        return true;
    // This process holds the lock, so whatever stands there was left by a
    // copy that ended.
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

bool HubLinkServer::isListening() const
{
    return m_server->isListening();
}

QUrl HubLinkServer::linkFromArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(QStringLiteral("kimbethub"), Qt::CaseInsensitive) == 0)
            return url;
    }
    return {};
}

void HubLinkServer::takeConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Links come only from processes of this same user.
        if (!platform::UserSocket::peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guarded(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guarded] {
            if (!guarded)
                return;
            if (!guarded->canReadLine()) {
                // One short line per connection; a longer one is not ours.
                if (guarded->bytesAvailable() > 8192)
                    guarded->abort();
                return;
            }
            const QByteArray line = guarded->readLine(8192).trimmed();
            guarded->write("ok\n");
            guarded->flush();
            guarded->disconnectFromServer();
            const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
            emit linkReceived(url.isValid() ? url : QUrl());
        });
    }
}

// ---------------------------------------------------------------------------

QString HubDesktopEntry::fileName()
{
    return QStringLiteral("kimbet-hub.desktop");
}

QString HubDesktopEntry::path()
{
    return platform::Paths::applicationSupport() + QStringLiteral("/applications/") + fileName();
}

QString HubDesktopEntry::contents(const QString &executable)
{
    // Exec quoting of desktop entry files: double quotes around
    // the path, with ", `, $ and \ escaped.
    QString quoted = executable;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    // A literal percent sign would read as a field code ("%u", "%f").
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // In a desktop entry's string values a backslash is itself escaped.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kimbet Hub\n"
                          "Exec=\"%1\" %u\n"
                          "Terminal=false\n"
                          "Categories=AudioVideo;Audio;\n"
                          "MimeType=x-scheme-handler/kimbethub;\n")
        .arg(quoted);
}

bool HubDesktopEntry::install(const QString &executable)
{
    const QString target = path();
    const QByteArray wanted = contents(executable).toUtf8();
    QFile existing(target);
    const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == wanted;
    existing.close();
    if (!same) {
        QDir().mkpath(QFileInfo(target).absolutePath());
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(wanted) != wanted.size() || !file.commit())
            return false;
    }
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty() && !same) {
        QProcess::startDetached(xdgMime, {QStringLiteral("default"), fileName(),
                                          QStringLiteral("x-scheme-handler/kimbethub")});
    }
    return true;
}
