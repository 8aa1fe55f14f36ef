#pragma once

#include <QString>

namespace hubtest {

// Gives the test process a fresh, empty home folder of its own: HOME points
// at a temporary folder, the XDG variables are cleared so every folder of
// the application resolves inside it, and the user-database home used by the
// installation scan points there too. Call before the application object is
// made. The folder is removed at exit unless HUB_KEEP_TEST_HOME is set.
void useTemporaryHome();
QString temporaryHome();

// Where a test may leave files for a person to look at (screenshots):
// the build folder when CTest runs the test, else the temporary home.
QString artifactFolder(const QString &name);

} // namespace hubtest

#define HUB_TEST_MAIN_IMPL(TestObject, AppClass)                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        hubtest::useTemporaryHome();                                                               \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                       \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                              \
        AppClass app(argc, argv);                                                                  \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// Core tests: an event loop, no GUI.
#define HUB_TEST_MAIN(TestObject) HUB_TEST_MAIN_IMPL(TestObject, QCoreApplication)
// Tests that paint or use fonts without widgets.
#define HUB_TEST_GUI_MAIN(TestObject) HUB_TEST_MAIN_IMPL(TestObject, QGuiApplication)
// Widget tests (include <QApplication> first).
#define HUB_TEST_WIDGETS_MAIN(TestObject) HUB_TEST_MAIN_IMPL(TestObject, QApplication)
