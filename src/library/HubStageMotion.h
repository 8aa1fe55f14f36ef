#pragma once

#include <QGraphicsDropShadowEffect>

class QWidget;

// The stage's lift under the face and the film poster (black at 0.7,
// radius 32, 24 points down) and the opacity the piece is drawn at while it
// comes or goes: one effect, because a widget carries only one.
class HubStageLift final : public QGraphicsDropShadowEffect
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubStageLift)

public:
    explicit HubStageLift(QObject *parent = nullptr);

    bool shadowShown() const { return m_shadow; }
    void setShadowShown(bool shown);
    double opacity() const { return m_opacity; }
    // Under the STORE's zoom the effect's offscreen copy lands in the wrong
    // place of the scaled view: the face is drawn plainly there, without its
    // shadow or fade.
    void setPlain(bool plain);
    void setOpacity(double opacity);

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    void refresh();
    bool m_shadow = false;
    double m_opacity = 1.0;
    bool m_plain = false;
};

// Opacity transitions of the stage's pieces, on the kit's curve; each lands
// at once while the user asks for reduced motion.
namespace HubStageMotion {

// The opacity `widget` is drawn at: its lift's or its opacity effect's, 1
// with neither.
double opacity(const QWidget *widget);
void setOpacity(QWidget *widget, double opacity);
// Brings `widget` in from transparent over `seconds`.
void fadeIn(QWidget *widget, double seconds);
// `widget` takes no more input and fades out over `seconds`; it is deleted
// at the end.
void fadeOut(QWidget *widget, double seconds);
// Whether a fade of `widget` is running.
bool isFading(const QWidget *widget);

} // namespace HubStageMotion
