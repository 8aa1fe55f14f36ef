#include <thread>

#include <QFile>
#include <QImage>
#include <QtTest>

#include "HubTestHome.h"
#include "platform/LargeImage.h"

// Images whose pixels lie in memory of their own, on huge pages where the
// system allows: they must behave as ordinary images in every way a caller
// can see, and give their memory back.
class TestLargeImage : public QObject
{
    Q_OBJECT

private:
    static qint64 virtualKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                return line.mid(7).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

private slots:
    void behavesAsAnOrdinaryImage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<bool>("ownMapping");
        QTest::newRow("window, opaque") << QSize(1440, 900) << QImage::Format_RGB32 << true;
        QTest::newRow("window, with alpha") << QSize(980, 680) << QImage::Format_ARGB32_Premultiplied << true;
        QTest::newRow("scene, odd size") << QSize(1601, 1001) << QImage::Format_RGB32 << true;
        QTest::newRow("grey, lines padded") << QSize(2001, 1500) << QImage::Format_Grayscale8 << true;
        QTest::newRow("small: ordinary") << QSize(200, 125) << QImage::Format_ARGB32_Premultiplied << false;
        QTest::newRow("empty") << QSize(0, 0) << QImage::Format_RGB32 << false;
    }

    void behavesAsAnOrdinaryImage()
    {
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        QFETCH(bool, ownMapping);
        QImage image = platform::largeImage(size, format);
        QImage plain(size, format);
        QCOMPARE(image.size(), plain.size());
        QCOMPARE(image.format(), plain.format());
        QCOMPARE(image.bytesPerLine(), plain.bytesPerLine());
        if (size.isEmpty()) {
            QVERIFY(image.isNull());
            return;
        }
        // Its own memory begins on a huge page's edge.
        constexpr quintptr huge = quintptr(2) << 20;
        QCOMPARE(quintptr(image.constBits()) % huge == 0, ownMapping);

        // Written in place, to the last byte of the last line, the same as
        // an ordinary image.
        const uchar *before = image.constBits();
        for (QImage *each : {&image, &plain}) {
            each->fill(QColor(10, 20, 30));
            each->setPixelColor(size.width() - 1, size.height() - 1, QColor(200, 100, 50));
        }
        QCOMPARE(image.constBits(), before);
        QCOMPARE(image, plain);

        // A copy shares until written; writing it leaves the first as it was.
        QImage copy = image;
        copy.setPixelColor(0, 0, QColor(255, 255, 255));
        QCOMPARE(image, plain);
        QVERIFY(copy != image);

        // The last copy may go on another thread: the memory goes with it.
        QImage handed = image;
        image = QImage();
        std::thread([taken = std::move(handed)]() mutable { taken = QImage(); }).join();
    }

    // Made, written and dropped many times over, the memory is given back
    // each time: what the process has mapped does not grow with the count.
    void memoryIsGivenBack()
    {
        const qint64 before = virtualKiB();
        QVERIFY(before > 0);
        for (int i = 0; i < 64; ++i) {
            QImage image = platform::largeImage(QSize(2048, 2048), QImage::Format_RGB32); // 16 MiB
            QVERIFY(!image.isNull());
            image.fill(uint(i));
        }
        QVERIFY2(virtualKiB() - before < 64 * 1024, qPrintable(QString::number(virtualKiB() - before)));
    }
};

HUB_TEST_MAIN(TestLargeImage)
#include "tst_largeimage.moc"
