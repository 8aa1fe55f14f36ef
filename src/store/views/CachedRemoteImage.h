#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "store/ProductImageCache.h"

// A remote product picture: shows the best cached candidate at once, fetches
// better-ranked ones through the artwork cache and upgrades when they arrive.
// While nothing is shown the placeholder widget fills it; when every
// candidate failed (or the list is empty) the failure widget does (the
// placeholder builder serves as both).
class CachedRemoteImage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CachedRemoteImage)

public:
    // Paints the loaded picture into the widget's rectangle.
    using Content = std::function<void(QPainter &painter, const QRectF &rect, const QPixmap &picture, double aspect)>;
    using Builder = std::function<QWidget *(QWidget *parent)>;

    CachedRemoteImage(const QList<QUrl> &urls, Content content, Builder placeholder, QWidget *parent = nullptr,
                      ProductImageCache *cache = nullptr);
    // One optional address (absent gives an empty list).
    CachedRemoteImage(const std::optional<QUrl> &url, Content content, Builder placeholder,
                      QWidget *parent = nullptr, ProductImageCache *cache = nullptr);
    ~CachedRemoteImage() override;

    // Fills the rectangle with the picture, its aspect kept, centred and cut.
    static void fill(QPainter &painter, const QRectF &rect, const QPixmap &picture, double aspect);

    QList<QUrl> urls() const { return m_urls; }
    // A new list restarts the work (a picture of the old list goes away
    // unless the new list finds one in memory).
    void setUrls(const QList<QUrl> &urls);

    bool hasImage() const { return m_image.has_value(); }
    bool hasFailed() const { return m_hasFailed; }
    QImage image() const { return m_image.value_or(QImage()); }
    QUrl shownURL() const { return m_shownURL; }
    // The widget showing now instead of a picture, or null.
    QWidget *placeholderWidget() const { return m_placeholder; }
    bool isShowingFailure() const { return !m_image && (m_hasFailed || m_urls.isEmpty()); }

signals:
    // After every change of what is shown.
    void imageChanged();
    // When the current list's work ended (shown or failed).
    void settled(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    void setShown(const QImage &image, const QUrl &url);
    void updatePlaceholder();

    QList<QUrl> m_urls;
    Content m_content;
    Builder m_builder;
    ProductImageCache *m_cache;
    std::optional<QImage> m_image;
    QPixmap m_pixmap;
    QUrl m_shownURL;
    bool m_hasFailed = false;
    QPointer<QWidget> m_placeholder;
    std::shared_ptr<quint64> m_generation;
};

// The neutral card product views show while a picture loads or when it
// cannot: the inset colour, a faint light from the top-left, the maker's mark.
class KimbetArtworkBrandCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetArtworkBrandCard)

public:
    explicit KimbetArtworkBrandCard(QWidget *parent = nullptr);

    // The mark's square side for a card of this size.
    static double markSide(const QSizeF &size);
    static void paintCard(QPainter &painter, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
};
