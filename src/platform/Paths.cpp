/*
 * Resolves the application's folders from the environment on every call: HOME, the XDG base
 * variables and the user-dirs.dirs file under the config folder, each with a fixed fallback under
 * home(). The user database entry found by getpwuid is a second source for the home folder.
 * userHomeDirectory can be replaced for the whole process through an override guarded by a mutex.
 * Nothing is cached, so changing the environment between two calls changes the second answer.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>

namespace platform {

namespace {

// Guards userHomeOverride, which may be set and read from any thread.
QMutex overrideLock;
// Empty means no override is in force.
QString userHomeOverride;

// Empty when getpwuid finds no entry for the real user or the entry has no home folder; the folder
// is decoded with the file-name encoding.
QString passwdHome()
{
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return {};
}

} // namespace

// Order of sources: a non-empty HOME, then the user database, then the root folder as the last
// resort.
QString Paths::home()
{
    const QString value = qEnvironmentVariable("HOME");
    if (!value.isEmpty())
        return QDir::cleanPath(value);
    const QString fromDatabase = passwdHome();
    return fromDatabase.isEmpty() ? QDir::rootPath() : fromDatabase;
}

// The override is copied under the lock and the lock released before the user database is asked;
// without an override it falls back to the database and then to home().
QString Paths::userHomeDirectory()
{
    {
        QMutexLocker locker(&overrideLock);
        if (!userHomeOverride.isEmpty())
            return userHomeOverride;
    }
    const QString fromDatabase = passwdHome();
    return fromDatabase.isEmpty() ? home() : fromDatabase;
}

void Paths::setUserHomeOverride(const QString &path)
{
    QMutexLocker locker(&overrideLock);
    // An empty path clears the override, so the user database answers again.
    userHomeOverride = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString Paths::xdgBase(const char *variable, const QString &fallbackRelative)
{
    // The XDG rules say a relative value is invalid and must be ignored.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // Example: XDG_CACHE_HOME="cache" is relative and ignored, so with HOME=/home/u caches() gives
    // /home/u/.cache.
    return QDir::cleanPath(home() + QLatin1Char('/') + fallbackRelative);
}

QString Paths::logs() { return xdgBase("XDG_STATE_HOME", QStringLiteral(".local/state")); }
QString Paths::applicationSupport() { return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString Paths::maxPackages() { return applicationSupport() + QStringLiteral("/Max 9/Packages"); }
QString Paths::caches() { return xdgBase("XDG_CACHE_HOME", QStringLiteral(".cache")); }
QString Paths::config() { return xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")); }

// Scans every line for `key`: XDG_MUSIC_DIR="$HOME/Music" with HOME=/home/u gives /home/u/Music. A
// relative value or one that names the home folder itself is passed over, and later lines are
// still tried.
QString Paths::userDir(const QString &key, const QString &fallbackName)
{
    // user-dirs.dirs lines look like: XDG_MUSIC_DIR="$HOME/Music"
    QFile file(config() + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Static, so the pattern is compiled once for every call.
        static const QRegularExpression line(QStringLiteral(R"re(^\s*(XDG_[A-Z]+_DIR)\s*=\s*"(.*)"\s*$)re"));
        QTextStream in(&file);
        while (!in.atEnd()) {
            const auto match = line.match(in.readLine());
            if (!match.hasMatch() || match.captured(1) != key)
                continue;
            QString value = match.captured(2);
            if (value.startsWith(QStringLiteral("$HOME")))
                value = home() + value.mid(5);
            else if (!value.startsWith(QLatin1Char('/')))
                continue;
            value = QDir::cleanPath(value);
            // A user folder set to the home folder itself means "disabled".
            if (value != QDir::cleanPath(home()))
                return value;
        }
    }
    // Reached when the file cannot be opened, no line matches `key`, or every match was relative
    // or disabled.
    return QDir::cleanPath(home() + QLatin1Char('/') + fallbackName);
}

QString Paths::music() { return userDir(QStringLiteral("XDG_MUSIC_DIR"), QStringLiteral("Music")); }
QString Paths::downloads() { return userDir(QStringLiteral("XDG_DOWNLOAD_DIR"), QStringLiteral("Downloads")); }
QString Paths::documents() { return userDir(QStringLiteral("XDG_DOCUMENTS_DIR"), QStringLiteral("Documents")); }

QString Paths::temporary()
{
    const QString value = qEnvironmentVariable("TMPDIR");
    return value.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(value);
}

} // namespace platform
