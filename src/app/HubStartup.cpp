#include "app/HubStartup.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

#include "core/AppConfiguration.h"
#include "core/HubLog.h"
#include "platform/InfoList.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/UserSocket.h"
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

int HubStartup::countLaunch()
{
    bool ok = false;
    const qint64 stored = platform::UserDefaults::value(shelfRotationKey()).toLongLong(&ok);
    const LaunchCount count = advance(ok ? stored : 0);
    g_launchIndex = count.index;
    HubShelfRotation::setLaunchIndex(count.index);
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

void HubStartup::run()
{
    // The first read registers the embedded faces; problems are logged there.
    (void)KimbetTheme::usableFaces();
    countLaunch();
    HubFileLog::append(bootLine());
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

bool HubLinkServer::handOff(const QUrl &url, int timeoutMs)
{
    // A link (a sign-in return carries its code) goes only to a process of
    // this same user; anyone else listening there gets nothing, and this
    // process then runs as the only copy. The running process answers once
    // it took the link.
    const std::optional<QByteArray> answer =
        platform::UserSocket::exchange(serverName(), url.toEncoded() + '\n', timeoutMs);
    return answer && answer->startsWith("ok");
}

bool HubLinkServer::listen()
{
    if (m_server->isListening())
        return true;
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    if (m_server->listen(name))
        return true;
    // Nobody answered (the caller tried handOff first): a stale socket.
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
