/*
 * Paints a blurred product scene behind a rail, aligned as if one picture covered the whole
 * window, then a dark veil over it. The window size and the widget's offset in the window travel
 * as dynamic properties on an ancestor, found by walking up the parents; carryScaled copies them,
 * rescaled, onto scaled content. Blurred pictures are kept per lower-cased product id in a
 * process-wide cache guarded by a mutex. prepareSoftScene starts the work on the thread pool ahead
 * of the first paint; softScene returns the cached picture, waits for that worker, or blurs on the
 * calling thread. A miss is never kept.
 */
#include "store/views/HubRailGround.h"

#include <array>
#include <cmath>

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include "store/HubSceneArt.h"

namespace {

// Dynamic property names written by the set functions and carryScaled, and read through
// sizeCarrier.
constexpr const char *windowSizeProperty = "hubWindowSize";
constexpr const char *windowOriginProperty = "hubWindowOrigin";

// Shared by the painting thread and the workers; both hashes are touched only while the lock is
// held.
struct SoftCache
{
    QMutex lock;
    QHash<QString, QImage> pictures;
    // Pictures being softened on a worker, by key.
    QHash<QString, QFuture<std::optional<QImage>>> making;
};

// Null when the scene art has no picture for the key or softening it fails.
std::optional<QImage> softenScene(const QString &key)
{
    const std::optional<QImage> scene = HubSceneArt::sceneImage(key);
    if (!scene)
        return std::nullopt;
    return HubRailGroundRecipe::soften(*scene);
}

SoftCache &softCache()
{
    // A function-local static, made on first use by whichever thread gets there first.
    static SoftCache cache;
    return cache;
}

// The widget carrying the window size, or null.
const QWidget *sizeCarrier(const QWidget *widget)
{
    // The nearest widget, the given one included, that has the size property set.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(windowSizeProperty).isValid())
            return w;
    }
    return nullptr;
}

} // namespace

namespace HubRailGroundRecipe {

QColor veil()
{
    return QColor(0x1E, 0x20, 0x24);
}

QColor edge()
{
    return QColor(0x2E, 0x31, 0x38);
}

std::optional<QImage> soften(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // An eighth of each side, but 16 when the side is under 128: 1920x1080 gives 240x135, and
    // 100x900 gives 16x112.
    const int w = image.width() < 128 ? 16 : image.width() / 8;
    const int h = image.height() < 128 ? 16 : image.height() / 8;

    // Scale down with good filtering into premultiplied ARGB, the format the
    // painter stretches fastest: the rail draws this small picture across
    // the whole window, which in a byte-ordered format took some 20 ms of a
    // first paint. The picture is scaled first and its small copy converted:
    // the same pixels, without converting a full-size copy first.
    QImage drawn(w, h, QImage::Format_ARGB32_Premultiplied);
    if (drawn.isNull())
        return std::nullopt;
    // A new QImage's pixels are undefined; clearing it keeps the source-over draw from blending
    // with them.
    drawn.fill(Qt::transparent);
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, w, h),
                    image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // A 9x9 Gaussian with sigma 3, since exp(-r²/18) = exp(-r²/(2·3²)), normalised to sum 1;
    // before normalising the centre weighs 1 and a (4,4) corner about 0.17.
    std::array<float, 81> kernel {};
    float sum = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const float weight = float(std::exp(-double(dx * dx + dy * dy) / 18.0));
            kernel[size_t((dy + 4) * 9 + dx + 4)] = weight;
            sum += weight;
        }
    for (float &k : kernel)
        k /= sum;

    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return std::nullopt;
    // Neighbours outside the picture are skipped without renormalising, so near the border the
    // weights sum below 1 and pixels fade toward transparent.
    for (int y = 0; y < h; ++y) {
        uchar *out = result.scanLine(y);
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int dy = -4; dy <= 4; ++dy) {
                const int sy = y + dy;
                if (sy < 0 || sy >= h)
                    continue;
                const uchar *row = drawn.constScanLine(sy);
                for (int dx = -4; dx <= 4; ++dx) {
                    const int sx = x + dx;
                    if (sx < 0 || sx >= w)
                        continue;
                    const float k = kernel[size_t((dy + 4) * 9 + dx + 4)];
                    // Four bytes per premultiplied pixel; all four channels are blurred alike, in
                    // the byte order the format stores them.
                    const uchar *cell = row + 4 * sx;
                    for (int c = 0; c < 4; ++c)
                        acc[c] += k * float(cell[c]);
                }
            }
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = uchar(std::min(std::round(acc[c]), 255.0f));
        }
    }
    return result;
}

std::optional<QImage> softScene(const QString &productID)
{
    // Lower-casing lets ids that differ only in case share one picture and one job.
    const QString key = productID.toLower();
    SoftCache &cache = softCache();
    QFuture<std::optional<QImage>> making;
    {
        QMutexLocker locker(&cache.lock);
        const auto found = cache.pictures.constFind(key);
        if (found != cache.pictures.constEnd())
            return *found;
        // value() on a missing key gives a default future, which isValid turns down below.
        making = cache.making.value(key);
    }
    // A picture a worker is softening is waited for (or softened here when
    // the worker has not started it yet), not made twice.
    std::optional<QImage> soft = making.isValid() ? making.result() : std::nullopt;
    if (!soft) // a miss is never kept: the picture may have come since
        soft = softenScene(key);
    // The job is dropped from the queue either way; a success is stored here too, replacing the
    // worker's copy of the same key.
    QMutexLocker locker(&cache.lock);
    cache.making.remove(key);
    if (!soft)
        return std::nullopt;
    cache.pictures.insert(key, *soft);
    return soft;
}

void prepareSoftScene(const QString &productID)
{
    const QString key = productID.toLower();
    SoftCache &cache = softCache();
    QMutexLocker locker(&cache.lock);
    if (cache.pictures.contains(key))
        return;
    // A finished job whose picture is not cached has failed, so it does not block a new try; a
    // running one does.
    if (const auto it = cache.making.constFind(key); it != cache.making.constEnd() && !it->isFinished())
        return;
    // The worker stores a success under the lock itself, so a later paint finds it without
    // waiting; its future stays queued until softScene removes it.
    cache.making.insert(key, QtConcurrent::run([key] {
        const std::optional<QImage> soft = softenScene(key);
        SoftCache &done = softCache();
        QMutexLocker doneLocker(&done.lock);
        if (soft)
            done.pictures.insert(key, *soft);
        return soft;
    }));
}

} // namespace HubRailGroundRecipe

HubRailGround::HubRailGround(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HubRailGround::setProductID(const std::optional<QString> &id)
{
    // The same id again starts no work and no repaint.
    if (id == m_productID)
        return;
    m_productID = id;
    // Softened on a worker while the window is still being built and laid
    // out; the first paint takes the picture, or waits for what is left.
    if (m_productID)
        HubRailGroundRecipe::prepareSoftScene(*m_productID);
    // If the worker has not finished, the paint waits for it or softens the picture itself.
    update();
}

QSizeF HubRailGround::hubWindowSize(const QWidget *widget)
{
    const QWidget *carrier = sizeCarrier(widget);
    // A zero size when no ancestor carries the property, which makes paintEvent draw only the
    // veil.
    return carrier ? carrier->property(windowSizeProperty).toSizeF() : QSizeF(0, 0);
}

void HubRailGround::setHubWindowSize(QWidget *widget, const QSizeF &size)
{
    widget->setProperty(windowSizeProperty, size);
}

void HubRailGround::setHubWindowOrigin(QWidget *widget, const QPointF &origin)
{
    widget->setProperty(windowOriginProperty, origin);
}

void HubRailGround::carryScaled(QWidget *content, const QWidget *from, double scale)
{
    const QWidget *carrier = sizeCarrier(from);
    // Without a carrier, or with a scale of 0 or less, both properties are cleared so the content
    // falls back to its own ancestors.
    if (!carrier || scale <= 0) {
        content->setProperty(windowSizeProperty, QVariant());
        content->setProperty(windowOriginProperty, QVariant());
        return;
    }
    const QPointF origin = QPointF(from->mapTo(carrier, QPoint(0, 0))) + carrier->property(windowOriginProperty).toPointF();
    const QSizeF size = carrier->property(windowSizeProperty).toSizeF();
    // Both values are put in the content's own units: at scale 2, a 1600x1000 window and a source
    // 100 points from the window's left give 800x500 and an origin x of 50.
    content->setProperty(windowSizeProperty, QSizeF(size.width() / scale, size.height() / scale));
    content->setProperty(windowOriginProperty, origin / scale);
}

void HubRailGround::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QSizeF window = hubWindowSize(this);
    if (m_productID && window.width() > 0 && window.height() > 0) {
        if (const auto soft = HubRailGroundRecipe::softScene(*m_productID)) {
            const double W = soft->width();
            const double H = soft->height();
            const QWidget *carrier = sizeCarrier(this);
            // This widget's offset in window coordinates: its position in the carrier plus the
            // carrier's own origin; when it is the carrier, only that origin counts.
            QPointF origin = carrier && carrier != this ? QPointF(mapTo(carrier, QPoint(0, 0))) : QPointF(0, 0);
            if (carrier)
                origin += carrier->property(windowOriginProperty).toPointF();
            // The larger ratio makes the picture cover the window both ways, the excess centred:
            // 240x135 in 1600x1000 gives s ≈ 7.41, about 1778x1000, shifted left about 89 points
            // plus this widget's window x.
            const double s = std::max(window.width() / W, window.height() / H);
            const QRectF target(((s * W - window.width()) * -0.5 - origin.x()),
                                ((s * H - window.height()) * -0.5 - origin.y()), s * W, s * H);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *soft);
        }
    }
    QColor veil = HubRailGroundRecipe::veil();
    // The veil covers the scene at 0.74, and stands alone when there is no product, window size or
    // picture.
    veil.setAlphaF(0.74);
    p.fillRect(rect(), veil);
}
