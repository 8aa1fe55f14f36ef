/*
 * Paints the Orsel expert-mode banner: a fixed-height widget with a words column (kicker, two
 * title lines, paragraphs, two buttons) on the left, and art drawn in a 552×440 box whose right
 * edge sits 40 px from the banner's right edge. Every soft glow and shadow takes one route:
 * blurredShape draws a shape into a transparent image with a 3-sigma margin,
 * HubGlowEllipse::blurred smooths it with three box passes that approximate a Gaussian, and the
 * result is cached per key and device pixel ratio. The banner paints its ground and glows first,
 * the words column paints over that, and ArtLayer, raised on top, paints the art and the border;
 * place() keeps the three geometries in step on each resize.
 */
#include "features/OrselExpertBanner.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/HubPageHeader.h"
#include "ui/HubParagraph.h"
#include "ui/HubButtons.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// Three box widths whose passes together approach a Gaussian of sigma.
std::array<int, 3> boxesFor(double sigma)
{
    // Ideal box width for three passes is sqrt(12σ²/3 + 1). For σ = 10 that is √401 ≈ 20.02,
    // floored to 20 and made odd as 19, so upper is 21.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    // Widths are kept odd so each box has a centre pixel and radius (size − 1) / 2 is whole.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // m is how many passes use the lower width so that the passes' variances add up to about σ².
    // For σ = 10: (1200 − 1083 − 228 − 9) / (−80) = 1.5, rounded to 2, giving 19, 19, 21, with
    // variances 30 + 30 + 36.7 ≈ 100.
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[i] = i < m ? lower : upper;
    return sizes;
}

// One box pass along rows (or columns) of premultiplied pixels.
void boxPass(const QImage &from, QImage &to, int radius, bool horizontal)
{
    const int w = from.width();
    const int h = from.height();
    // Horizontal passes walk rows of length w; vertical passes walk columns of length h.
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int span = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        // Reads pixel i along the current line, which for a vertical pass is column `line` of row
        // i.
        auto at = [&](const QImage &img, int i) -> const QRgb & {
            return horizontal ? reinterpret_cast<const QRgb *>(img.constScanLine(line))[i]
                              : reinterpret_cast<const QRgb *>(img.constScanLine(i))[line];
        };
        auto put = [&](int i, QRgb value) {
            if (horizontal)
                reinterpret_cast<QRgb *>(to.scanLine(line))[i] = value;
            else
                reinterpret_cast<QRgb *>(to.scanLine(i))[line] = value;
        };
        // Running sums of premultiplied channels over the window; each is at most span × 255.
        long sa = 0, sr = 0, sg = 0, sb = 0;
        auto add = [&](int i, int sign) {
            // Pixels past either end add nothing, yet the sum is still divided by span, so edges
            // fade toward transparent; the 3-sigma margin in blurredShape gives that fade room.
            if (i < 0 || i >= length)
                return;
            const QRgb c = at(from, i);
            sa += sign * qAlpha(c);
            sr += sign * qRed(c);
            sg += sign * qGreen(c);
            sb += sign * qBlue(c);
        };
        // Primes the window to cover [−radius, radius] around pixel 0.
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            // Writes the average at i, then slides the window one pixel. With radius 1, i = 0
            // averages {−1, 0, 1}; adding 2 and dropping −1 leaves {0, 1, 2} for i = 1.
            put(i, qRgba(int(sr / span), int(sg / span), int(sb / span), int(sa / span)));
            add(i + radius + 1, 1);
            add(i - radius, -1);
        }
    }
}

// One process-wide cache of blurred images; the shown code only adds entries and never removes
// them.
QHash<QString, QImage> &imageCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}

double ratioOf(const QPainter &p)
{
    // Without a paint device the ratio falls back to 1.
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

// A filled path in a box with a margin of 3 sigma, blurred with sigma;
// cached under `key`.
QImage blurredShape(const QString &key, const QSizeF &box, double sigma, double ratio,
                    const std::function<void(QPainter &, const QRectF &)> &draw)
{
    // The ratio is part of the key because the pixel size depends on it, so the same glow at
    // ratios 1 and 2 gets two entries.
    const QString full = key + QStringLiteral("@%1").arg(ratio);
    auto &cache = imageCache();
    if (const auto found = cache.constFind(full); found != cache.constEnd())
        return *found;
    const double margin = 3.0 * sigma;
    // Box 100×50 with σ = 10 at ratio 2: margin 30, so the image is 320×220 pixels.
    const QSize pixels(int(std::ceil((box.width() + 2 * margin) * ratio)), int(std::ceil((box.height() + 2 * margin) * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so it has finished with the image before blurring
        // reads it; the scale lets `draw` work in logical units.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        draw(p, QRectF(QPointF(margin, margin), box));
    }
    // The blur runs on device pixels, so sigma is scaled by the ratio too.
    QImage result = HubGlowEllipse::blurred(image, sigma * ratio);
    // With the ratio set, drawImage places the result at its logical size.
    result.setDevicePixelRatio(ratio);
    cache.insert(full, result);
    return result;
}

// A rounded rectangle whose four corners have their own radii.
QPainterPath unevenRect(const QRectF &r, double topLeft, double topRight, double bottomRight, double bottomLeft)
{
    QPainterPath path;
    // Runs clockwise from the end of the top-left corner; each arc sweeps −90° (clockwise in Qt's
    // angles). A zero radius gives a square corner.
    path.moveTo(r.left() + topLeft, r.top());
    path.lineTo(r.right() - topRight, r.top());
    path.arcTo(QRectF(r.right() - 2 * topRight, r.top(), 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottomRight);
    path.arcTo(QRectF(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0, -90);
    path.lineTo(r.left() + bottomLeft, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + topLeft);
    path.arcTo(QRectF(r.left(), r.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// The kicker: "// EXPERT MODE" and, 12 points on, "NEW".
class Kicker final : public QWidget
{
public:
    explicit Kicker(QWidget *parent)
        : QWidget(parent)
    {
        // Fixed at 13 px tall and transparent to the mouse, so clicks reach whatever lies beneath.
        setFixedHeight(13);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override
    {
        const QFont font = KimbetTheme::monoMedium(10, 2);
        // Width is both words plus the 12 px gap, rounded up so the last glyph is not cut.
        return {int(std::ceil(kimbetpaint::lineWidth(first, font) + 12 + kimbetpaint::lineWidth(second, font))), 13};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFont font = KimbetTheme::monoMedium(10, 2);
        const QFontMetricsF m(font);
        // Centres the ascent-plus-descent box of the line vertically in the widget.
        const double top = (height() - (m.ascent() + m.descent())) / 2.0;
        kimbetpaint::drawLine(p, font, KimbetTheme::brand(), first, QPointF(0, top));
        kimbetpaint::drawLine(p, font, OrselExpertBanner::expertRed(), second,
                              QPointF(kimbetpaint::lineWidth(first, font) + 12, top));
    }

private:
    const QString first = QStringLiteral("// EXPERT MODE");
    const QString second = QStringLiteral("NEW");
};

} // namespace

// The art and the border, over the words column: drawn last, cut at the
// banner's edge, never taking the pointer.
class OrselExpertBanner::ArtLayer final : public QWidget
{
public:
    explicit ArtLayer(QWidget *parent)
        : QWidget(parent)
    {
        // Mouse-transparent so the buttons of the words column beneath it stay clickable.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(rect());
        if (showsArt(width()))
            paintArt(p, artBox(width()).topLeft());
        kimbetpaint::strokeInside(p, rect(), QColor::fromRgb(38, 40, 46));
    }
};

// ---- OrselExpertEyeShape ----

QPainterPath OrselExpertEyeShape::path(const QRectF &rect)
{
    // Scales x and y independently, so a rect with another aspect ratio stretches the shape.
    const double sx = rect.width() / designWidth;
    const double sy = rect.height() / designHeight;
    auto pt = [&](double x, double y) { return QPointF(rect.left() + x * sx, rect.top() + y * sy); };
    QPainterPath path;
    path.moveTo(pt(0, 16.065));
    path.cubicTo(pt(0.000180754, 14.2566), pt(0.436332, 12.4748), pt(1.27149, 10.8708));
    path.cubicTo(pt(2.10665, 9.26671), pt(3.3162, 7.88763), pt(4.79763, 6.85041));
    path.cubicTo(pt(6.27906, 5.81319), pt(7.98871, 5.14839), pt(9.78168, 4.91236));
    path.cubicTo(pt(11.5747, 4.67632), pt(13.3981, 4.87601), pt(15.0975, 5.4945));
    path.lineTo(pt(52.092, 18.9585));
    path.cubicTo(pt(53.9704, 19.642), pt(55.5929, 20.8871), pt(56.7393, 22.5245));
    path.cubicTo(pt(57.8857, 24.162), pt(58.5004, 26.1126), pt(58.5, 28.1115));
    path.cubicTo(pt(58.5, 31.8067), pt(57.7722, 35.4657), pt(56.3581, 38.8796));
    path.cubicTo(pt(54.944, 42.2936), pt(52.8713, 45.3955), pt(50.2584, 48.0084));
    path.cubicTo(pt(47.6455, 50.6213), pt(44.5436, 52.694), pt(41.1296, 54.1081));
    path.cubicTo(pt(37.7157, 55.5222), pt(34.0567, 56.25), pt(30.3615, 56.25));
    path.lineTo(pt(29.25, 56.25));
    path.cubicTo(pt(21.4924, 56.25), pt(14.0526, 53.1683), pt(8.56713, 47.6829));
    path.cubicTo(pt(3.08169, 42.1974), pt(0, 34.7576), pt(0, 27));
    path.closeSubpath();
    return path;
}

// ---- HubGlowEllipse ----

HubGlowEllipse::HubGlowEllipse(const QColor &color, double width, double height, double sigma)
    : m_color(color)
    , m_width(width)
    , m_height(height)
    , m_sigma(sigma)
{
}

QImage HubGlowEllipse::blurred(const QImage &source, double sigma)
{
    // Small sigmas return the source untouched, not even converted to premultiplied.
    if (sigma <= 0.5)
        return source;
    // A wide blur loses nothing on a smaller copy.
    const int factor = std::max(1, int(sigma / 6.0));
    QImage work = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // factor = int(σ / 6), at least 1. For σ = 80 the image shrinks 13 times, is blurred with 80 /
    // 13 ≈ 6.15, then scaled back to the exact source size.
    if (factor > 1)
        work = work.scaled(std::max(1, work.width() / factor), std::max(1, work.height() / factor),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Scratch buffer; each pass writes every pixel, so it needs no fill.
    QImage other(work.size(), QImage::Format_ARGB32_Premultiplied);
    // Horizontal into `other`, vertical back into `work`, so `work` holds the result after each
    // box size.
    for (int size : boxesFor(sigma / factor)) {
        const int radius = (size - 1) / 2;
        boxPass(work, other, radius, true);
        boxPass(other, work, radius, false);
    }
    if (factor > 1)
        work = work.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return work;
}

QImage HubGlowEllipse::image(double ratio) const
{
    // The key holds colour (with alpha), size and sigma; blurredShape appends the ratio, so equal
    // ellipses share one image.
    const QString key = QStringLiteral("glow:%1:%2x%3:%4").arg(m_color.name(QColor::HexArgb)).arg(m_width).arg(m_height).arg(m_sigma);
    const QColor color = m_color;
    return blurredShape(key, QSizeF(m_width, m_height), m_sigma, ratio, [color](QPainter &p, const QRectF &box) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(box);
    });
}

void HubGlowEllipse::paint(QPainter &p, QPointF centre) const
{
    const QImage picture = image(ratioOf(p));
    const double margin = 3.0 * m_sigma;
    // The image carries the 3-sigma margin, so it is shifted by half the size plus that margin to
    // centre the ellipse on `centre`.
    p.drawImage(QPointF(centre.x() - m_width / 2.0 - margin, centre.y() - m_height / 2.0 - margin), picture);
}

// ---- OrselEKey ----

QPainterPath OrselEKey::capPath(const QRectF &rect)
{
    // Left corners get radius 9 and right corners 22.
    return unevenRect(rect, 9, 22, 22, 9);
}

void OrselEKey::paint(QPainter &p, QPointF topLeft)
{
    const QColor red = OrselExpertBanner::expertRed();
    // The shadow: the cap itself, blurred, under it.
    const double shadowSigma = 10.9 / 2.0;
    // The key is fixed, which works because the cap is always `side` square with the same colour
    // and sigma.
    const QImage shadow = blurredShape(QStringLiteral("ekey-shadow"), QSizeF(side, side), shadowSigma, ratioOf(p),
                                       [red](QPainter &q, const QRectF &box) {
                                           q.setPen(Qt::NoPen);
                                           q.setBrush(kimbetpaint::withAlpha(red, 0.63));
                                           q.drawPath(capPath(box));
                                       });
    // Shifted back by the 3-sigma margin so the blurred cap sits directly under the solid one.
    p.drawImage(topLeft - QPointF(3 * shadowSigma, 3 * shadowSigma), shadow);
    const QRectF box(topLeft, QSizeF(side, side));
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawPath(capPath(box));
    const QFont font = KimbetTheme::monoMedium(25.14, 0);
    const QFontMetricsF m(font);
    const QString letter = QStringLiteral("E");
    const double w = m.horizontalAdvance(letter);
    p.setFont(font);
    p.setPen(Qt::white);
    // Baseline = centre − (ascent + descent) / 2 + ascent, which centres the glyph's full height
    // in the cap.
    p.drawText(QPointF(box.center().x() - w / 2.0, box.center().y() - (m.ascent() + m.descent()) / 2.0 + m.ascent()), letter);
}

// ---- OrselExpertEyes ----

void OrselExpertEyes::halo(QPainter &p, const QRectF &box, bool mirrored, double opacity, double sigma)
{
    const QColor color = kimbetpaint::withAlpha(OrselExpertBanner::expertRed(), opacity);
    // The key leaves out the box size; every shown caller passes the design size.
    const QString key = QStringLiteral("halo:%1:%2:%3").arg(opacity).arg(sigma).arg(mirrored);
    const QImage picture = blurredShape(key, box.size(), sigma, ratioOf(p), [color, mirrored](QPainter &q, const QRectF &b) {
        q.save();
        if (mirrored) {
            // Mirrored about the box's own centre.
            q.translate(b.center());
            q.scale(-1, 1);
            q.translate(-b.center());
        }
        q.setPen(Qt::NoPen);
        q.setBrush(color);
        q.drawPath(OrselExpertEyeShape::path(b));
        q.restore();
    });
    // Offset by the 3-sigma margin the image carries.
    p.drawImage(box.topLeft() - QPointF(3 * sigma, 3 * sigma), picture);
}

void OrselExpertEyes::eye(QPainter &p, const QRectF &box, bool mirrored)
{
    // A wide faint halo, then a tighter stronger one, then the solid eye over both.
    halo(p, box, mirrored, 0.22, 31.5);
    halo(p, box, mirrored, 0.55, 11.25);
    p.save();
    if (mirrored) {
        // Passing true composes the flip with the painter's current transform instead of replacing
        // it.
        p.setTransform(QTransform::fromTranslate(box.center().x(), box.center().y()).scale(-1, 1)
                           .translate(-box.center().x(), -box.center().y()),
                       true);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(OrselExpertBanner::expertRed());
    p.drawPath(OrselExpertEyeShape::path(box));
    p.restore();
}

void OrselExpertEyes::paint(QPainter &p, QPointF topLeft)
{
    const QSizeF one(OrselExpertEyeShape::designWidth, OrselExpertEyeShape::designHeight);
    eye(p, QRectF(topLeft, one), false);
    // The second eye sits 99 px to the right, mirrored, so the pair faces each other.
    eye(p, QRectF(topLeft + QPointF(99, 0), one), true);
}

// ---- OrselExpertBanner ----

QColor OrselExpertBanner::ground()
{
    return QColor::fromRgb(22, 26, 32);
}

QColor OrselExpertBanner::expertRed()
{
    return QColor::fromRgb(217, 48, 46);
}

QColor OrselExpertBanner::bone()
{
    return QColor::fromRgb(237, 230, 218);
}

double OrselExpertBanner::wordsWidth(double width)
{
    // Width 1000 gives 620, 500 gives 404, and 250 gives 200.
    return std::clamp(width - 96.0, 200.0, 620.0);
}

QRectF OrselExpertBanner::artBox(double width)
{
    return {width - 592.0, 0, 552, 440};
}

OrselExpertBanner::OrselExpertBanner(std::function<void()> onWatch, std::function<void()> onGuide, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(bannerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_words = new QWidget(this);
    auto *column = new QVBoxLayout(m_words);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Kicker(m_words), 0, Qt::AlignLeft);
    column->addSpacing(21);
    // Built once by an immediately invoked lambda; the tracking for 64 px comes from
    // HubDisplayWord.
    const QFont display = [] {
        QFont f = KimbetTheme::face(QStringLiteral("Unbounded-SemiBold"), 64, KimbetTheme::FontDesign::Default);
        f.setLetterSpacing(QFont::AbsoluteSpacing, HubDisplayWord::defaultTracking(64));
        return f;
    }();
    // Each title line is its own one-line paragraph, 66 px tall, that may shrink to half scale to
    // fit the column width.
    for (const QString &line : QStringLiteral("ORSEL WRITES\nIT WITH YOU").split(u'\n')) {
        auto *title = new HubParagraph(line, display, KimbetTheme::textWhite(), HubParagraph::Mode::oneLine, m_words);
        title->setMinimumScale(0.5);
        title->setBoxHeight(66);
        title->setFixedHeight(66);
        title->setObjectName(QStringLiteral("orsel-banner-title"));
        column->addWidget(title);
    }
    column->addSpacing(18);
    column->addWidget(new HubParagraph(QStringLiteral("It reads your song and writes the part you ask for."),
                                       KimbetTheme::monoMedium(20, 0), KimbetTheme::textSecondary(), HubParagraph::Mode::wraps, m_words));
    column->addSpacing(13);
    auto *paragraph = new HubParagraph(
        QStringLiteral("Ask for a part in words and Orsel writes it into your DAW as MIDI: chords, bass, melody, an arp "
                       "or drums, over your song's own chords and key."),
        KimbetTheme::mono(14), KimbetTheme::textMid(), HubParagraph::Mode::wraps, m_words);
    paragraph->setLineSpacing(4);
    column->addWidget(paragraph);
    column->addSpacing(18);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    m_watch = new HubPrimaryButton(QStringLiteral("WATCH HOW IT WORKS"), m_words);
    m_guide = new HubOutlineButton(QStringLiteral("HOW EXPERT WORKS"), HubOutlineButton::Tone::Neutral, m_words);
    buttons->addWidget(m_watch, 0, Qt::AlignVCenter);
    buttons->addWidget(m_guide, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    // The callbacks are captured by value and checked, so a button without a handler does nothing
    // when clicked.
    connect(m_watch, &QAbstractButton::clicked, this, [onWatch] {
        if (onWatch)
            onWatch();
    });
    connect(m_guide, &QAbstractButton::clicked, this, [onGuide] {
        if (onGuide)
            onGuide();
    });

    // The drawing is one element for assistive technology.
    m_artElement = new QWidget(this);
    m_artElement->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_artElement->setAccessibleName(QStringLiteral("Orsel and Expert mode. Parts: chords, bass, melody, arp, drums. "
                                                   "Four takes, sparse to busy. One Remove."));
    m_artLayer = new ArtLayer(this);
    // Raised so the art and border paint over the words column and the art element.
    m_artLayer->raise();
    // Called once here so the children have geometry before the first resize event.
    place();
}

void OrselExpertBanner::place()
{
    const double w = width();
    // The column may run past the bottom edge on narrow widths; the banner cuts it.
    m_words->setGeometry(47, 47, int(std::round(wordsWidth(w))), std::max(bannerHeight - 47, m_words->heightForWidth(int(wordsWidth(w)))));
    // The art element is hidden whenever the art is not drawn, so it is not announced either.
    m_artElement->setVisible(showsArt(w));
    m_artElement->setGeometry(artBox(w).toRect());
    // The art layer covers the whole banner; its own clip cuts the art at the edge.
    m_artLayer->setGeometry(rect());
}

void OrselExpertBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void OrselExpertBanner::label(QPainter &p, const QString &text, const QColor &color, QPointF topLeft)
{
    const QFont font = KimbetTheme::mono(9, 1.44);
    const double w = kimbetpaint::lineWidth(text, font);
    // Centres the text in a 157.5 px column: the eyes start at 28.5 and end at 186, so "ORSEL"
    // sits under the pair.
    kimbetpaint::drawLine(p, font, color, text, QPointF(topLeft.x() + (157.5 - w) / 2.0, topLeft.y()), 157.5);
}

void OrselExpertBanner::paintArt(QPainter &p, QPointF origin)
{
    auto at = [&](double x, double y) { return origin + QPointF(x, y); };
    // The plain eyes.
    p.setPen(Qt::NoPen);
    p.setBrush(bone());
    // The second eye starts at 28.5 + 49.5 + 58.5 = 136.5; a radius of 24.75, half the width,
    // rounds the ends fully.
    for (double x : {28.5, 28.5 + 49.5 + 58.5})
        p.drawRoundedRect(QRectF(at(x, 134), QSizeF(49.5, 72)), 24.75, 24.75);
    OrselEKey::paint(p, at(234, 148));
    OrselExpertEyes::paint(p, at(326, 145.875));
    label(p, QStringLiteral("ORSEL"), KimbetTheme::textMid(), at(28.5, 236));
    label(p, QStringLiteral("EXPERT"), expertRed(), at(326, 236));
    // A 1 px divider across the full art width, in the same colour as the border.
    p.fillRect(QRectF(at(0, 318), QSizeF(552, 1)), QColor::fromRgb(38, 40, 46));

    const QFont name = KimbetTheme::mono(9, 1.44);
    const QFont value = KimbetTheme::monoMedium(12, 0.24);
    const QList<std::tuple<double, QString, QString>> facts{
        {0, QStringLiteral("PARTS"), QStringLiteral("CHORDS \u00B7 BASS \u00B7 MELODY \u00B7 ARP \u00B7 DRUMS")},
        {290, QStringLiteral("TAKES"), QStringLiteral("FOUR, SPARSE TO BUSY")},
        {460, QStringLiteral("UNDO"), QStringLiteral("ONE REMOVE")},
    };
    for (const auto &[x, title, text] : facts) {
        kimbetpaint::drawLine(p, name, KimbetTheme::textMid(), title, at(x, 340));
        // Each value sits one title line height plus 7 px below its title.
        kimbetpaint::drawLine(p, value, KimbetTheme::textHi(), text, at(x, 340 + kimbetpaint::lineHeight(name) + 7));
    }
}

void OrselExpertBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Glows larger than the art box, such as the 760 px one, are cut at the banner's edge by this
    // clip.
    p.setClipRect(rect());
    p.fillRect(rect(), ground());
    const double w = width();
    if (showsArt(w)) {
        const QPointF origin = artBox(w).topLeft();
        // Glow centres are given relative to the art box's origin and are drawn only when the art
        // is shown.
        HubGlowEllipse(kimbetpaint::withAlpha(expertRed(), 0.16), 760, 420, 80).paint(p, origin + QPointF(280, 240));
        HubGlowEllipse(kimbetpaint::withAlpha(expertRed(), 0.22), 300, 160, 45).paint(p, origin + QPointF(404.75, 170));
        HubGlowEllipse(kimbetpaint::withAlpha(KimbetTheme::accentOrsel(), 0.07), 300, 180, 55).paint(p, origin + QPointF(107.25, 170));
    }
    // The words column paints over this, and the art layer over both.
}
