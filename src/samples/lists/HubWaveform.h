#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

// The player dock's waveform: one bar per bin, the played part in the brand
// colour, a white playhead; a click plays from the clicked point.
class HubWaveform final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubWaveform)

public:
    struct Bar
    {
        QRectF rect;
        bool played = false;
    };

    explicit HubWaveform(QWidget *parent = nullptr);

    const QList<float> &bins() const { return m_bins; }
    void setBins(const QList<float> &bins);
    double progress() const { return m_progress; }
    void setProgress(double progress);

    // The bars drawn in a canvas of `size`: bins scaled to the loudest
    // finite one, bins that are not finite as the lowest bar.
    static QList<Bar> bars(const QList<float> &bins, double progress, const QSizeF &size);
    // 0 … 1; a value that is not finite reads as 0.
    static double clampedProgress(double progress);
    // The fraction of a click at `x` in a waveform `width` wide.
    static double fractionAt(double x, double width);
    static void paint(QPainter &painter, const QSizeF &size, const QList<float> &bins, double progress);

signals:
    void seekRequested(double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<float> m_bins;
    double m_progress = 0;
};
