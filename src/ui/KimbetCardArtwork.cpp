#include "ui/KimbetCardArtwork.h"

#include "ui/KimbetPaint.h"

#include <cmath>

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

bool KimbetCardArtworkPainter::fillsFrame(std::optional<double> aspect)
{
    if (!aspect || !std::isfinite(*aspect) || *aspect <= 0)
        return true;
    return std::abs(*aspect - wideAspect) <= wideAspect * wideTolerance;
}

QImage KimbetCardArtworkPainter::makeBackdrop(const QImage &picture, const QSize &size, double devicePixelRatio)
{
    const QSize pixels(std::max(1, int(std::ceil(size.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(size.height() * devicePixelRatio))));
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    if (picture.isNull())
        return out;
    // The picture scaled to fill, then enlarged, centred on the frame.
    const double fill = std::max(double(pixels.width()) / picture.width(), double(pixels.height()) / picture.height());
    const double scale = fill * backdropScale;
    const QSizeF drawn(picture.width() * scale, picture.height() * scale);
    const QRectF target((pixels.width() - drawn.width()) / 2.0, (pixels.height() - drawn.height()) / 2.0,
                        drawn.width(), drawn.height());
    const QImage scaled = picture.scaled(drawn.toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);

    QGraphicsScene scene;
    auto *item = new QGraphicsPixmapItem(QPixmap::fromImage(scaled));
    item->setPos(target.topLeft());
    auto *blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(backdropBlur * devicePixelRatio);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        scene.render(&p, QRectF(0, 0, pixels.width(), pixels.height()), QRectF(0, 0, pixels.width(), pixels.height()));
        p.fillRect(QRectF(0, 0, pixels.width(), pixels.height()), QColor::fromRgbF(0, 0, 0, float(backdropShade)));
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

void KimbetCardArtworkPainter::paint(QPainter &painter, const QRectF &frame, const QPixmap &picture,
                                     std::optional<double> aspect)
{
    if (picture.isNull() || frame.isEmpty())
        return;
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF source = picture.deviceIndependentSize();
    if (fillsFrame(aspect)) {
        const double scale = std::max(frame.width() / source.width(), frame.height() / source.height());
        const QSizeF drawn = source * scale;
        painter.drawPixmap(QRectF(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                                  drawn.width(), drawn.height()),
                           picture, QRectF(QPointF(0, 0), picture.size()));
        painter.restore();
        return;
    }
    const QSize size = frame.size().toSize();
    if (m_backdrop.isNull() || m_key != picture.cacheKey() || m_size != size) {
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        m_backdrop = QPixmap::fromImage(makeBackdrop(picture.toImage(), size, ratio));
        m_key = picture.cacheKey();
        m_size = size;
        ++m_made;
    }
    painter.drawPixmap(QRectF(frame.topLeft(), QSizeF(size)), m_backdrop, QRectF(QPointF(0, 0), m_backdrop.size()));
    const double scale = std::min(frame.width() / source.width(), frame.height() / source.height());
    const QSizeF drawn = source * scale;
    painter.drawPixmap(QRectF(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                              drawn.width(), drawn.height()),
                       picture, QRectF(QPointF(0, 0), picture.size()));
    painter.restore();
}

KimbetCardArtwork::KimbetCardArtwork(QWidget *parent)
    : QWidget(parent)
{
}

KimbetCardArtwork::KimbetCardArtwork(const QPixmap &image, std::optional<double> imageAspect, QWidget *parent)
    : QWidget(parent)
    , m_image(image)
    , m_aspect(imageAspect)
{
}

void KimbetCardArtwork::setImage(const QPixmap &image, std::optional<double> imageAspect)
{
    m_image = image;
    m_aspect = imageAspect;
    update();
}

void KimbetCardArtwork::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_painter.paint(p, QRectF(rect()), m_image, m_aspect);
}

HubCoverBorder::HubCoverBorder(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HubCoverBorder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    kimbetpaint::strokeInside(p, QRectF(rect()), QColor(46, 49, 56));
}
