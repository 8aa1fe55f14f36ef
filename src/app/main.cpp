#include <QApplication>
#include <QMainWindow>

#include "core/AppConfiguration.h"
#include "core/HubLog.h"
#include "platform/InfoList.h"

int main(int argc, char *argv[])
{
    // The film frame's web engine shares its GL context with the window; Qt
    // asks for this before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kimbet"));
    QApplication::setApplicationName(QStringLiteral("Kimbet Hub"));
    QApplication::setApplicationVersion(HubBootStamp::string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("?")));

    HubFileLog::append(QStringLiteral("[Boot] Kimbet Hub ")
                       + HubBootStamp::string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("?"))
                       + QStringLiteral(" (")
                       + HubBootStamp::string(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("?"))
                       + QStringLiteral(") -- ")
                       + (platform::InfoList::bundlePath().isEmpty() ? QStringLiteral("?") : platform::InfoList::bundlePath()));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kimbet Hub"));
    window.setMinimumSize(820, 620);
    window.resize(980, 680);
    window.show();
    return QApplication::exec();
}
