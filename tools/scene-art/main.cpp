// Draws the scene pictures packaged with the application and the sign-in
// backdrop: layered gradients, soft light and simple shapes in each product's
// colours. Run once and commit its output:
//   kimbet-scene-art resources
// writes resources/scenes/scene_<id>.jpg, resources/images/login-backdrop.jpg
// and the assistant page's film poster and three panel pictures
// (resources/images/orsel-*.jpg).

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
#include <QStringList>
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

// Paints the scene back to front, so each step covers the one before: the sky gradient, then the
// soft glow, four ridges, the light lines and then the dots. The random draws happen in a fixed
// order: four ridge phases, then three doubles and one bounded value for each of the 40 dots.
// Moving or adding a draw changes every later shape.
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
        // Each ridge sits lower than the one before. With h = 1000 the baselines are 520, 640, 760
        // and 880 px, and the amplitude shrinks from 60 to 30 px.
        const double base = h * (0.52 + 0.12 * layer);
        QPainterPath ridge(QPointF(0, h));
        // The phase falls roughly in 0..2π, so each ridge's waves start at a different point.
        const double phase = random.generateDouble() * 6.28;
        const double amplitude = h * (0.06 - 0.01 * layer);
        // The ridge is sampled every 8 px. At w = 1600 the last sample lands exactly on x = 1600,
        // which gives 201 points before the path drops to the bottom-right corner.
        for (int x = 0; x <= int(w); x += 8) {
            const double t = x / w;
            ridge.lineTo(x, base + amplitude * std::sin(t * 6.0 + phase) + amplitude * 0.5 * std::sin(t * 17.0 + phase * 2));
        }
        ridge.lineTo(w, h);
        ridge.closeSubpath();
        // Layers alternate deep and mid, and the darkening factor climbs (110, 145, 180, 215) so
        // the front ridges come out darkest.
        QColor fill = layer % 2 ? p.mid : p.deep;
        fill = fill.darker(110 + 35 * layer);
        painter.fillPath(ridge, fill);
    }

    // Thin light lines like strings across the light.
    painter.setPen(QPen(QColor(p.light.red(), p.light.green(), p.light.blue(), 60), 1.5));
    for (int i = 0; i < 9; ++i) {
        // The nine lines start between 0.18h and 0.46h at w·0.35. Each one rises by 0.12h on its
        // way to the right edge.
        const double y = h * 0.18 + i * h * 0.035;
        painter.drawLine(QPointF(w * 0.35, y), QPointF(w, y - h * 0.12));
    }
    // A few bright dots.
    for (int i = 0; i < 40; ++i) {
        const double x = random.generateDouble() * w;
        const double y = random.generateDouble() * h * 0.5;
        const double r = 1 + random.generateDouble() * 2.5;
        painter.setPen(Qt::NoPen);
        // bounded(120) yields 0..119, so dot alpha ranges from 40 to 159.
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
        // Each light reaches 0.45w, which is 720 px at 1600 wide. The three partly transparent
        // gradients blend over one another wherever they overlap.
        QRadialGradient g(centre, w * 0.45);
        QColor c = colour;
        c.setAlphaF(0.6);
        g.setColorAt(0, c);
        g.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(image.rect(), g);
    }
}

// The assistant's film poster: the dark ground, a red glow and the two
// shapes of its eyes, with a play mark's worth of empty room in the middle.
void drawOrselPoster(QImage &image)
{
    const double w = image.width();
    const double h = image.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), QColor(22, 26, 32));
    QRadialGradient glow(QPointF(w * 0.62, h * 0.55), w * 0.5);
    glow.setColorAt(0, QColor(217, 48, 46, 120));
    glow.setColorAt(1, QColor(217, 48, 46, 0));
    painter.fillRect(image.rect(), glow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(237, 230, 218));
    const double eyeW = w * 0.06;
    // The eye height keeps a fixed 72 : 49.5 ratio to its width. At w = 1600, eyeW is 96 and eyeH
    // is about 139.6.
    const double eyeH = eyeW * 72.0 / 49.5;
    for (int i = 0; i < 2; ++i)
        painter.drawRoundedRect(QRectF(w * 0.2 + i * eyeW * 2.2, h * 0.42, eyeW, eyeH), eyeW / 2, eyeW / 2);
    painter.setBrush(QColor(217, 48, 46));
    for (int i = 0; i < 2; ++i) {
        QPainterPath eye;
        const double x = w * 0.66 + i * eyeW * 2.1;
        const double y = h * 0.45;
        const bool right = i == 1;
        // The top edge slants. For the left eye it runs down to the right, from y to y +
        // 0.25·eyeH. The right eye mirrors this, so the two red shapes slope toward each other.
        const double top = right ? y + eyeH * 0.25 : y;
        const double other = right ? y : y + eyeH * 0.25;
        eye.moveTo(x, top);
        eye.lineTo(x + eyeW * 1.2, other);
        eye.cubicTo(x + eyeW * 1.3, y + eyeH * 0.8, x + eyeW * 0.8, y + eyeH, x + eyeW * 0.6, y + eyeH);
        eye.cubicTo(x + eyeW * 0.2, y + eyeH, x - eyeW * 0.1, y + eyeH * 0.7, x, top);
        painter.drawPath(eye);
    }
    // The gradient runs from clear at 0.6h to alpha 150 at the bottom. Only the lower 40% of the
    // poster is darkened.
    QLinearGradient shade(0, h * 0.6, 0, h);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 150));
    painter.fillRect(image.rect(), shade);
}

// One of the assistant panel pictures: a narrow dark panel with a title bar
// and `rows` of message blocks, the user's to the right in a lighter grey.
void drawOrselPanel(QImage &image, int variant)
{
    // The variant picks the content: 0 gives two rows plus a red centre block, 1 gives five rows,
    // and 2 gives five rows with bar charts under the other side's blocks.
    const double w = image.width();
    const double h = image.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), QColor(19, 20, 23));
    const QRectF panel(w * 0.08, h * 0.04, w * 0.84, h * 0.92);
    painter.setPen(QPen(QColor(46, 49, 56), 2));
    painter.setBrush(QColor(26, 28, 33));
    painter.drawRoundedRect(panel, 18, 18);
    // Title bar with the two small eyes.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(237, 230, 218));
    for (int i = 0; i < 2; ++i)
        painter.drawRoundedRect(QRectF(panel.left() + 28 + i * 22, panel.top() + 24, 12, 18), 6, 6);
    painter.setBrush(QColor(60, 64, 72));
    painter.drawRoundedRect(QRectF(panel.left() + 90, panel.top() + 28, panel.width() * 0.35, 10), 5, 5);
    // Seeding with 97 + variant fixes each panel's widths, line counts and bar heights, so reruns
    // produce identical pictures.
    QRandomGenerator random(97 + variant);
    double y = panel.top() + 80;
    const int rows = variant == 0 ? 2 : 5;
    // The loop stops early once y passes 120 px above the panel bottom. This keeps message blocks
    // clear of the input line drawn 70 px above the bottom.
    for (int row = 0; row < rows && y < panel.bottom() - 120; ++row) {
        // Odd rows are the user's and are right-aligned. Even rows sit at the left.
        const bool mine = row % 2 == 1;
        const double bw = panel.width() * (0.45 + random.generateDouble() * 0.3);
        const int lines = 2 + random.bounded(3);
        // Two to four text lines give a block height of 62, 82 or 102 px.
        const double bh = 22 + lines * 20;
        const double x = mine ? panel.right() - 24 - bw : panel.left() + 24;
        painter.setBrush(mine ? QColor(52, 56, 64) : QColor(34, 37, 43));
        painter.drawRoundedRect(QRectF(x, y, bw, bh), 12, 12);
        painter.setBrush(mine ? QColor(120, 126, 138) : QColor(92, 98, 110));
        for (int l = 0; l < lines; ++l) {
            // The last text line is drawn at 60% width so the block reads like a paragraph ending.
            const double lw = (bw - 32) * (l == lines - 1 ? 0.6 : 0.95);
            painter.drawRoundedRect(QRectF(x + 16, y + 16 + l * 20, lw, 8), 4, 4);
        }
        if (variant == 2 && !mine) {
            // Numbers on request: a small table of bars.
            for (int b = 0; b < 6; ++b) {
                const double bar = 20 + random.generateDouble() * 60;
                painter.setBrush(QColor(217, 48, 46, 170));
                // Bars stand on a baseline 90 px below the block. Their heights of 20..80 px keep
                // them inside that gap.
                painter.drawRect(QRectF(x + 16 + b * 22, y + bh + 90 - bar, 14, bar));
            }
            // This 100 px reserves room for the bars, and the usual block height plus 22 px
            // spacing is added after it.
            y += 100;
        }
        y += bh + 22;
    }
    // The input line at the bottom.
    painter.setBrush(QColor(34, 37, 43));
    painter.drawRoundedRect(QRectF(panel.left() + 20, panel.bottom() - 70, panel.width() - 40, 46), 12, 12);
    if (variant == 0) {
        painter.setBrush(QColor(217, 48, 46));
        painter.drawRoundedRect(QRectF(panel.center().x() - 40, panel.center().y() - 30, 80, 60), 16, 16);
    }
}

// Creates any missing folders on the path first, so a fresh root works. Returns false if Qt cannot
// write the JPEG, which is saved at quality 86.
bool save(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "JPG", 86);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The first argument, if given, is the output root. Otherwise output goes under "resources"
    // relative to the working directory.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    // Each id becomes part of a file name, scene_<id>.jpg. The seeds fix each scene's ridges and
    // dots.
    const QList<Palette> palettes{
        {"pandu", QColor(28, 46, 74), QColor(52, 92, 140), QColor(255, 196, 120), 11},
        {"talvo", QColor(58, 24, 40), QColor(120, 48, 72), QColor(255, 140, 110), 23},
        {"jelko", QColor(20, 56, 44), QColor(40, 110, 84), QColor(200, 255, 170), 37},
        {"brimet", QColor(40, 30, 70), QColor(88, 64, 150), QColor(190, 170, 255), 41},
        {"tulk", QColor(64, 44, 20), QColor(140, 96, 40), QColor(255, 226, 150), 53},
    };
    int failures = 0;
    for (const Palette &p : palettes) {
        // Images are created without clearing. Every draw function starts by filling the whole
        // rectangle, so no stale pixels reach the file.
        QImage image(1600, 1000, QImage::Format_RGB32);
        drawScene(image, p);
        failures += save(image, QStringLiteral("%1/scenes/scene_%2.jpg").arg(root, QString::fromLatin1(p.id))) ? 0 : 1;
    }
    QImage backdrop(1600, 1000, QImage::Format_RGB32);
    drawBackdrop(backdrop);
    failures += save(backdrop, root + QStringLiteral("/images/login-backdrop.jpg")) ? 0 : 1;
    QImage poster(1600, 900, QImage::Format_RGB32);
    drawOrselPoster(poster);
    failures += save(poster, root + QStringLiteral("/images/orsel-expert-poster.jpg")) ? 0 : 1;
    // The list position is passed as the variant, so this order decides content: first-open is 0,
    // chat is 1 and numbers is 2.
    const QStringList shots{QStringLiteral("first-open"), QStringLiteral("chat"), QStringLiteral("numbers")};
    for (int i = 0; i < shots.size(); ++i) {
        QImage shot(720, 1000, QImage::Format_RGB32);
        drawOrselPanel(shot, i);
        failures += save(shot, root + QStringLiteral("/images/orsel-shot-") + shots.at(i) + QStringLiteral(".jpg")) ? 0 : 1;
    }
    QTextStream(stdout) << (failures ? "some pictures could not be written\n" : "pictures written\n");
    // A failed save does not stop the run. The remaining pictures are still written, and the exit
    // status is 1 if any save failed.
    return failures ? 1 : 0;
}
