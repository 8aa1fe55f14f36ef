/*
 * Tests that platform::Paths puts per-user folders under the test home, that absolute XDG
 * variables override them and relative ones are ignored, and that user-dirs.dirs entries redirect
 * named folders. init runs before each slot, so variables or files set by one case do not leak
 * into the next.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include "HubTestHome.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

using platform::Paths;

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qunsetenv(name);
        // The user-dirs file written by userDirsFile would otherwise change the music and download
        // results in later cases.
        QFile::remove(hubtest::temporaryHome() + "/.config/user-dirs.dirs");
    }

    void defaultsUnderHome()
    {
        const QString home = hubtest::temporaryHome();
        QCOMPARE(Paths::home(), home);
        QCOMPARE(Paths::logs(), home + "/.local/state");
        QCOMPARE(Paths::applicationSupport(), home + "/.local/share");
        QCOMPARE(Paths::caches(), home + "/.cache");
        QCOMPARE(Paths::music(), home + "/Music");
        QCOMPARE(Paths::downloads(), home + "/Downloads");
        QCOMPARE(Paths::userHomeDirectory(), home);
        QCOMPARE(Paths::maxPackages(), home + "/.local/share/Max 9/Packages");
    }

    void xdgVariables()
    {
        qputenv("XDG_STATE_HOME", "/somewhere/state");
        // A relative value is skipped, so caches falls back to home + "/.cache", as the next check
        // but one expects.
        qputenv("XDG_CACHE_HOME", "relative/is/ignored");
        QCOMPARE(Paths::logs(), QString("/somewhere/state"));
        QCOMPARE(Paths::caches(), hubtest::temporaryHome() + "/.cache");
        qputenv("XDG_DATA_HOME", "/somewhere/data");
        QCOMPARE(Paths::maxPackages(), QString("/somewhere/data/Max 9/Packages"));
    }

    void userDirsFile()
    {
        const QString home = hubtest::temporaryHome();
        QDir().mkpath(home + "/.config");
        QFile f(home + "/.config/user-dirs.dirs");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("# written by xdg-user-dirs-update\n"
                "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
                "XDG_DOCUMENTS_DIR=\"/data/docs\"\n");
        f.close();
        QCOMPARE(Paths::music(), home + "/Musik");
        QCOMPARE(Paths::downloads(), home + "/Downloads"); // set to home: disabled
        QCOMPARE(Paths::documents(), QString("/data/docs"));
    }

    void userDefaultsLiveInTheTestHome()
    {
        platform::UserDefaults::setValue("com.kimbet.hub.launchIntro", true);
        // The settings file is created under .config in the test home, and the stored bool reads
        // back as the string "true".
        QVERIFY(QFile::exists(hubtest::temporaryHome() + "/.config/Kimbet/Kimbet Hub.conf"));
        QCOMPARE(platform::UserDefaults::string("com.kimbet.hub.launchIntro"), QString("true"));
    }
};

HUB_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
