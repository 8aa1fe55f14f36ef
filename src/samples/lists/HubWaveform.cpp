/*
 * Draws the player dock's waveform as a row of vertical bars and turns left clicks into seek
 * fractions. setBins and setProgress store their inputs and repaint only when the value really
 * changes. paintEvent passes that state to the static paint, which gets the bar geometry from bars
 * and fills the played and unplayed bars as two paths, then draws a 1 px playhead. The static
 * helpers read no widget state, so they can draw into any painter and size. Progress and click
 * positions are both kept in 0…1, and any non-finite value reads as 0.
 */
#include "samples/lists/HubWaveform.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/KimbetTheme.h"

HubWaveform::HubWaveform(QWidget *parent)
    : QWidget(parent)
{
    setToolTip(QStringLiteral("Click the waveform to play from there"));
    setCursor(Qt::PointingHandCursor);
}

void HubWaveform::setBins(const QList<float> &bins)
{
    if (bins == m_bins)
        return;
    m_bins = bins;
    update();
}

void HubWaveform::setProgress(double progress)
{
    const double p = clampedProgress(progress);
    // The comparison happens after clamping, so setProgress(1.5) followed by setProgress(1.0)
    // repaints once.
    if (p == m_progress)
        return;
    m_progress = p;
    update();
}

double HubWaveform::clampedProgress(double progress)
{
    return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
}

double HubWaveform::fractionAt(double x, double width)
{
    // Written as !(width > 0) so that a NaN width is rejected along with zero and negative widths,
    // which avoids dividing by them.
    if (!(width > 0) || !std::isfinite(x))
        return 0;
    return std::clamp(x / width, 0.0, 1.0);
}

QList<HubWaveform::Bar> HubWaveform::bars(const QList<float> &bins, double progress, const QSizeF &size)
{
    QList<Bar> out;
    const double width = size.width();
    const double height = size.height();
    const qsizetype n = bins.size();
    if (!(width > 0) || n == 0)
        return out;
    const double p = clampedProgress(progress);
    float peak = 0;
    for (const float v : bins)
        if (std::isfinite(v))
            peak = std::max(peak, std::fabs(v));
    // Scales the loudest finite bin to full height: a peak of 0.5 gives scale 2, so that bin's bar
    // spans the canvas. A peak at or below 0.004 is left unscaled so near-silence is not stretched
    // to full height.
    const double scale = (peak > 0.004f && 1.0f / peak != 1.0f) ? 1.0 / double(peak) : 1.0;
    // Truncates toward zero: p = 0.5 over 7 bins gives 3, so bars 0–2 draw as played.
    const qsizetype played = qsizetype(p * double(n));
    // Each bar fills 60% of its slot and is at least 1 px wide: 300 px over 100 bins gives 1.8 px.
    const double w = std::max(1.0, 0.6 * width / double(n));
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // The first bar sits at x = 0 and the last lies flush with the right edge. A single bin
        // sits at the left.
        const double x = n < 2 ? 0.0 : (width - w) * double(i) / double(n - 1);
        // Not finite: the lowest bar, as the table's rows draw it.
        const double v = std::isfinite(bins[i]) ? std::clamp(double(bins[i]) * scale, 0.0, 1.0) : 0.0;
        // Bars are at least 2 px tall, so silent bins still show. Each bar is centred vertically.
        const double h = std::max(2.0, height * v);
        out.append({QRectF(x, (height - h) / 2, w, h), i < played});
    }
    return out;
}

void HubWaveform::paint(QPainter &painter, const QSizeF &size, const QList<float> &bins, double progress)
{
    const double width = size.width();
    const double height = size.height();
    if (!(width > 0))
        return;
    const double p = clampedProgress(progress);
    const QColor played = KimbetTheme::brand();
    QColor rest = KimbetTheme::textMid();
    rest.setAlphaF(rest.alphaF() * 0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // With no bins there is a 1 px centre line at a quarter of textMid's alpha, and its played
    // part is drawn in the brand colour.
    if (bins.isEmpty()) {
        QColor line = rest;
        line.setAlphaF(line.alphaF() * 0.5);
        painter.fillRect(QRectF(0, height / 2 - 0.5, width, 1), line);
        if (p > 0)
            painter.fillRect(QRectF(0, height / 2 - 0.5, width * p, 1), played);
    } else {
        QPainterPath playedPath;
        QPainterPath restPath;
        for (const Bar &bar : bars(bins, p, size))
            (bar.played ? playedPath : restPath).addRect(bar.rect);
        if (!restPath.isEmpty())
            painter.fillPath(restPath, rest);
        if (!playedPath.isEmpty())
            painter.fillPath(playedPath, played);
        // Drawn after both paths so the playhead lies on top of the bars.
        if (p > 0)
            painter.fillRect(QRectF(width * p, 0, 1, height), Qt::white);
    }
    painter.restore();
}

void HubWaveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QSizeF(size()), m_bins, m_progress);
}

void HubWaveform::mousePressEvent(QMouseEvent *event)
{
    // Only the left button seeks. Other buttons go to the base handler.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    emit seekRequested(fractionAt(event->position().x(), width()));
}
