// Reads the X screen itself (what the server shows, not what the
// application thinks it painted), for the end-to-end driver.
//
//   kimbet-e2e-screenwatch shot OUT.png
//       the whole screen to OUT.png
//   kimbet-e2e-screenwatch watch X Y W H SECONDS OUT.png
//       reads the rectangle every 20 ms for SECONDS; prints one line
//       "frame <ms> <share of pixels that are pure black>" per reading and
//       at the end "darkest <share>", and keeps the darkest reading in OUT.png
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace {

double blackShare(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 black = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            black += (line[x] & 0xffffff) == 0 ? 1 : 0;
    }
    const qint64 all = qint64(rgb.width()) * rgb.height();
    return all > 0 ? double(black) / double(all) : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 2;
    if (args.size() == 3 && args.at(1) == QLatin1String("shot"))
        return screen->grabWindow(0).save(args.at(2)) ? 0 : 1;
    if (args.size() != 8 || args.at(1) != QLatin1String("watch")) {
        std::fprintf(stderr, "usage: shot OUT.png | watch X Y W H SECONDS OUT.png\n");
        return 2;
    }
    const int x = args.at(2).toInt();
    const int y = args.at(3).toInt();
    const int w = args.at(4).toInt();
    const int h = args.at(5).toInt();
    const qint64 limit = qint64(args.at(6).toDouble() * 1000);
    double darkest = -1;
    QImage kept;
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < limit) {
        const QImage frame = screen->grabWindow(0, x, y, w, h).toImage();
        const double share = blackShare(frame);
        std::printf("frame %lld %.4f\n", static_cast<long long>(since.elapsed()), share);
        std::fflush(stdout);
        if (share > darkest) {
            darkest = share;
            kept = frame;
        }
        QThread::msleep(20);
    }
    std::printf("darkest %.4f\n", darkest);
    std::fflush(stdout);
    return kept.save(args.at(7)) ? 0 : 1;
}
