#include <QApplication>

#include "app/HubStartup.h"
#include "app/HubTestProbe.h"
#include "app/KimbetHubApp.h"
#include "core/AppConfiguration.h"
#include "features/OrselScreen.h"
#include "library/LibraryScreen.h"
#include "manage/ManageSections.h"
#include "samples/screen/SamplesScreen.h"
#include "platform/PackageService.h"
#include "store/views/HubFilmGL.h"

int main(int argc, char *argv[])
{
    // The film frame's web engine needs a shared GL context, asked for
    // before the application object; it is registered now and made before
    // the first film.
    HubFilmGL::reserve();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kimbet"));
    QApplication::setApplicationName(QStringLiteral("Kimbet Hub"));
    QApplication::setApplicationVersion(
        HubBootStamp::string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("?")));
    QApplication::setDesktopFileName(QStringLiteral("kimbet-hub"));

    // One running process: a later one hands its link (or just "show the
    // window") over and ends.
    const QUrl link = HubLinkServer::linkFromArguments(QApplication::arguments());
    if (!HubLinkServer::settleLaunch(link))
        return 0;

    // Ended before the application object goes (declared after it).
    const HubStartup::Started started = HubStartup::run();
    HubDesktopEntry::install(QApplication::applicationFilePath());

    LibraryScreen::registerSections();
    SamplesScreen::registerSection();
    ManageSections::registerSections();
    OrselScreen::registerSection();
    // Plug-in packages are installed, updated and removed through the
    // system's package service when it is on the system bus.
    platform::PackageKitService packages;
    HubViewModel::Environment environment;
    environment.packageService = &packages;
    KimbetHubApp hub(AppConfiguration::production(), environment);
    hub.start(link);
    HubTestProbe::startIfAsked(&app);
    return QApplication::exec();
}
