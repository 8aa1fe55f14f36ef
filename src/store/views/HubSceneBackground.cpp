/*
 * Paints the signed-in shell's background and, in a second widget, the sign-in screen's. The
 * shell's background is the current product's scene scaled to cover the widget, with an outgoing
 * scene drawn above it at a fading opacity and one cached image of colour layers over both. Before
 * the first paint, prepareGround starts workers that read the scene, scale it for the present size
 * and draw the colour layers. ground() and paintFrame() take those results when id, size and dock
 * state still match, and otherwise make them on the GUI thread. Scaled scenes are kept per id,
 * checked against the source image's cache key, and a scene revision drops them all.
 */
#include "store/views/HubSceneBackground.h"

#include <QFutureWatcher>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/LargeImage.h"
#include "store/HubSceneArt.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetTheme.h"

namespace {

// The theme's base colour at the given alpha; every colour layer here is this one colour, so the
// layers only pull the picture toward the base.
QColor base(double opacity)
{
    QColor c = KimbetTheme::bgBase();
    c.setAlphaF(opacity);
    return c;
}

// The picture scaled to cover the box, centred and cut to it; any thread.
QImage coverImage(const QImage &image, const QSize &size)
{
    // A null picture or an empty box gives a null image, which cover() passes on as a null pixmap.
    if (image.isNull() || size.isEmpty())
        return {};
    // For example, a 1920 x 1080 picture in a 1000 x 1000 box scales to 1777 x 1000 (integer
    // arithmetic), and the crop starts (1777 - 1000) / 2 = 388 across and 0 down.
    const QSize scaledSize = image.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    const QRect crop((scaledSize.width() - size.width()) / 2, (scaledSize.height() - size.height()) / 2,
                     size.width(), size.height());
    // Shrunk to less than half, the picture is averaged; otherwise it is
    // drawn once, filtered, straight into a box-sized image in huge pages,
    // with no scaled copy in between.
    if (scaledSize.width() * 2 < image.width())
        return image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation).copy(crop);
    const bool alpha = image.hasAlphaChannel();
    // The box-sized result keeps an alpha channel only when the source has one; an opaque RGB32
    // box is fully covered by the drawn picture, so it needs no fill.
    QImage covered = platform::largeImage(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // A null image from largeImage gives a null result, which callers treat as having no picture.
    if (covered.isNull())
        return {};
    if (alpha)
        covered.fill(Qt::transparent);
    QPainter painter(&covered);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawing at minus the crop's corner, at the scaled size, puts the picture's centre on the
    // box's centre, so the cut matches the averaged branch above.
    painter.drawImage(QRect(-crop.topLeft(), scaledSize), image);
    return covered;
}

// The colour layers for a box of `size`; any thread.
QImage veilsImage(const QSize &size, bool dockVisible);

// Runs on the GUI thread, since it makes a pixmap; a null covered image gives a null pixmap.
QPixmap cover(const QImage &image, const QSize &size)
{
    const QImage covered = coverImage(image, size);
    return covered.isNull() ? QPixmap() : QPixmap::fromImage(covered);
}

// The fade starts 38% of the way down. At a height of 1000 it runs from 380 to 1000, and alpha
// goes 0, then 0.72 at about 721, then 0.97 at the bottom.
void bottomFade(QPainter &p, const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    const double top = h * 380.0 / 1000.0;
    const double height = std::max(0.0, h - top);
    if (height <= 0)
        return;
    QLinearGradient g(0, top, 0, top + height);
    g.setColorAt(0, base(0));
    g.setColorAt(0.55, base(0.72));
    g.setColorAt(1, base(0.97));
    p.fillRect(QRectF(0, top, w, height), g);
}

// A wide blur made cheaply: the picture shrunk, box-blurred three times
// (close to a Gaussian) and smoothly enlarged again.
QImage blurred(const QImage &source, double radius)
{
    // The radius is in full-size pixels, so it is divided by the shrink factor and halved. For the
    // sign-in radius of 56 that gives lround(3.5) = 4, a window of up to 9 pixels. A picture
    // narrower than 8 shrinks to 1 pixel wide.
    const int factor = 8;
    QImage small = source.scaled(std::max(1, source.width() / factor), std::max(1, source.height() / factor),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
    const int r = std::max(1, int(std::lround(radius / factor / 2.0)));
    const int w = small.width();
    const int h = small.height();
    QImage tmp(w, h, QImage::Format_ARGB32);
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass blurs rows from small into tmp, then columns from tmp back into small, so
        // small holds the result after every pass.
        for (int horizontal = 1; horizontal >= 0; --horizontal) {
            const QImage &in = horizontal ? small : tmp;
            QImage &out = horizontal ? tmp : small;
            const int lines = horizontal ? h : w;
            const int length = horizontal ? w : h;
            for (int line = 0; line < lines; ++line) {
                for (int i = 0; i < length; ++i) {
                    int sum[4] = {0, 0, 0, 0};
                    int n = 0;
                    // At the edges the window is clipped and n counts only the pixels inside it,
                    // so edge pixels are averaged over fewer neighbours rather than darkened.
                    for (int k = std::max(0, i - r); k <= std::min(length - 1, i + r); ++k) {
                        const QRgb px = horizontal ? in.pixel(k, line) : in.pixel(line, k);
                        sum[0] += qRed(px);
                        sum[1] += qGreen(px);
                        sum[2] += qBlue(px);
                        sum[3] += qAlpha(px);
                        ++n;
                    }
                    // Integer division truncates, so each channel can drop by up to one level per
                    // step.
                    const QRgb value = qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
                    if (horizontal)
                        out.setPixel(i, line, value);
                    else
                        out.setPixel(line, i, value);
                }
            }
        }
    }
    return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// m_current starts as the given id, with nothing fading out. The widget is marked opaque because
// paintFrame fills its whole box with the base colour before anything else.
HubSceneBackground::HubSceneBackground(const std::optional<QString> &productID, bool dockVisible, QWidget *parent)
    : QWidget(parent)
    , m_productID(productID)
    , m_dockVisible(dockVisible)
    , m_current(productID)
    , m_fade(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Every animation step stores the outgoing scene's opacity and repaints.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_previousOpacity = value.toDouble();
        update();
    });
    // A new scene revision invalidates every cached ground.
    connect(&HubSceneRevision::shared(), &HubSceneRevision::valueChanged, this, &HubSceneBackground::onRevision);
    // At construction only the read can start; the size-dependent jobs wait for a resize.
    prepareGround();
}

void HubSceneBackground::prepareGround()
{
    // After the first paint, or with no current id, nothing more is made ahead; ground() then
    // works on the GUI thread.
    if (m_painted || !m_current)
        return;
    const QString id = *m_current;
    if (m_readingId != id) {
        m_readingId = id;
        // The result is dropped: the call is made only so that reading starts early.
        m_reading = QtConcurrent::run([id] { (void)HubSceneArt::sceneImage(id); });
    }
    // A widget not yet laid out has no size of its own to scale for.
    const QSize size = this->size();
    if (!testAttribute(Qt::WA_Resized) || size.isEmpty())
        return;
    // When size or dock state differ from the last job started, a new job replaces the old one,
    // and the old result is never taken.
    if (m_veilsPreparingSize != size || m_veilsPreparingDock != m_dockVisible) {
        m_veilsPreparingSize = size;
        m_veilsPreparingDock = m_dockVisible;
        m_veilsPreparing = QtConcurrent::run([size, dock = m_dockVisible] { return veilsImage(size, dock); });
    }
    if (m_preparingId == id && m_preparingSize == size)
        return;
    m_preparingId = id;
    m_preparingSize = size;
    // The lambda captures the reading future so that it waits for that read. It returns the
    // source's cache key with the covered image, or key 0 with a null image when there is no
    // scene.
    m_preparing = QtConcurrent::run([id, size, reading = m_reading]() mutable {
        reading.waitForFinished(); // the picture is read once, not by two workers at a time
        const std::optional<QImage> image = HubSceneArt::sceneImage(id);
        if (!image)
            return std::pair<qint64, QImage>(0, QImage());
        return std::pair<qint64, QImage>(image->cacheKey(), coverImage(*image, size));
    });
}

void HubSceneBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // While no paint has happened, each new size starts fresh jobs for that size.
    prepareGround();
}

void HubSceneBackground::onRevision()
{
    // Grounds are remade from sceneImage on the next paint.
    m_grounds.clear();
    update();
}

void HubSceneBackground::setProductID(const std::optional<QString> &productID)
{
    // The same id changes nothing, so a running fade is not restarted.
    if (productID == m_productID)
        return;
    const std::optional<QString> old = m_productID;
    m_productID = productID;
    // The old id becomes the outgoing scene at full opacity, drawn above the new one and fading to
    // 0. An outgoing scene that is still fading is replaced.
    m_previous = old;
    m_previousOpacity = 1.0;
    m_previousTarget = 0.0;
    m_current = productID;
    prepareGround();
    m_fade->stop();
    const KimbetKit::Animation animation = KimbetKit::animation(KimbetKit::Duration::transition);
    // A zero duration hides the old scene at once. m_previous stays set until the timer below
    // clears it.
    if (animation.milliseconds <= 0) {
        m_previousOpacity = 0.0;
    } else {
        m_fade->setEasingCurve(animation.curve);
        m_fade->setDuration(animation.milliseconds);
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        m_fade->start();
    }
    // The clean-up of this change runs 0.22 s after it, also under reduced motion.
    QPointer<HubSceneBackground> self(this);
    // It asks for the value the fade is heading to (0 unless a newer change
    // raised it again), not the one on screen this instant.
    QTimer::singleShot(int(KimbetKit::Duration::transition * 1000), this, [self] {
        // m_previousTarget is raised above 0 only by setPreviousOpacityForTesting, so a held test
        // opacity keeps the outgoing scene.
        if (self && self->m_previousTarget <= 0.0) {
            self->m_previous.reset();
            self->update();
        }
    });
    update();
}

void HubSceneBackground::setDockVisible(bool visible)
{
    if (visible == m_dockVisible)
        return;
    // paintFrame sees that m_veilsDock differs and remakes the colour layers.
    m_dockVisible = visible;
    update();
}

void HubSceneBackground::setPreviousOpacityForTesting(double opacity)
{
    m_fade->stop();
    m_previousOpacity = opacity;
    // Setting the target to the opacity keeps a pending clean-up timer from dropping the outgoing
    // scene while it is held above 0.
    m_previousTarget = opacity;
    update();
}

const QPixmap *HubSceneBackground::ground(const QString &id, const QSize &size)
{
    // What the workers made ahead is waited for, not made a second time.
    std::optional<std::pair<qint64, QImage>> prepared;
    // result() blocks until the worker finishes. Otherwise, when only the read matches, the GUI
    // thread waits for it, so that the picture is not read at the same time here.
    if (m_preparing.isValid() && m_preparingId == id && m_preparingSize == size)
        prepared = m_preparing.result();
    else if (m_reading.isValid() && m_readingId == id)
        m_reading.waitForFinished();
    // Once the jobs for this id are taken, both futures are cleared, so later paints neither wait
    // for them nor take a stale result.
    if (m_readingId == id) {
        m_preparing = {};
        m_reading = {};
    }
    const auto image = HubSceneArt::sceneImage(id);
    // With no scene, the cached ground is dropped and nullptr tells paintFrame to draw nothing for
    // this id.
    if (!image) {
        m_grounds.remove(id);
        return nullptr;
    }
    Ground &g = m_grounds[id];
    // The worker's image is used only if the source's cache key is unchanged since the worker read
    // it and the image is not null.
    if (prepared && prepared->first == image->cacheKey() && !prepared->second.isNull()) {
        g.size = size;
        g.key = prepared->first;
        g.pixmap = QPixmap::fromImage(prepared->second);
    }
    // After a resize or a new picture the scene is scaled here on the GUI thread. For example, the
    // cached size 800 x 600 against a box of 1024 x 768 forces a new cover().
    if (g.size != size || g.key != image->cacheKey()) {
        g.size = size;
        g.key = image->cacheKey();
        g.pixmap = cover(*image, size);
    }
    return &g.pixmap;
}

void HubSceneBackground::paintVeils(QPainter &p, const QSizeF &size, bool dockVisible, bool sideFade)
{
    const double w = size.width();
    const double h = size.height();
    // The two dims stack to alpha 1 - 0.66 x 0.58 = about 0.62 of the base colour.
    p.fillRect(QRectF(0, 0, w, h), base(0.34));
    p.fillRect(QRectF(0, 0, w, h), base(0.42));
    bottomFade(p, size);
    if (!sideFade)
        return;
    // The side fade starts at 620/1440 of the width. At a width of 1440 it covers 620 to 1440,
    // reaching 0.72 at about 964. With the dock visible, the bottom 84 points are left out.
    const double left = w * 620.0 / 1440.0;
    const double width = std::max(0.0, w - left);
    const double height = dockVisible ? std::max(0.0, h - 84.0) : std::max(0.0, h);
    if (width <= 0 || height <= 0)
        return;
    QLinearGradient g(left, 0, left + width, 0);
    g.setColorAt(0, base(0));
    g.setColorAt(0.42, base(0.72));
    g.setColorAt(1, base(0.93));
    p.fillRect(QRectF(left, 0, width, height), g);
}

void HubSceneBackground::paintFrame(QPainter &p, const QSize &size)
{
    // Save, clip and restore keep the caller's painter unchanged and confine drawing to the box,
    // since paintFrame may draw into a box other than the widget.
    p.save();
    p.setClipRect(QRect(QPoint(0, 0), size));
    p.fillRect(QRect(QPoint(0, 0), size), KimbetTheme::bgBase());
    bool pictured = false;
    if (m_current)
        if (const QPixmap *scene = ground(*m_current, size)) {
            p.drawPixmap(0, 0, *scene);
            pictured = true;
        }
    // The outgoing scene is drawn over the current one. At opacity 0 it is skipped, and its ground
    // is not even scaled.
    if (m_previous && m_previousOpacity > 0.0)
        if (const QPixmap *scene = ground(*m_previous, size)) {
            p.setOpacity(m_previousOpacity);
            p.drawPixmap(0, 0, *scene);
            p.setOpacity(1.0);
            pictured = true;
        }
    // Without a picture the colour layers would lay the base colour over
    // itself, which shows nothing but their rounding: faint streaks where
    // the two fades cross, seen wherever no widget stands (the update bar's
    // row). The base colour alone.
    if (!pictured) {
        p.restore();
        return;
    }
    // The colour layers do not depend on the scene: made once per size and
    // dock state and laid over it in one step (source-over composes the same).
    if (m_veils.isNull() || m_veilsSize != size || m_veilsDock != m_dockVisible) {
        const bool prepared =
            m_veilsPreparing.isValid() && m_veilsPreparingSize == size && m_veilsPreparingDock == m_dockVisible;
        // The worker's layers are taken only when they match the size and dock state, blocking
        // until they are done; otherwise they are drawn here. The future is cleared so that it is
        // never taken twice.
        m_veils = QPixmap::fromImage(prepared ? m_veilsPreparing.result() : veilsImage(size, m_dockVisible));
        m_veilsPreparing = {};
        m_veilsSize = size;
        m_veilsDock = m_dockVisible;
    }
    p.drawPixmap(0, 0, m_veils);
    p.restore();
}

namespace {

QImage veilsImage(const QSize &size, bool dockVisible)
{
    // The layers go onto a transparent premultiplied image of the box's size, so drawing that
    // image over the scene composes like drawing the layers directly.
    QImage veils = platform::largeImage(size, QImage::Format_ARGB32_Premultiplied);
    veils.fill(Qt::transparent);
    QPainter painter(&veils);
    HubSceneBackground::paintVeils(painter, QSizeF(size), dockVisible);
    return veils;
}

} // namespace

void HubSceneBackground::paintEvent(QPaintEvent *)
{
    // This is set before painting, so resizes after the first frame no longer start jobs in
    // prepareGround.
    m_painted = true;
    QPainter p(this);
    paintFrame(p, size());
}

HubSignInBackground::HubSignInBackground(bool showsBackdrop, QWidget *parent)
    : QWidget(parent)
    , m_showsBackdrop(showsBackdrop)
{
    // The widget is opaque because paintEvent fills its whole rect with the base colour first.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HubSignInBackground::setShowsBackdrop(bool shows)
{
    if (shows == m_showsBackdrop)
        return;
    m_showsBackdrop = shows;
    update();
}

// This is static and touches no member, so it runs on the worker. It scales to cover, blurs with
// radius 56, then cuts the centre to exactly `size`.
QImage HubSignInBackground::makeBackdrop(const QSize &size)
{
    const QImage source(QStringLiteral(":/images/login-backdrop.jpg"));
    if (source.isNull() || size.isEmpty())
        return {};
    const QImage scaled = source.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage soft = blurred(scaled, 56.0);
    const QRect crop((soft.width() - size.width()) / 2, (soft.height() - size.height()) / 2, size.width(),
                     size.height());
    return soft.copy(crop);
}

QPixmap HubSignInBackground::blurredBackdrop(const QSize &size)
{
    // A cached picture for this size is returned as is; otherwise it is made now and blocks the
    // calling thread.
    if (size == m_blurSize)
        return m_blur;
    m_blurSize = size;
    // A picture the worker is still making for this size counts once.
    if (m_pendingSize != size)
        ++m_renders;
    m_blur = QPixmap::fromImage(makeBackdrop(size));
    return m_blur;
}

void HubSignInBackground::startBackdrop(const QSize &size)
{
    // Only one worker runs at a time. A paint at another size meanwhile starts nothing, and the
    // finished handler's update() leads to a paint that starts the next one.
    if (!m_pendingSize.isEmpty() || size.isEmpty())
        return;
    m_pendingSize = size;
    ++m_renders;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, size] {
        watcher->deleteLater();
        m_pendingSize = QSize();
        // A picture made on this thread meanwhile stands.
        if (m_blurSize != size || m_blur.isNull()) {
            m_blurSize = size;
            m_blur = QPixmap::fromImage(watcher->result());
        }
        // At another size by now, the next paint asks for that one.
        update();
    });
    watcher->setFuture(QtConcurrent::run(&HubSignInBackground::makeBackdrop, size));
}

void HubSignInBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgBase());
    if (!m_showsBackdrop)
        return;
    // Until the blur for this size is ready, only the base colour and the dimming show. The side
    // fade is off and no dock space is kept.
    if (m_blurSize == size())
        p.drawPixmap(0, 0, m_blur);
    else
        startBackdrop(size());
    HubSceneBackground::paintVeils(p, QSizeF(size()), false, false);
}
