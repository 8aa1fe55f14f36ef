#include "store/views/CachedRemoteImage.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/KimbetTheme.h"

CachedRemoteImage::CachedRemoteImage(const QList<QUrl> &urls, Content content, Builder placeholder, QWidget *parent,
                                     ProductImageCache *cache)
    : QWidget(parent)
    , m_urls(urls)
    , m_content(content ? std::move(content) : Content(&CachedRemoteImage::fill))
    , m_builder(std::move(placeholder))
    , m_cache(cache ? cache : &ProductImageCache::shared())
    , m_generation(std::make_shared<quint64>(0))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // A picture already in memory is drawn in the first frame.
    if (auto hit = ArtworkResolver::memoryOnly(m_urls, *m_cache)) {
        m_image = hit->image;
        m_pixmap = QPixmap::fromImage(hit->image);
        m_shownURL = hit->url;
    }
    updatePlaceholder();
    start();
}

CachedRemoteImage::CachedRemoteImage(const std::optional<QUrl> &url, Content content, Builder placeholder,
                                     QWidget *parent, ProductImageCache *cache)
    : CachedRemoteImage(url ? QList<QUrl>{*url} : QList<QUrl>{}, std::move(content), std::move(placeholder), parent,
                        cache)
{
}

CachedRemoteImage::~CachedRemoteImage()
{
    ++*m_generation;
}

void CachedRemoteImage::fill(QPainter &painter, const QRectF &rect, const QPixmap &picture, double)
{
    if (picture.isNull() || rect.isEmpty())
        return;
    const QSizeF source = picture.deviceIndependentSize();
    const double s = std::max(rect.width() / source.width(), rect.height() / source.height());
    const QSizeF drawn(source.width() * s, source.height() * s);
    const QRectF target(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.save();
    painter.setClipRect(rect);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, picture, QRectF(QPointF(0, 0), picture.size()));
    painter.restore();
}

void CachedRemoteImage::setUrls(const QList<QUrl> &urls)
{
    if (urls == m_urls)
        return;
    m_urls = urls;
    start();
}

void CachedRemoteImage::start()
{
    const quint64 generation = ++*m_generation;
    std::shared_ptr<quint64> current = m_generation;
    auto cancelled = [current, generation] { return *current != generation; };

    if (m_urls.isEmpty()) {
        m_image.reset();
        m_pixmap = QPixmap();
        m_shownURL = QUrl();
        m_hasFailed = true;
        updatePlaceholder();
        update();
        emit imageChanged();
        emit settled(false);
        return;
    }
    if (!ArtworkResolver::memoryOnly(m_urls, *m_cache)) {
        m_image.reset();
        m_pixmap = QPixmap();
        m_shownURL = QUrl();
    }
    m_hasFailed = false;
    updatePlaceholder();
    update();

    QPointer<CachedRemoteImage> self(this);
    auto show = [self, cancelled](const QImage &image, const QUrl &url) {
        if (self && !cancelled())
            self->setShown(image, url);
    };
    [](QPointer<CachedRemoteImage> self, QList<QUrl> urls, ArtworkResolver::Show show,
       std::function<bool()> cancelled, ProductImageCache *cache) -> QCoro::Task<void> {
        const ArtworkResolver::Phase phase = co_await ArtworkResolver::resolve(urls, show, cancelled, cache);
        if (!self || cancelled())
            co_return;
        if (!phase.shown) {
            self->m_image.reset();
            self->m_pixmap = QPixmap();
            self->m_shownURL = QUrl();
            self->m_hasFailed = true;
            self->updatePlaceholder();
            self->update();
            emit self->imageChanged();
        }
        emit self->settled(phase.shown);
    }(self, m_urls, show, cancelled, m_cache);
}

void CachedRemoteImage::setShown(const QImage &image, const QUrl &url)
{
    if (m_image && m_image->cacheKey() == image.cacheKey()) {
        m_shownURL = url;
        return;
    }
    m_image = image;
    m_pixmap = QPixmap::fromImage(image);
    m_shownURL = url;
    updatePlaceholder();
    update();
    emit imageChanged();
}

void CachedRemoteImage::updatePlaceholder()
{
    const bool wanted = !m_image.has_value();
    if (wanted && !m_placeholder && m_builder) {
        m_placeholder = m_builder(this);
        if (m_placeholder) {
            m_placeholder->setParent(this);
            m_placeholder->setGeometry(rect());
            m_placeholder->show();
        }
    } else if (!wanted && m_placeholder) {
        m_placeholder->deleteLater();
        m_placeholder->hide();
        m_placeholder = nullptr;
    }
}

void CachedRemoteImage::resizeEvent(QResizeEvent *)
{
    if (m_placeholder)
        m_placeholder->setGeometry(rect());
}

void CachedRemoteImage::paintEvent(QPaintEvent *)
{
    if (!m_image)
        return;
    QPainter painter(this);
    m_content(painter, QRectF(rect()), m_pixmap, kimbetPixelAspect(*m_image).value_or(1.0));
}

KimbetArtworkBrandCard::KimbetArtworkBrandCard(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double KimbetArtworkBrandCard::markSide(const QSizeF &size)
{
    return std::max(14.0, 0.22 * std::min(size.width(), size.height()));
}

void KimbetArtworkBrandCard::paintCard(QPainter &p, const QRectF &rect)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect, KimbetTheme::bgInset());
    QLinearGradient light(rect.topLeft(), rect.bottomRight());
    light.setColorAt(0, QColor(255, 255, 255, qRound(255 * 0.035)));
    light.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(rect, light);
    const double side = markSide(rect.size());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    QColor mark = KimbetTheme::textLow();
    mark.setAlphaF(mark.alphaF() * 0.55);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawPath(KimbetMarkShape::path(square));
    p.restore();
}

void KimbetArtworkBrandCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCard(p, QRectF(rect()));
}
