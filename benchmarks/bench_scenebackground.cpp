// Times one cross-fade frame of the scene background at 1440 x 900 (two
// scenes, the fading one at half opacity, every veil). Prints the median and
// the worst of 200 frames; a frame must stay under 16 ms.

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include "store/HubSceneArt.h"
#include "store/views/HubSceneBackground.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QSize size(1440, 900);
    HubSceneArt::sceneImage(QStringLiteral("pandu"));
    HubSceneArt::sceneImage(QStringLiteral("talvo"));
    HubSceneBackground background(QStringLiteral("pandu"), true);
    background.resize(size);
    background.setProductID(QStringLiteral("talvo"));
    background.setPreviousOpacityForTesting(0.5);

    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < 210; ++i) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&target);
        background.paintFrame(painter, size);
        painter.end();
        if (i >= 10) // the first frames scale the pictures once
            times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double worst = times.back();
    QTextStream(stdout) << QStringLiteral("cross-fade frame at 1440x900: median %1 ms, worst %2 ms (budget 16 ms: %3)\n")
                               .arg(median, 0, 'f', 2)
                               .arg(worst, 0, 'f', 2)
                               .arg(worst < 16.0 ? QStringLiteral("goal met") : QStringLiteral("goal missed"));
    return worst < 16.0 ? 0 : 1;
}
