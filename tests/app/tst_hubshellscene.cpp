// The backgrounds of the sign-in screen and the signed-in shell, the scene
// prefetch when the shell shows, and the launch counter handed to the shelf
// rotation.
#include <QApplication>

#include <QDir>
#include <QImage>
#include <QTest>

#include "../state/ViewModelRig.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ui/HubDockSource.h"
#include "app/HubShellView.h"
#include "app/HubStartup.h"
#include "app/LoginView.h"
#include "platform/UserDefaults.h"
#include "store/HubSceneArt.h"
#include "store/views/HubSceneBackground.h"
#include "store/HubShelfRotation.h"
#include "ui/KimbetTheme.h"

using Section = HubViewModel::SidebarSection;

namespace {

QString screensFolder()
{
    const QString dir = qEnvironmentVariable("HUB_TEST_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screens/shell");
    QDir().mkpath(dir);
    return dir;
}

QImage savePng(QWidget *widget, const QString &name)
{
    const QImage image = widget->grab().toImage();
    image.save(screensFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// How many distinct colours a coarse grid of the picture holds: a plain
// fill gives one or two, a picture many.
int colourVariety(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += image.height() / 24)
        for (int x = 0; x < image.width(); x += image.width() / 24)
            seen.insert(image.pixel(x, y) & 0xF0F0F0);
    return int(seen.size());
}

void signIn(hubtest::ViewModelRig &rig)
{
    rig.storeSession(hubtest::ViewModelRig::session());
    rig.make();
    hubtest::await(rig.vm->awaitStoredSession());
}

DownloadTaskState downloading(const QString &id, const QString &name)
{
    DownloadTaskState t;
    t.id = QUuid::createUuid();
    t.productId = id;
    t.productName = name;
    t.type = QStringLiteral("plugin installer");
    t.status = DownloadTaskStatus::downloading;
    t.progress = 0.4;
    return t;
}

} // namespace

class TestHubShellScene : public QObject
{
    Q_OBJECT

private slots:
    void init() { hubtest::clearLog(); }
    void cleanup() { HubShellView::setSceneProductProvider({}); }

    void launchIndexReachesTheShelf()
    {
        platform::UserDefaults::setValue(HubStartup::shelfRotationKey(), 1000006);
        HubShelfRotation::setLaunchIndex(0);
        QCOMPARE(HubStartup::countLaunch(), 6);
        QCOMPARE(HubShelfRotation::launchIndex(), 6);
        QCOMPARE(HubShelfRotation::window(QList<int>{0, 1, 2, 3, 4}, 2), QList<int>({1, 2}));
    }

    void signInBackground_data()
    {
        QTest::addColumn<bool>("backdrop");
        QTest::newRow("backdrop") << true;
        QTest::newRow("plain") << false;
    }

    void signInBackground()
    {
        QFETCH(bool, backdrop);
        hubtest::ViewModelRig rig;
        HubViewModel &vm = rig.make();
        LoginView login(&vm, backdrop, nullptr);
        login.resize(980, 680);
        login.show();
        QCoreApplication::processEvents();

        HubSignInBackground *background = login.background();
        QVERIFY(background);
        QCOMPARE(background->showsBackdrop(), backdrop);
        if (backdrop)
            QTRY_VERIFY_WITH_TIMEOUT(background->backdropReady(), 10000);
        QCOMPARE(background->geometry(), login.rect());
        QVERIFY(background->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Behind everything else on the screen.
        QCOMPARE(login.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).first(), background);

        const QImage image = savePng(&login, backdrop ? "signin-background-980x680" : "signin-background-plain-980x680");
        // The backdrop picture shows around the card; without it the corner is the base colour.
        const QColor corner = image.pixelColor(20, image.height() - 20);
        if (backdrop)
            QVERIFY2(colourVariety(image) > 8, qPrintable(QString::number(colourVariety(image))));
        else
            QCOMPARE(corner.rgb(), KimbetTheme::bgBase().rgb());
    }

    void shellSceneBackground()
    {
        HubSceneArt::resetForTesting();
        HubShellView::setSceneProductProvider([](HubViewModel &, bool isStore) -> std::optional<QString> {
            return isStore ? QStringLiteral("brimet") : QStringLiteral("pandu");
        });
        hubtest::ViewModelRig rig;
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        vm.setSelectedSection(Section::myProducts);
        HubShellView shell(&vm);
        shell.resize(980, 680);

        HubSceneBackground *scene = shell.sceneBackground();
        QVERIFY(scene);
        QCOMPARE(scene->productID(), std::optional<QString>(QStringLiteral("pandu")));
        QVERIFY(!scene->dockVisible());
        QVERIFY(!HubSceneArt::hasCachedImageForTesting(QStringLiteral("talvo")));

        // Showing the signed-in view starts the prefetch of the known scenes.
        shell.show();
        QTRY_VERIFY_WITH_TIMEOUT(HubSceneArt::hasCachedImageForTesting(QStringLiteral("talvo")), 10000);
        vm.markLaunchLibraryReady(QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(!shell.showsLoading(), 3000);
        QCoreApplication::processEvents();

        QCOMPARE(scene->geometry(), shell.rect());
        QVERIFY(scene->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(shell.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).first(), scene);
        QImage image = savePng(&shell, "shell-scene-library-980x680");
        QVERIFY2(colourVariety(image) > 8, qPrintable(QString::number(colourVariety(image))));

        // The dock makes the background leave room for it.
        HubFixedDockSource source;
        source.active = {downloading(QStringLiteral("talvo"), QStringLiteral("Talvo"))};
        shell.setDockSource(&source);
        QVERIFY(scene->dockVisible());
        QCoreApplication::processEvents();
        savePng(&shell, "shell-scene-library-dock-980x680");
        source.active.clear();
        source.publish();
        QVERIFY(!scene->dockVisible());
        shell.setDockSource(nullptr);

        // STORE shows its own product's scene; the settle of the cross-fade
        // is drawn once the old scene has gone.
        vm.setSelectedSection(Section::allProducts);
        QCOMPARE(scene->productID(), std::optional<QString>(QStringLiteral("brimet")));
        QTRY_COMPARE_WITH_TIMEOUT(scene->previousOpacity(), 0.0, 3000);
        savePng(&shell, "shell-scene-store-980x680");

        // Other sections: no scene, and their screen lies on the base colour.
        vm.setSelectedSection(Section::settings);
        QCOMPARE(scene->productID(), std::nullopt);
        QCoreApplication::processEvents();
        QWidget *screen = shell.screenContainer()->screen();
        QVERIFY(screen->autoFillBackground());
        QCOMPARE(screen->palette().color(QPalette::Window), KimbetTheme::bgBase());
        QTRY_COMPARE_WITH_TIMEOUT(scene->previousOpacity(), 0.0, 3000);
        image = savePng(&shell, "shell-scene-settings-980x680");
        QCOMPARE(image.pixelColor(10, image.height() - 30).rgb(), KimbetTheme::bgBase().rgb());
    }

    // Where no widget stands (the update bar's row left of the bar, above
    // the dock's place) the shell's background shows. On a section without
    // a scene it is the base colour alone, before, with and after the dock:
    // the colour layers laid over the base colour changed nothing a person
    // should see but their rounding, faint streaks where the two fades
    // cross.
    void noSceneIsTheBaseColourAlone_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("980x680") << QSize(980, 680);
        QTest::newRow("1600x1000") << QSize(1600, 1000);
        QTest::newRow("2400x1300") << QSize(2400, 1300);
    }

    void noSceneIsTheBaseColourAlone()
    {
        QFETCH(QSize, size);
        HubShellView::setSceneProductProvider([](HubViewModel &, bool isStore) -> std::optional<QString> {
            return isStore ? QStringLiteral("brimet") : QStringLiteral("pandu");
        });
        hubtest::ViewModelRig rig;
        signIn(rig);
        HubViewModel &vm = *rig.vm;
        vm.setSelectedSection(Section::myProducts);
        HubShellView shell(&vm);
        shell.resize(size);
        shell.show();
        vm.markLaunchLibraryReady(QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(!shell.showsLoading(), 3000);
        HubSceneBackground *scene = shell.sceneBackground();
        auto strays = [scene](const QString &name) {
            const QImage frame = scene->grab().toImage().convertToFormat(QImage::Format_RGB32);
            frame.save(screensFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
            const QRgb base = KimbetTheme::bgBase().rgb();
            int found = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    found += frame.pixel(x, y) == base ? 0 : 1;
            return found;
        };
        const QString tag = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());

        vm.setSelectedSection(Section::settings);
        QTRY_COMPARE_WITH_TIMEOUT(scene->previousOpacity(), 0.0, 3000);
        QCOMPARE(strays(QStringLiteral("shell-ground-settings") + tag), 0);
        HubFixedDockSource source;
        source.active = {downloading(QStringLiteral("talvo"), QStringLiteral("Talvo"))};
        shell.setDockSource(&source);
        QVERIFY(scene->dockVisible());
        QCOMPARE(strays(QStringLiteral("shell-ground-settings-dock") + tag), 0);
        source.active.clear();
        source.publish();
        QVERIFY(!scene->dockVisible());
        shell.setDockSource(nullptr);
        QCOMPARE(strays(QStringLiteral("shell-ground-settings-after-dock") + tag), 0);
        // LIBRARY still lays its scene under the colour layers.
        vm.setSelectedSection(Section::myProducts);
        QTRY_COMPARE_WITH_TIMEOUT(scene->previousOpacity(), 0.0, 3000);
        QVERIFY(strays(QStringLiteral("shell-ground-library") + tag) > size.width() * size.height() / 2);
    }
};

HUB_TEST_WIDGETS_MAIN(TestHubShellScene)
#include "tst_hubshellscene.moc"
