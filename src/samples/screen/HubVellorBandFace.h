#pragma once

#include <functional>

#include <QFont>
#include <QStringList>
#include <QWidget>

#include "samples/screen/HubVellorBand.h"
#include "ui/KimbetControl.h"

class QStackedLayout;

// The band's one action button: 172 x 36, filled (white) or outlined. A
// disabled button is drawn at 40 % and never takes the hover state.
class HubVellorBandButton final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubVellorBandButton)

public:
    static constexpr int width = 172;
    static constexpr int height = 36;

    HubVellorBandButton(const QString &title, bool filled, bool isDisabled, QWidget *parent = nullptr);

    QString title() const { return text(); }
    bool isFilled() const { return m_filled; }
    void setLook(const QString &title, bool filled, bool isDisabled);
    QColor borderColor() const;

    QSize sizeHint() const override { return {width, height}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_filled;
};

// The drawing beside the copy: three tracks and a region dropped onto the
// middle one, 236 x 86.
class HubVellorChannelSketch final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubVellorChannelSketch)

public:
    explicit HubVellorChannelSketch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {236, 86}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static void drawTrack(QPainter &p, double y, bool withRegions);
};

// Lays out the band for one phase in the first of three layouts whose ideal
// width fits: wide with the drawing, wide without it, stacked.
class HubVellorBandFace final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubVellorBandFace)

public:
    enum class Layout { wideSketch, wide, stacked };
    using Action = std::function<void()>;

    HubVellorBandFace(const HubVellorBandPhase &phase, Action onInstall, Action onCancel, Action onGuide,
                      Action onOpenInstaller, QWidget *parent = nullptr);

    const HubVellorBandPhase &phase() const { return m_phase; }
    void setPhase(const HubVellorBandPhase &phase);

    // The layout the width chooses, and the ideal width of a wide layout.
    static Layout layoutFor(double width, const HubVellorBandPhase &phase);
    static double idealWideWidth(bool sketch, const HubVellorBandPhase &phase);
    // The copy beside the button, top to bottom, as drawn for the phase.
    static QStringList copyTexts(const HubVellorBandPhase &phase);
    Layout layout() const { return m_layout; }
    QWidget *shownLayout() const;
    // The button of the shown layout (none while installing).
    HubVellorBandButton *button() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Page;
    void choose();
    void press();

    HubVellorBandPhase m_phase;
    Action m_onInstall;
    Action m_onCancel;
    Action m_onGuide;
    Action m_onOpenInstaller;
    QStackedLayout *m_stack;
    Page *m_pages[3];
    Layout m_layout = Layout::wideSketch;
};
