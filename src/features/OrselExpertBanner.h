#pragma once

#include <functional>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

class HubParagraph;
class HubPrimaryButton;
class HubOutlineButton;

// The outline of one Expert eye, drawn in a 58.5 x 56.25 design box and
// scaled onto any rectangle.
class OrselExpertEyeShape final
{
public:
    OrselExpertEyeShape() = delete;
    static constexpr double designWidth = 58.5;
    static constexpr double designHeight = 56.25;
    static QPainterPath path(const QRectF &rect);
};

// A coloured ellipse with a soft edge: the ellipse in a margin of 3 sigma,
// blurred with sigma. The blurred picture is made once per look and kept.
class HubGlowEllipse final
{
public:
    HubGlowEllipse(const QColor &color, double width, double height, double sigma);

    // Draws the glow centred on `centre`; it never takes the pointer.
    void paint(QPainter &p, QPointF centre) const;
    // The blurred picture at a device pixel ratio (cached per look and ratio).
    QImage image(double devicePixelRatio) const;

    // A picture blurred with a Gaussian of `sigma` device pixels (three box
    // passes each way, on a scaled-down copy for wide blurs).
    static QImage blurred(const QImage &source, double sigma);

private:
    QColor m_color;
    double m_width;
    double m_height;
    double m_sigma;
};

// The "E" key cap: 44 x 44, uneven corners, a red glow under it.
class OrselEKey final
{
public:
    OrselEKey() = delete;
    static constexpr double side = 44.0;
    static QPainterPath capPath(const QRectF &rect);
    static void paint(QPainter &p, QPointF topLeft);
};

// The pair of red Expert eyes, 157.5 x 56.25: the right eye is the left one
// mirrored, each lit by two halos.
class OrselExpertEyes final
{
public:
    OrselExpertEyes() = delete;
    static constexpr double width = 157.5;
    static constexpr double height = 56.25;
    static void paint(QPainter &p, QPointF topLeft);

private:
    static void eye(QPainter &p, const QRectF &box, bool mirrored);
    static void halo(QPainter &p, const QRectF &box, bool mirrored, double opacity, double sigma);
};

// The Expert-mode banner at the top of the assistant's page: the words
// column with its two buttons and, from 1180 points of width, the drawn art
// with its glows. Always 440 tall and as wide as it is offered; nothing is
// drawn past its edge.
class OrselExpertBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrselExpertBanner)

public:
    static constexpr int bannerHeight = 440;
    static constexpr int artFrom = 1180;

    OrselExpertBanner(std::function<void()> onWatch, std::function<void()> onGuide, QWidget *parent = nullptr);

    static QColor ground();
    static QColor expertRed();
    static QColor bone();

    // Where the parts go at a width.
    static double wordsWidth(double width);
    static bool showsArt(double width) { return width >= artFrom; }
    static QRectF artBox(double width);

    QWidget *words() const { return m_words; }
    QWidget *artElement() const { return m_artElement; }
    HubPrimaryButton *watchButton() const { return m_watch; }
    HubOutlineButton *guideButton() const { return m_guide; }

    QSize sizeHint() const override { return {1180, bannerHeight}; }
    QSize minimumSizeHint() const override { return {0, bannerHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class ArtLayer;
    void place();
    static void paintArt(QPainter &p, QPointF origin);
    static void label(QPainter &p, const QString &text, const QColor &color, QPointF topLeft);

    QWidget *m_words;
    QWidget *m_artElement;
    QWidget *m_artLayer = nullptr;
    HubPrimaryButton *m_watch;
    HubOutlineButton *m_guide;
};
