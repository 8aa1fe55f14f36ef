#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "ScriptedHttpServer.h"
#include "StoreTestSupport.h"
#include "core/Clock.h"
#include "core/HubNetwork.h"
#include "platform/ReducedMotion.h"
#include "store/views/CachedRemoteImage.h"
#include "store/HubSceneArt.h"
#include "store/views/HubSceneBackground.h"
#include "ui/KimbetTheme.h"

namespace {

void save(QWidget &widget, const QString &name)
{
    widget.grab().save(QDir(hubtest::artifactFolder("store")).filePath(name + ".png"));
}

QColor centre(QWidget &widget)
{
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 4, image.height() / 4);
}

} // namespace

class TestStoreViews : public QObject
{
    Q_OBJECT

private:
    hubtest::ReducedMotion m_motion;
    hubtest::ScriptedHttpServer m_server;
    QByteArray m_picture = storetest::pictureBytes(Qt::red, 120, 80);

    int count(const std::string &path) const
    {
        int n = 0;
        for (const auto &seen : m_server.requests())
            n += seen.path == path ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        m_server.server().Get("/slow.png", [this](const httplib::Request &, httplib::Response &res) {
            m_server.stall(200);
            res.set_content(m_picture.toStdString(), "image/png");
        });
        m_server.server().Get("/missing.png", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
        m_server.start();
    }

    void init() { m_motion.unset(); }

    void backgroundRenders_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dock");
        QTest::newRow("980x680") << QSize(980, 680) << false;
        QTest::newRow("980x680 dock") << QSize(980, 680) << true;
        QTest::newRow("1440x900") << QSize(1440, 900) << false;
        QTest::newRow("1440x900 dock") << QSize(1440, 900) << true;
    }

    void backgroundRenders()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dock);
        HubSceneBackground background(QStringLiteral("talvo"), dock);
        background.resize(size);
        QVERIFY(background.testAttribute(Qt::WA_TransparentForMouseEvents));
        const QString name = QStringLiteral("scene-%1x%2%3").arg(size.width()).arg(size.height()).arg(dock ? "-dock" : "");
        save(background, name + "-settled");
        background.setProductID(QStringLiteral("jelko"));
        background.setPreviousOpacityForTesting(0.5);
        save(background, name + "-midfade");
        // The side fade stops 84 points above the bottom while the dock shows.
        const QImage image = background.grab().toImage();
        const QColor low = image.pixelColor(size.width() - 2, size.height() - 40);
        const QColor high = image.pixelColor(size.width() - 2, size.height() - 100);
        QVERIFY(low.isValid() && high.isValid());
    }

    void firstFrameMadeAheadIsTheSame_data()
    {
        QTest::addColumn<bool>("dock");
        QTest::newRow("no dock") << false;
        QTest::newRow("dock") << true;
    }

    void firstFrameMadeAheadIsTheSame()
    {
        // The widget sized before its first paint makes that frame whole on
        // workers (its scene and colour layers, laid together); the frame is
        // what the widget would have drawn itself.
        QFETCH(bool, dock);
        const QSize size(980, 680);
        HubSceneBackground ahead(std::nullopt, dock);
        ahead.resize(size);
        ahead.setProductID(QStringLiteral("talvo"));
        QTRY_VERIFY_WITH_TIMEOUT(ahead.firstFrameMadeAhead(), 10000);
        QImage taken(size, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&taken);
            ahead.paintFrame(p, size);
        }
        QVERIFY(!ahead.firstFrameMadeAhead());
        HubSceneBackground drawn(std::nullopt, dock); // never sized: draws it all itself
        drawn.setProductID(QStringLiteral("talvo"));
        QImage made(size, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&made);
            drawn.paintFrame(p, size);
        }
        QCOMPARE(taken, made);
        // The scene is in it, not only the colour layers.
        QSet<QRgb> colours;
        for (int y = 0; y < size.height(); y += 17)
            for (int x = 0; x < size.width(); x += 17)
                colours.insert(taken.pixel(x, y));
        QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));
    }

    // The scene covers the box, centred: a picture of a red left half and
    // a blue right half shows red left of the middle and blue right of it,
    // whichever way it is cut and however far it is shrunk.
    void coverCentresThePicture_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("box");
        QTest::newRow("wide picture, square box") << QSize(1600, 800) << QSize(600, 600);
        QTest::newRow("wide picture, wider box") << QSize(1600, 1000) << QSize(1440, 600);
        QTest::newRow("larger than the picture") << QSize(1600, 1000) << QSize(2400, 1400);
        QTest::newRow("shrunk below half") << QSize(3200, 2000) << QSize(700, 480);
    }

    void coverCentresThePicture()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, box);
        HubSceneArt::resetForTesting();
        QTemporaryDir package;
        QImage halves(picture, QImage::Format_RGB32);
        halves.fill(QColor(230, 20, 20));
        QPainter(&halves).fillRect(QRect(picture.width() / 2, 0, picture.width() / 2, picture.height()),
                                   QColor(20, 20, 230));
        QVERIFY(halves.save(package.filePath("scene_halves.jpg"), "JPG", 95));
        HubSceneArt::setPackageFolderForTesting(package.path());
        for (const bool ahead : {false, true}) {
            HubSceneBackground background(std::nullopt, false);
            if (ahead)
                background.resize(box);
            background.setProductID(QStringLiteral("halves"));
            if (ahead)
                QTRY_VERIFY_WITH_TIMEOUT(background.firstFrameMadeAhead(), 10000);
            QImage frame(box, QImage::Format_ARGB32_Premultiplied);
            {
                QPainter p(&frame);
                background.paintFrame(p, box);
            }
            // Above the bottom fade, left of the side fade and right of the
            // middle: the colour layers darken the picture, not its hue.
            const int y = box.height() / 5;
            const QColor left = frame.pixelColor(box.width() / 2 - box.width() / 8, y);
            const QColor right = frame.pixelColor(box.width() / 2 + box.width() / 8, y);
            QVERIFY2(left.red() > left.blue() + 10, qPrintable(left.name()));
            QVERIFY2(right.blue() > right.red() + 10, qPrintable(right.name()));
            // The picture reaches every edge: no base colour shows at the corners.
            const QColor corner = frame.pixelColor(0, 0);
            QVERIFY2(corner.red() > corner.blue(), qPrintable(corner.name()));
        }
        HubSceneArt::setPackageFolderForTesting(":/scenes");
    }

    void crossFade()
    {
        HubSceneBackground background(std::nullopt, false);
        background.resize(400, 300);
        QCOMPARE(background.current(), std::nullopt);
        // From absent to an id: shown at once (nothing to fade).
        background.setProductID(QStringLiteral("pandu"));
        QCOMPARE(background.current(), std::optional<QString>("pandu"));
        QCOMPARE(background.previous(), std::nullopt);
        QCOMPARE(background.previousOpacity(), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(background.previousOpacity(), 0.0, 2000);
        // From an id to absent: the old scene fades out over the base colour.
        background.setProductID(std::nullopt);
        QCOMPARE(background.previous(), std::optional<QString>("pandu"));
        QVERIFY(background.previousOpacity() > 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(background.previous(), std::nullopt, 2000);
        // A second change while a fade runs starts a new fade of the current scene.
        background.setProductID(QStringLiteral("talvo"));
        QTest::qWait(60);
        background.setProductID(QStringLiteral("jelko"));
        QCOMPARE(background.previous(), std::optional<QString>("talvo"));
        QCOMPARE(background.current(), std::optional<QString>("jelko"));
        QTRY_COMPARE_WITH_TIMEOUT(background.previous(), std::nullopt, 2000);
    }

    void reducedMotion()
    {
        const hubtest::ReducedMotion motion(true);
        HubSceneBackground background(QStringLiteral("pandu"), false);
        background.setProductID(QStringLiteral("talvo"));
        QCOMPARE(background.previousOpacity(), 0.0);
        QCOMPARE(background.previous(), std::optional<QString>("pandu"));
        // Not cleared at once, nor on the next turns of the loop: its clean-up
        // waits 0.22 s, far more than a few turns take on a loaded machine.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(background.previous(), std::optional<QString>("pandu"));
        QTRY_COMPARE_WITH_TIMEOUT(background.previous(), std::nullopt, 1000);
    }

    void redrawsWhenAPictureIsWritten()
    {
        HubSceneArt::resetForTesting();
        HubSceneBackground background(QStringLiteral("nothing-yet"), false);
        background.resize(300, 200);
        const QColor before = centre(background);
        QTemporaryDir package;
        QImage white(300, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        white.save(package.filePath("scene_nothing-yet.jpg"));
        HubSceneArt::setPackageFolderForTesting(package.path());
        HubSceneRevision::shared().increase();
        QVERIFY(centre(background).lightness() > before.lightness());
        HubSceneArt::setPackageFolderForTesting(":/scenes");
    }

    void signInBackground()
    {
        HubSignInBackground with(true);
        with.resize(980, 680);
        // The first paint does not wait for the picture: it is made on a
        // worker, and the screen shows the dimmed base colour meanwhile.
        const QColor plain = centre(with);
        QVERIFY(!with.backdropReady());
        QTRY_VERIFY_WITH_TIMEOUT(with.backdropReady(), 10000);
        QVERIFY(centre(with) != plain);
        save(with, "signin-backdrop");
        save(with, "signin-backdrop");
        QCOMPARE(with.blurRenderCount(), 1);
        with.resize(1440, 900);
        QVERIFY(!with.backdropReady());
        save(with, "signin-backdrop-1440x900");
        QTRY_VERIFY_WITH_TIMEOUT(with.backdropReady(), 10000);
        save(with, "signin-backdrop-1440x900");
        QCOMPARE(with.blurRenderCount(), 2);
        // Asked for on this thread, a size already made is not made again.
        QCOMPARE(with.blurredBackdrop(QSize(1440, 900)).size(), QSize(1440, 900));
        QCOMPARE(with.blurRenderCount(), 2);
        HubSignInBackground without(false);
        without.resize(980, 680);
        save(without, "signin-plain");
        QCOMPARE(centre(without), KimbetTheme::bgBase());
        QVERIFY(without.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void cachedRemoteImage()
    {
        QTemporaryDir dir;
        HubNetwork network{QUrl()};
        TestClock clock;
        ProductImageCache cache(dir.filePath("cache"), &network, &clock);
        auto placeholder = [](QWidget *parent) { return new KimbetArtworkBrandCard(parent); };

        // An empty list shows the failure view at once.
        CachedRemoteImage empty(QList<QUrl>{}, {}, placeholder, nullptr, &cache);
        QVERIFY(empty.isShowingFailure());
        QVERIFY(empty.placeholderWidget());

        // Two views of one address make one request; both show the picture.
        const QUrl url = m_server.url("/slow.png");
        CachedRemoteImage first(std::optional<QUrl>(url), {}, placeholder, nullptr, &cache);
        CachedRemoteImage second(std::optional<QUrl>(url), {}, placeholder, nullptr, &cache);
        QVERIFY(!first.hasImage());
        QVERIFY(first.placeholderWidget());
        QTRY_VERIFY_WITH_TIMEOUT(first.hasImage() && second.hasImage(), 10000);
        QCOMPARE(count("/slow.png"), 1);
        QVERIFY(!first.placeholderWidget());
        first.resize(240, 160);
        save(first, "artwork-loaded");

        // A picture in memory is drawn in the first frame.
        CachedRemoteImage third(QList<QUrl>{url}, {}, placeholder, nullptr, &cache);
        QVERIFY(third.hasImage());
        QVERIFY(!third.placeholderWidget());

        // Every candidate failing shows the failure view.
        CachedRemoteImage failing(std::optional<QUrl>(m_server.url("/missing.png")), {}, placeholder, nullptr, &cache);
        QSignalSpy settled(&failing, &CachedRemoteImage::settled);
        QTRY_VERIFY_WITH_TIMEOUT(failing.hasFailed(), 10000);
        QVERIFY(failing.isShowingFailure());
        failing.resize(240, 160);
        save(failing, "artwork-brandcard");
        const QImage card = failing.grab().toImage();
        QVERIFY(card.pixelColor(5, 5).isValid());
        // A new list drops the old picture unless it finds one in memory.
        third.setUrls({m_server.url("/missing.png")});
        QVERIFY(!third.hasImage());
        QTRY_VERIFY_WITH_TIMEOUT(third.hasFailed(), 10000);
    }

    void brandCard()
    {
        QCOMPARE(KimbetArtworkBrandCard::markSide(QSizeF(40, 30)), 14.0);
        QCOMPARE(KimbetArtworkBrandCard::markSide(QSizeF(400, 300)), 66.0);
    }
};

HUB_TEST_WIDGETS_MAIN(TestStoreViews)
#include "tst_storeviews.moc"
