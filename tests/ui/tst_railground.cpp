/*
 * Tests the softened scene pictures and the translucent rail ground widget that draws them.
 * Softening shrinks a picture to an eighth on each side, with at least 16 pixels, and blurs it.
 * Scene lookup reads files from the folder handed to HubSceneArt, caches results regardless of
 * letter case, and can be prepared ahead on a worker. The widget tests render each ground onto
 * black and compare it with the expected veil or picture half, and check that it lets clicks
 * through to the views below.
 */
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "store/HubSceneArt.h"
#include "HubTestHome.h"
#include "store/views/HubRailGround.h"

namespace {

// A picture whose left half is red and right half blue.
QImage halves(int w, int h)
{
    // The right fill spans w - w / 2 so odd widths leave no gap; for w = 401 the halves are 200
    // and 201 wide.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    return image;
}

QImage render(QWidget *widget)
{
    // A black backdrop gives the translucent veil a known colour beneath it, so pixels can be
    // compared exactly.
    QImage out(widget->size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    widget->render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

// Paints the veil at 0.74 alpha over black through QPainter, so the expected colour is rounded the
// same way the widget's own painting rounds it.
QColor veilOverBlack()
{
    QImage out(1, 1, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    QColor veil = HubRailGroundRecipe::veil();
    veil.setAlphaF(0.74);
    p.fillRect(0, 0, 1, 1, veil);
    p.end();
    return out.pixelColor(0, 0);
}

} // namespace

class TestRailGround : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and empties the scene cache. The temporary folder stays the same for
    // the whole run, so each test saves a scene under its own name.
    void init()
    {
        QVERIFY(m_scenes.isValid());
        HubSceneArt::resetForTesting();
        HubSceneArt::setPackageFolderForTesting(m_scenes.path());
    }

    void softenedSize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("soft");
        // Integer eighths: 100/8 = 12 and 60/8 = 7, both raised to 16; 900/8 = 112.5 truncates to
        // 112; 90/8 = 11 becomes 16.
        QTest::newRow("small source takes 16") << QSize(100, 60) << QSize(16, 16);
        QTest::newRow("an eighth each way") << QSize(1600, 900) << QSize(200, 112);
        QTest::newRow("one side small") << QSize(1024, 90) << QSize(128, 16);
    }

    void softenedSize()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, soft);
        QImage image(source, QImage::Format_RGB32);
        image.fill(Qt::white);
        const auto result = HubRailGroundRecipe::soften(image);
        QVERIFY(result);
        QCOMPARE(result->size(), soft);
        // A null image gives an empty result instead of a tiny picture.
        QVERIFY(!HubRailGroundRecipe::soften(QImage()));
    }

    void blurKeepsTheMiddleAndFadesTheEdges()
    {
        // A 1600 square softens to 200 by 200, so (100, 100) is well clear of every edge.
        QImage image(1600, 1600, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        const auto soft = HubRailGroundRecipe::soften(image);
        QVERIFY(soft);
        // Weights add up to 1 inside, so a flat picture stays flat there.
        const QColor middle = soft->pixelColor(100, 100);
        QVERIFY(qAbs(middle.red() - 200) <= 1);
        QVERIFY(qAbs(middle.green() - 100) <= 1);
        QCOMPARE(middle.alpha(), 255);
        // At a corner a good part of the kernel falls outside: toward
        // transparent black.
        const QColor corner = soft->pixelColor(0, 0);
        QVERIFY(corner.alpha() < 160);
        QVERIFY(corner.alpha() > 60);
    }

    void sceneFoundOnceItExistsAndSharedAcrossLetterCase()
    {
        // Asked before the file exists. The later success shows this miss was not cached.
        QVERIFY(!HubRailGroundRecipe::softScene(QStringLiteral("Prism")));
        QVERIFY(halves(400, 200).save(QDir(m_scenes.path()).filePath(QStringLiteral("scene_prism.jpg"))));
        const auto first = HubRailGroundRecipe::softScene(QStringLiteral("Prism"));
        QVERIFY(first);
        // 400 by 200 divided by eight gives 50 by 25.
        QCOMPARE(first->size(), QSize(50, 25));
        // Gone from the disk: the cached copy still answers, in any case.
        QVERIFY(QFile::remove(QDir(m_scenes.path()).filePath(QStringLiteral("scene_prism.jpg"))));
        const auto again = HubRailGroundRecipe::softScene(QStringLiteral("PRISM"));
        QVERIFY(again);
        QCOMPARE(again->cacheKey(), first->cacheKey());
    }

    // Softened ahead on a worker (as a ground does when it gets its
    // product): the paint takes that picture. A miss made ahead is not kept.
    void preparedOnAWorker()
    {
        QVERIFY(halves(400, 200).save(QDir(m_scenes.path()).filePath(QStringLiteral("scene_ahead.jpg"))));
        HubRailGroundRecipe::prepareSoftScene(QStringLiteral("Ahead"));
        const auto first = HubRailGroundRecipe::softScene(QStringLiteral("ahead"));
        QVERIFY(first);
        QCOMPARE(first->size(), QSize(50, 25));
        QCOMPARE(HubRailGroundRecipe::softScene(QStringLiteral("AHEAD"))->cacheKey(), first->cacheKey());

        // Prepared while scene_late.jpg is still missing. The wait lets the worker finish before
        // the file appears.
        HubRailGroundRecipe::prepareSoftScene(QStringLiteral("late"));
        QTest::qWait(200);
        QVERIFY(halves(400, 200).save(QDir(m_scenes.path()).filePath(QStringLiteral("scene_late.jpg"))));
        // Found now, so the miss the worker made earlier was not kept.
        const auto late = HubRailGroundRecipe::softScene(QStringLiteral("late"));
        QVERIFY(late);
        QCOMPARE(late->size(), QSize(50, 25));
    }

    void drawsOnlyTheVeilWithoutWindowSizeOrPicture()
    {
        QVERIFY(halves(1600, 900).save(QDir(m_scenes.path()).filePath(QStringLiteral("scene_veiled.jpg"))));
        QWidget window;
        window.resize(800, 600);
        auto *ground = new HubRailGround(&window);
        ground->setGeometry(10, 10, 272, 400);
        ground->setProductID(QStringLiteral("veiled"));
        // No window size published.
        QCOMPARE(render(ground).pixelColor(100, 100), veilOverBlack());
        // A product without a picture.
        HubRailGround::setHubWindowSize(&window, QSizeF(800, 600));
        ground->setProductID(QStringLiteral("nothing-here"));
        QCOMPARE(render(ground).pixelColor(100, 100), veilOverBlack());
        // Clearing the product also falls back to the veil alone.
        ground->setProductID(std::nullopt);
        QCOMPARE(render(ground).pixelColor(100, 100), veilOverBlack());
    }

    void pictureCoversTheWindowAndLinesUpWithTheRail()
    {
        QVERIFY(halves(1600, 900).save(QDir(m_scenes.path()).filePath(QStringLiteral("scene_wide.jpg"))));
        QWidget window;
        window.resize(2400, 600);
        // The window is 2400 wide; 2400/1600 = 1.5 beats 600/900, so the scene is drawn 2400 by
        // 1350. Window x 160 lands in the red half and 2136 lands in the blue half.
        HubRailGround::setHubWindowSize(&window, QSizeF(2400, 600));
        auto *inner = new QWidget(&window);
        inner->setGeometry(0, 0, 2400, 600);
        auto *left = new HubRailGround(inner);
        left->setGeometry(24, 48, 272, 500);
        left->setProductID(QStringLiteral("Wide"));
        auto *right = new HubRailGround(inner);
        right->setGeometry(2000, 48, 272, 500);
        // Different letter case still names the same cached scene.
        right->setProductID(QStringLiteral("wide"));
        // The window is wider than the picture: scaled by its width, so a
        // rail at the left edge shows the left (red) half, at the right the
        // blue one, each under the veil.
        const QColor l = render(left).pixelColor(136, 250);
        const QColor r = render(right).pixelColor(136, 250);
        QVERIFY2(l.red() > l.blue() + 20, qPrintable(l.name()));
        QVERIFY2(r.blue() > r.red() + 20, qPrintable(r.name()));
    }

    void clicksReachTheViewsBelow()
    {
        QWidget window;
        window.resize(400, 300);
        auto *button = new QPushButton(QStringLiteral("under"), &window);
        button->setGeometry(0, 0, 400, 300);
        auto *ground = new HubRailGround(&window);
        ground->setGeometry(0, 0, 400, 300);
        ground->raise();
        // The ground is raised over the button, but hit testing skips it and returns the button.
        QCOMPARE(window.childAt(200, 150), button);
    }

private:
    // One folder for the whole test object; QTemporaryDir deletes it when the object is destroyed.
    QTemporaryDir m_scenes;
};

HUB_TEST_WIDGETS_MAIN(TestRailGround)
#include "tst_railground.moc"
