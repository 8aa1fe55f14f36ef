/*
 * Sizes and paints a four-colour ring with a bar. The height is 1.6 times the cap height of the
 * given text size, and the width follows from the fixed aspect ratio. The view's size hint rounds
 * both up, and paintEvent() scales the mark to the widget's actual size, centred and kept in
 * proportion, so a widget larger than the hint shows a larger mark.
 */
#include "ui/KimbetGoogleMark.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/KimbetTheme.h"

double KimbetGoogleMark::height(double textSize)
{
    const QFont font = KimbetTheme::appKitFace(QStringLiteral("JetBrainsMono-Regular"), textSize, QFont::Normal);
    return QFontMetricsF(font).capHeight() * 1.6;
}

KimbetGoogleMarkView::KimbetGoogleMarkView(double textSize, QWidget *parent)
    : QWidget(parent)
    , m_textSize(textSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSizeF KimbetGoogleMarkView::markSize() const
{
    const double h = KimbetGoogleMark::height(m_textSize);
    return QSizeF(h * KimbetGoogleMark::aspect, h);
}

QSize KimbetGoogleMarkView::sizeHint() const
{
    const QSizeF s = markSize();
    return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

void KimbetGoogleMarkView::paintEvent(QPaintEvent *)
{
    // A four-colour ring open at the upper right with a bar into its centre,
    // fitted into the 50 : 51 frame.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QSizeF s = markSize();
    const double fit = std::min(width() / s.width(), height() / s.height());
    // The cap keeps the scale finite if the mark's size comes out as zero.
    s *= std::min(fit, 1.0e6);
    const QRectF frame((width() - s.width()) / 2.0, (height() - s.height()) / 2.0, s.width(), s.height());
    const double d = std::min(frame.width(), frame.height());
    // The ring's diameter is the shorter side of the frame, and the stroke is a fifth of it. The
    // ring path is inset by half the stroke so the stroke's outer edge meets the frame: for d = 20
    // the stroke is 4 and the path is 16 wide, starting 2 in.
    const double stroke = d * 0.2;
    const QRectF ring(frame.center().x() - d / 2 + stroke / 2, frame.center().y() - d / 2 + stroke / 2, d - stroke,
                      d - stroke);

    // Angles are in degrees, counter-clockwise from three o'clock as QPainterPath uses them. Flat
    // caps let neighbouring arcs butt together without overlapping.
    auto arc = [&](const QColor &color, double startDeg, double spanDeg) {
        QPainterPath path;
        path.arcMoveTo(ring, startDeg);
        path.arcTo(ring, startDeg, spanDeg);
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    const QColor blue(66, 133, 244), green(52, 168, 83), yellow(251, 188, 5), red(234, 67, 53);
    // The four spans add up to 315 degrees, covering 45 to 360, so the gap from 0 to 45 is the
    // opening at the upper right.
    arc(red, 45, 100);     // top
    arc(yellow, 145, 70);  // left
    arc(green, 215, 105);  // bottom
    arc(blue, 320, 40);    // lower right, up to the bar
    // The bar from the centre to the right edge of the ring.
    const double barHeight = stroke;
    // The bar runs from the centre to the ring's outer edge (ring.right() plus half the stroke)
    // and is one stroke tall, centred on the middle line.
    p.fillRect(QRectF(frame.center().x(), frame.center().y() - barHeight / 2, ring.right() + stroke / 2 - frame.center().x(),
                      barHeight),
               blue);
}
