// Draws the scene pictures packaged with the application and the sign-in
// backdrop: layered gradients, soft light and simple shapes in each product's
// colours. Run once and commit its output:
//   kimbet-scene-art resources
// writes resources/scenes/scene_<id>.jpg and resources/images/login-backdrop.jpg.

#include <cmath>

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

struct Palette
{
    const char *id;
    QColor deep;
    QColor mid;
    QColor light;
    quint32 seed;
};

void drawScene(QImage &image, const Palette &p)
{
    const double w = image.width();
    const double h = image.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, p.deep.darker(160));
    sky.setColorAt(0.55, p.deep);
    sky.setColorAt(1, p.mid.darker(130));
    painter.fillRect(image.rect(), sky);

    // A large soft light.
    QRadialGradient glow(w * 0.68, h * 0.34, w * 0.5);
    QColor core = p.light;
    core.setAlphaF(0.55);
    glow.setColorAt(0, core);
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(image.rect(), glow);

    // Rolling ridges, back to front.
    QRandomGenerator random(p.seed);
    for (int layer = 0; layer < 4; ++layer) {
        const double base = h * (0.52 + 0.12 * layer);
        QPainterPath ridge(QPointF(0, h));
        const double phase = random.generateDouble() * 6.28;
        const double amplitude = h * (0.06 - 0.01 * layer);
        for (int x = 0; x <= int(w); x += 8) {
            const double t = x / w;
            ridge.lineTo(x, base + amplitude * std::sin(t * 6.0 + phase) + amplitude * 0.5 * std::sin(t * 17.0 + phase * 2));
        }
        ridge.lineTo(w, h);
        ridge.closeSubpath();
        QColor fill = layer % 2 ? p.mid : p.deep;
        fill = fill.darker(110 + 35 * layer);
        painter.fillPath(ridge, fill);
    }

    // Thin light lines like strings across the light.
    painter.setPen(QPen(QColor(p.light.red(), p.light.green(), p.light.blue(), 60), 1.5));
    for (int i = 0; i < 9; ++i) {
        const double y = h * 0.18 + i * h * 0.035;
        painter.drawLine(QPointF(w * 0.35, y), QPointF(w, y - h * 0.12));
    }
    // A few bright dots.
    for (int i = 0; i < 40; ++i) {
        const double x = random.generateDouble() * w;
        const double y = random.generateDouble() * h * 0.5;
        const double r = 1 + random.generateDouble() * 2.5;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 40 + random.bounded(120)));
        painter.drawEllipse(QPointF(x, y), r, r);
    }
}

void drawBackdrop(QImage &image)
{
    const double w = image.width();
    const double h = image.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), QColor(14, 15, 18));
    const QList<std::pair<QPointF, QColor>> lights{
        {{w * 0.2, h * 0.3}, QColor(255, 92, 56)},
        {{w * 0.75, h * 0.25}, QColor(80, 120, 255)},
        {{w * 0.55, h * 0.8}, QColor(60, 200, 160)},
    };
    for (const auto &[centre, colour] : lights) {
        QRadialGradient g(centre, w * 0.45);
        QColor c = colour;
        c.setAlphaF(0.6);
        g.setColorAt(0, c);
        g.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(image.rect(), g);
    }
}

bool save(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "JPG", 86);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    const QList<Palette> palettes{
        {"pandu", QColor(28, 46, 74), QColor(52, 92, 140), QColor(255, 196, 120), 11},
        {"talvo", QColor(58, 24, 40), QColor(120, 48, 72), QColor(255, 140, 110), 23},
        {"jelko", QColor(20, 56, 44), QColor(40, 110, 84), QColor(200, 255, 170), 37},
        {"brimet", QColor(40, 30, 70), QColor(88, 64, 150), QColor(190, 170, 255), 41},
        {"tulk", QColor(64, 44, 20), QColor(140, 96, 40), QColor(255, 226, 150), 53},
    };
    int failures = 0;
    for (const Palette &p : palettes) {
        QImage image(1600, 1000, QImage::Format_RGB32);
        drawScene(image, p);
        failures += save(image, QStringLiteral("%1/scenes/scene_%2.jpg").arg(root, QString::fromLatin1(p.id))) ? 0 : 1;
    }
    QImage backdrop(1600, 1000, QImage::Format_RGB32);
    drawBackdrop(backdrop);
    failures += save(backdrop, root + QStringLiteral("/images/login-backdrop.jpg")) ? 0 : 1;
    QTextStream(stdout) << (failures ? "some pictures could not be written\n" : "pictures written\n");
    return failures ? 1 : 0;
}
