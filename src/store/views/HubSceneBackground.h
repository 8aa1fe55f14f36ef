#pragma once

#include <optional>
#include <utility>

#include <QFuture>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QVariantAnimation;

// The signed-in shell's full-window background: the scene of the product in
// focus under dimming layers and two fades, cross-fading when that product
// changes. Takes no mouse input.
class HubSceneBackground final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSceneBackground)

public:
    explicit HubSceneBackground(const std::optional<QString> &productID = std::nullopt, bool dockVisible = false,
                                QWidget *parent = nullptr);

    std::optional<QString> productID() const { return m_productID; }
    // A different id starts a cross-fade (the old scene fades away above the
    // new one); under reduced motion the old one is gone at once.
    void setProductID(const std::optional<QString> &productID);
    bool dockVisible() const { return m_dockVisible; }
    void setDockVisible(bool visible);

    std::optional<QString> current() const { return m_current; }
    std::optional<QString> previous() const { return m_previous; }
    double previousOpacity() const { return m_previousOpacity; }
    // Whether the first frame's scene and colour layers, made on workers for
    // the present size, are there to be taken (tests).
    bool firstFrameMadeAhead() const
    {
        return m_preparing.isValid() && m_preparing.isFinished() && m_preparingSize == size()
            && m_veilsPreparing.isValid() && m_veilsPreparing.isFinished();
    }
    // Tests and the benchmark: hold the fade at one point.
    void setPreviousOpacityForTesting(double opacity);

    // Draws every layer into a box of `size` from the top-left corner.
    void paintFrame(QPainter &painter, const QSize &size);
    // The colour layers alone (the dimming and the two fades).
    static void paintVeils(QPainter &painter, const QSizeF &size, bool dockVisible, bool sideFade = true);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const QPixmap *ground(const QString &id, const QSize &size);
    void onRevision();
    // Until the first frame the current scene is read (as soon as it is
    // known), and it and the colour layers are made for the widget's size
    // (as soon as that is known) on workers, while the window is built and
    // shown; the first paint takes them, or waits for what is left.
    void prepareGround();

    std::optional<QString> m_productID;
    bool m_dockVisible;
    std::optional<QString> m_current;
    std::optional<QString> m_previous;
    double m_previousOpacity = 0.0;
    double m_previousTarget = 0.0;
    QVariantAnimation *m_fade;
    quint64 m_change = 0;
    // Scaled and cropped scene per id for the last size drawn.
    struct Ground
    {
        QSize size;
        qint64 key = 0;
        QPixmap pixmap;
    };
    QHash<QString, Ground> m_grounds;
    bool m_painted = false;
    QFuture<void> m_reading;
    QString m_readingId;
    // The scene's cache key and the scaled picture, for this id and size.
    QFuture<std::pair<qint64, QImage>> m_preparing;
    QString m_preparingId;
    QSize m_preparingSize;
    QFuture<QImage> m_veilsPreparing;
    QSize m_veilsPreparingSize;
    bool m_veilsPreparingDock = false;
    QPixmap m_veils;
    QSize m_veilsSize;
    bool m_veilsDock = false;
};

// The sign-in screen's background: the base colour and, when shown, the
// blurred "login-backdrop" picture under the same dimming and bottom fade.
// The blur is made once per size, on a worker thread: until it is ready the
// screen shows the base colour under the dimming, and the window's first
// frames never wait for the picture's decoding and blurring. Takes no mouse
// input.
class HubSignInBackground final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSignInBackground)

public:
    explicit HubSignInBackground(bool showsBackdrop = true, QWidget *parent = nullptr);

    bool showsBackdrop() const { return m_showsBackdrop; }
    void setShowsBackdrop(bool shows);

    // The blurred backdrop filling `size` (cached per size), made now on the
    // calling thread when it is not ready.
    QPixmap blurredBackdrop(const QSize &size);
    // The picture for the present size is made and painted (not still being
    // made on the worker).
    bool backdropReady() const { return m_blurSize == size() && m_pendingSize.isEmpty(); }
    int blurRenderCount() const { return m_renders; }
    // The blurred picture covering `size`; any thread.
    static QImage makeBackdrop(const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startBackdrop(const QSize &size);

    bool m_showsBackdrop;
    QSize m_blurSize;
    QPixmap m_blur;
    // The size the worker is making a picture for (empty when none is); one
    // picture at a time, so a window dragged through many sizes queues none.
    QSize m_pendingSize;
    int m_renders = 0;
};
