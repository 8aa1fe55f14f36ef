/*
 * Checks the card artwork painter: whether an aspect ratio counts as filling the frame, how a
 * picture is drawn edge to edge or fitted over a dark blurred backdrop, and that backdrops are
 * cached per picture and size, counted through backdropsMade(). picture() makes a test image with
 * known colours in known places, and draw() paints it into a white frame. Each check can then read
 * single pixels and tell the picture, the backdrop and untouched white apart. The last test runs
 * the same painting through the widget and saves its grab for viewing.
 */
#include <QApplication>
#include <QPainter>
#include <QtTest>

#include "HubTestHome.h"
#include "ui/KimbetCardArtwork.h"

// Lets std::optional<double> serve as a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// A picture whose left half is red and right half blue, with a green top row.
QPixmap picture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    // The right part is w - w / 2 wide so odd widths are covered: for w = 101 the blue starts at x
    // 50 and is 51 wide.
    p.fillRect(QRect(w / 2, 0, w - w / 2, h), Qt::blue);
    p.fillRect(QRect(0, 0, w, 2), Qt::green);
    p.end();
    return QPixmap::fromImage(image);
}

// The white ground shows wherever the painter leaves pixels untouched.
QImage draw(KimbetCardArtworkPainter &painter, const QPixmap &pixmap, std::optional<double> aspect, QSize frame)
{
    QImage out(frame, QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    painter.paint(p, QRectF(QPointF(0, 0), QSizeF(frame)), pixmap, aspect);
    return out;
}

} // namespace

class TstKimbetCardArtwork : public QObject
{
    Q_OBJECT

private slots:
    // The rows put the cut-off between 5.9 % and 7 % away from 16:9; an absent, zero or negative
    // aspect counts as filling.
    void fillsFrame_data()
    {
        QTest::addColumn<std::optional<double>>("aspect");
        QTest::addColumn<bool>("fills");
        QTest::newRow("absent") << std::optional<double>() << true;
        QTest::newRow("zero") << std::optional<double>(0.0) << true;
        QTest::newRow("negative") << std::optional<double>(-1.0) << true;
        QTest::newRow("16:9") << std::optional<double>(16.0 / 9.0) << true;
        QTest::newRow("5.9 % wider") << std::optional<double>(16.0 / 9.0 * 1.059) << true;
        QTest::newRow("5.9 % narrower") << std::optional<double>(16.0 / 9.0 * 0.941) << true;
        QTest::newRow("7 % wider") << std::optional<double>(16.0 / 9.0 * 1.07) << false;
        QTest::newRow("square") << std::optional<double>(1.0) << false;
        QTest::newRow("portrait") << std::optional<double>(0.75) << false;
    }

    void fillsFrame()
    {
        QFETCH(std::optional<double>, aspect);
        QFETCH(bool, fills);
        QCOMPARE(KimbetCardArtworkPainter::fillsFrame(aspect), fills);
    }

    // A 16:9 picture covers the frame edge to edge.
    void widePictureFills()
    {
        KimbetCardArtworkPainter painter;
        // The 320 x 180 picture is halved into the 160 x 90 frame, so x 5 and x 154 on the middle
        // row fall in its red and blue halves, and no backdrop is made.
        const QImage out = draw(painter, picture(320, 180), 16.0 / 9.0, QSize(160, 90));
        QCOMPARE(QColor(out.pixel(5, 45)), QColor(Qt::red));
        QCOMPARE(QColor(out.pixel(154, 45)), QColor(Qt::blue));
        QCOMPARE(painter.backdropsMade(), 0);
    }

    // A square picture is fitted whole over a dark, blurred backdrop that
    // fills the rest; the backdrop is made once per picture and size.
    void otherShapesGetABackdrop()
    {
        KimbetCardArtworkPainter painter;
        const QPixmap square = picture(100, 100);
        const QImage out = draw(painter, square, 1.0, QSize(160, 90));
        // The fitted picture: 90 x 90 centred, so x 35...125.
        QCOMPARE(QColor(out.pixel(40, 45)), QColor(Qt::red));
        QCOMPARE(QColor(out.pixel(120, 45)), QColor(Qt::blue));
        // The sides: the picture's colours, darkened, never the white below.
        const QColor left(out.pixel(4, 45));
        QVERIFY2(left.red() > left.blue() && left.red() < 200, qPrintable(left.name()));
        const QColor right(out.pixel(155, 45));
        QVERIFY2(right.blue() > right.red() && right.blue() < 200, qPrintable(right.name()));
        QCOMPARE(painter.backdropsMade(), 1);
        draw(painter, square, 1.0, QSize(160, 90));
        draw(painter, square, 1.0, QSize(160, 90));
        QCOMPARE(painter.backdropsMade(), 1);
        draw(painter, square, 1.0, QSize(320, 180));
        QCOMPARE(painter.backdropsMade(), 2);
        // A freshly made pixmap with the same pixels counts as a new picture, so the cache does
        // not key on content.
        draw(painter, picture(100, 100), 1.0, QSize(320, 180));
        QCOMPARE(painter.backdropsMade(), 3);
    }

    void backdropIsBlurredAndShaded()
    {
        const QImage picture = ::picture(100, 100).toImage();
        const QImage backdrop = KimbetCardArtworkPainter::makeBackdrop(picture, QSize(200, 100));
        QCOMPARE(backdrop.size(), QSize(200, 100));
        // Blurred: the middle mixes red and blue; shaded: nothing near full.
        const QColor middle(backdrop.pixel(100, 50));
        QVERIFY2(middle.red() > 20 && middle.blue() > 20, qPrintable(middle.name()));
        for (int x = 0; x < 200; x += 10)
            for (int y = 0; y < 100; y += 10) {
                const QColor c(backdrop.pixel(x, y));
                // Every tenth pixel in both directions is sampled, and every channel, green
                // included, must stay at or below 160.
                QVERIFY2(c.red() <= 160 && c.green() <= 160 && c.blue() <= 160, qPrintable(c.name()));
            }
    }

    void widgetPaintsItsPicture()
    {
        KimbetCardArtwork artwork(picture(100, 100), 1.0);
        artwork.resize(320, 180);
        QCOMPARE(artwork.imageAspect(), std::optional<double>(1.0));
        const QImage shot = artwork.grab().toImage();
        // Fitted as 180 x 180 in the 320 x 180 widget, the picture spans x 70 to 250, so x 100
        // lies in its red half.
        QCOMPARE(QColor(shot.pixel(100, 90)), QColor(Qt::red));
        artwork.grab();
        // The second grab reuses the backdrop made for the first.
        QCOMPARE(artwork.painter().backdropsMade(), 1);
        artwork.grab().save(hubtest::artifactFolder(QStringLiteral("cardartwork")) + QStringLiteral("/square.png"));
    }
};

HUB_TEST_WIDGETS_MAIN(TstKimbetCardArtwork)
#include "tst_kimbetcardartwork.moc"
