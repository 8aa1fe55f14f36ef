#pragma once

#include <QString>

namespace platform {

// Every folder the application writes to, resolved on each call from HOME and
// the XDG variables so that a test can move the whole application into a
// temporary home by changing the environment.
class Paths final
{
public:
    Paths() = delete;

    // $HOME (falls back to the user database when HOME is unset).
    static QString home();
    // The account's home folder as the user database knows it, whatever HOME
    // says. Tests replace it with setUserHomeOverride().
    static QString userHomeDirectory();
    static void setUserHomeOverride(const QString &path);

    // Where logs live: $XDG_STATE_HOME, else ~/.local/state.
    static QString logs();
    // Application support data: $XDG_DATA_HOME, else ~/.local/share.
    static QString applicationSupport();
    // Disposable caches: $XDG_CACHE_HOME, else ~/.cache.
    static QString caches();
    // The shared Max packages folder ("Max 9/Packages" under the application
    // support data); the installation scan and the device package use it.
    static QString maxPackages();
    // Configuration: $XDG_CONFIG_HOME, else ~/.config.
    static QString config();
    // The XDG user folders (user-dirs.dirs), else ~/Music and ~/Downloads.
    static QString music();
    static QString downloads();
    static QString documents();
    // The temporary folder ($TMPDIR, else /tmp).
    static QString temporary();

private:
    static QString xdgBase(const char *variable, const QString &fallbackRelative);
    static QString userDir(const QString &key, const QString &fallbackName);
};

} // namespace platform
