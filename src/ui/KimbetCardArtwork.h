#pragma once

#include <optional>

#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QWidget>

class QPainter;

// Paints a card's picture into a frame. A picture near 16:9 (or of unknown
// shape) fills the frame; any other shape is shown whole over a darkened,
// blurred and enlarged copy of itself that fills the frame. The backdrop is
// costly, so it is made once per picture and frame size and kept.
class KimbetCardArtworkPainter final
{
public:
    static constexpr double backdropScale = 1.35;
    static constexpr double backdropBlur = 30;
    static constexpr double backdropShade = 0.4;
    static constexpr double wideAspect = 16.0 / 9.0;
    static constexpr double wideTolerance = 0.06;

    // True when the picture simply fills the frame: no ratio, a ratio not
    // above 0, or one within 6 % of 16:9.
    static bool fillsFrame(std::optional<double> aspect);

    void paint(QPainter &painter, const QRectF &frame, const QPixmap &picture, std::optional<double> aspect);

    // The blurred, enlarged and shaded copy filling a frame of `size`.
    static QImage makeBackdrop(const QImage &picture, const QSize &size, double devicePixelRatio = 1.0);

    // How many backdrops this painter has made (tests).
    int backdropsMade() const { return m_made; }

private:
    qint64 m_key = 0;
    QSize m_size;
    QPixmap m_backdrop;
    int m_made = 0;
};

// The card artwork view: the picture with its optional width-to-height
// ratio, painted by KimbetCardArtworkPainter into the whole widget.
class KimbetCardArtwork final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetCardArtwork)

public:
    explicit KimbetCardArtwork(QWidget *parent = nullptr);
    KimbetCardArtwork(const QPixmap &image, std::optional<double> imageAspect, QWidget *parent = nullptr);

    QPixmap image() const { return m_image; }
    std::optional<double> imageAspect() const { return m_aspect; }
    void setImage(const QPixmap &image, std::optional<double> imageAspect);
    const KimbetCardArtworkPainter &painter() const { return m_painter; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_image;
    std::optional<double> m_aspect;
    KimbetCardArtworkPainter m_painter;
};

// The 1-point border laid over a cover's picture or its placeholder; clicks
// pass through it to whatever lies below.
class HubCoverBorder final : public QWidget
{
public:
    explicit HubCoverBorder(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};
