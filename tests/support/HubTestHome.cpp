#include "HubTestHome.h"

#include <cstdlib>
#include <memory>

#include <QDir>
#include <QTemporaryDir>

#include "platform/Paths.h"

namespace hubtest {

namespace {

std::unique_ptr<QTemporaryDir> &home()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

} // namespace

void useTemporaryHome()
{
    auto &dir = home();
    if (dir)
        return;
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kimbet-hub-test-XXXXXX"));
    if (qEnvironmentVariableIsSet("HUB_KEEP_TEST_HOME"))
        dir->setAutoRemove(false);
    const QByteArray path = QFile::encodeName(dir->path());
    qputenv("HOME", path);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    // The configuration lookup reads the environment; keep a developer's own
    // settings out of the tests.
    for (const char *name : {"API_BASE_URL", "PRODUCTS_MANIFEST_URL", "KIMBET_SUBSCRIBE_URL",
                             "GOOGLE_START_URL", "BLOG_FEED_URL", "BRELL_PACKAGE_SOURCE"})
        qunsetenv(name);
    // The launch intro stays off in every test but its own.
    qputenv("HUB_INTRO", "off");
    platform::Paths::setUserHomeOverride(dir->path());
}

QString temporaryHome()
{
    return home() ? home()->path() : QString();
}

QString artifactFolder(const QString &name)
{
    const QString build = qEnvironmentVariable("HUB_TEST_BUILD_DIR");
    const QString base = build.isEmpty() ? temporaryHome() : build;
    const QString folder = base + QStringLiteral("/") + name;
    QDir().mkpath(folder);
    return folder;
}

} // namespace hubtest
