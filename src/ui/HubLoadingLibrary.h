#pragma once

#include <QColor>
#include <QWidget>

class QSequentialAnimationGroup;
class QVariantAnimation;

// Fills the signed-in window while the first library is drawn: a dark
// ground, the maker's mark breathing softly, "LOADING LIBRARY" and a thin
// progress line. Bare, it shows the ground alone.
class HubLoadingLibrary final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubLoadingLibrary)

public:
    HubLoadingLibrary(double progress, bool bare, QWidget *parent = nullptr);

    static const QColor &ground();
    static constexpr double trackWidth = 168.0;
    // The fill's width for a progress value (0 to 1, clamped).
    static double fillWidth(double progress);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    bool isBare() const { return m_bare; }
    void setBare(bool bare);

    bool isBreathing() const { return m_breathing; }
    // Whether the breathing animation is running right now.
    bool isBreathAnimating() const;
    double markOpacity() const;
    double shownFillWidth() const { return m_fillWidth; }

    // Where the mark's 70.4 x 44 frame, the words and the track sit.
    QRectF markFrame() const;
    QRectF textRect() const;
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startBreathing();
    // Runs the breathing animation only while the mark is on screen.
    void updateBreathAnimation();
    QRect markRepaintRect() const;
    QRect trackRepaintRect() const;
    double stackHeight() const;

    double m_progress;
    bool m_bare;
    bool m_breathing = false;
    double m_markOpacity = 0.6;
    double m_fillWidth;
    QSequentialAnimationGroup *m_breath = nullptr;
    QVariantAnimation *m_fill;
};
