#pragma once

#include <optional>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

// The softened scene pictures behind the library's rail, made once per
// product and kept for the process.
namespace HubRailGroundRecipe {

// The dark veil over the picture (drawn at 0.74).
QColor veil();
// The rail's border colour.
QColor edge();

// A small, blurred copy of a picture: an eighth of its size each way (16
// cells when the side is under 128), a 9 x 9 Gaussian (sigma 3) whose
// weights are not renormalised at the edges. None for a null picture.
std::optional<QImage> soften(const QImage &image);

// The softened scene picture of a product (any letter case), or none while
// the product has no scene picture. A miss is never cached, so a picture that
// arrives later is found. Any thread.
std::optional<QImage> softScene(const QString &productID);

// Starts softening the product's scene picture on a worker, so that a
// softScene() soon after finds it made (or waits only for the rest).
void prepareSoftScene(const QString &productID);

} // namespace HubRailGroundRecipe

// The rail's background: the selected product's softened scene laid out as
// if it covered the whole window, showing the part under the rail, under
// the veil. Passes every pointer event through.
class HubRailGround final : public QWidget
{
    Q_OBJECT

public:
    explicit HubRailGround(QWidget *parent = nullptr);

    const std::optional<QString> &productID() const { return m_productID; }
    void setProductID(const std::optional<QString> &id);

    // The signed-in window's content size, set by the shell on the widget
    // that carries its content; the nearest value on the widget or an
    // ancestor wins; 0 x 0 when none is set. The frame of that carrier is the
    // space the ground measures itself in.
    static QSizeF hubWindowSize(const QWidget *widget);
    static void setHubWindowSize(QWidget *widget, const QSizeF &size);
    // A carrier drawn away from the window (the STORE's scaled content)
    // gives where its own top-left lies in the window's frame, in its own
    // points; 0, 0 when not set.
    static void setHubWindowOrigin(QWidget *widget, const QPointF &origin);
    // Makes `content`, drawn apart from the window scaled by `scale` (the
    // STORE's zoom), carry the window as `from` (where it is drawn) sees it,
    // in the content's own points; clears it when `from` has no window.
    static void carryScaled(QWidget *content, const QWidget *from, double scale);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_productID;
};
