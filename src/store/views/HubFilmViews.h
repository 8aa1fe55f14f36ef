#pragma once

#include <functional>

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "store/HubVideo.h"
#include "ui/KimbetControl.h"

class CachedRemoteImage;
class QTimer;

// The play triangle, drawn on a 28-unit square scaled to the rectangle's width.
class HubPlayGlyph final
{
public:
    HubPlayGlyph() = delete;
    static QPainterPath path(const QRectF &rect);
};

// A film's poster tile: the cover, a bottom shade, the "FILM" caption and a
// play square. A click runs its action (the screen opens the overlay).
class HubVideoFacade final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubVideoFacade)

public:
    enum class Size { wide, face };

    HubVideoFacade(const HubVideo &video, Size size, QWidget *parent = nullptr);

    // The border colour of film tiles and frames: (46, 49, 56) at 0.7.
    static QColor edge();

    const HubVideo &video() const { return m_video; }
    Size tileSize() const { return m_size; }
    // Whether the title line shows (only without a poster).
    bool showsTitle() const;
    CachedRemoteImage *cover() const { return m_cover; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Overlay;
    HubVideo m_video;
    Size m_size;
    QPixmap m_asset;
    CachedRemoteImage *m_cover = nullptr;
    QWidget *m_top;
};

// The web frame that plays a film: the service's own player in an iframe on a
// page of our own, in a private (off-the-record) profile of its own that
// plays without a user gesture. The engine starts with the first frame: the
// web engine is a module of its own ("kimbet-hub-film.so"), loaded then. The
// page is loaded once; taking the frame down loads an empty page first, which
// stops sound and picture at once.
//
// Every film fails one way, in the frame itself: when the film's address is
// out of reach, the page does not load or its process ends, when it has not
// answered within 15 seconds, or at once without the module, the page is
// emptied and the frame says on black that the film could not be loaded.
class HubYouTubeFrame final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubYouTubeFrame)

public:
    // `interceptor` (tests), a QWebEngineUrlRequestInterceptor, sees every
    // request of the frame's profile.
    explicit HubYouTubeFrame(const HubVideo &video, QWidget *parent = nullptr, QObject *interceptor = nullptr);
    ~HubYouTubeFrame() override;

    const HubVideo &video() const { return m_video; }
    // The web engine's frame (a child of this one); none without the module.
    QWidget *webFrame() const { return m_web; }
    // Where the module is looked for, in order: $HUB_FILM_MODULE, beside the
    // executable (a build folder), then "../lib" from it (the installed
    // application's folder).
    static QStringList moduleCandidates();
    // Loads the empty page, which stops sound and picture at once (the
    // destructor does it too, then lets the page and its profile go).
    void takeDown();
    bool isTakenDown() const { return m_down; }
    // The frame says that the film could not be loaded.
    bool isUnreachable() const { return m_unreachable; }
    // The words it says it with (also its accessible name then).
    static constexpr const char *unreachableLine = "THE FILM COULD NOT BE LOADED";
    // Tests: how long a film's address has to answer (15 s).
    static void setAnswerBoundForTesting(int ms);

signals:
    // The film cannot be shown (once; not after the frame was taken down).
    void unreachable();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void fail();

private:
    static int &answerBoundMs();

    HubVideo m_video;
    QWidget *m_web = nullptr;
    QTimer *m_bound;
    bool m_down = false;
    bool m_unreachable = false;
};

// The film overlay: a dark backdrop (a click closes), a header with
// "// FILM", the label and "CLOSE  ESC", and the film frame at 16:9 on black.
// Escape closes too. Its user removes it on closeRequested.
class HubPlayerOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPlayerOverlay)

public:
    using FrameBuilder = std::function<QWidget *(const HubVideo &video, QWidget *parent)>;

    // `frame` (tests) builds the film area instead of a web frame.
    HubPlayerOverlay(const HubVideo &video, const QString &label, QWidget *parent = nullptr, FrameBuilder frame = {});

    // The player's size for a space of width W: W - 48, at least 200
    // (raised when it is 200 or less), at most 1076, by 9/16 of it.
    static QSizeF playerSize(double width);

    QWidget *frame() const { return m_frame; }
    QWidget *closeButton() const { return m_close; }
    // The film frame says that the film could not be loaded.
    bool showsUnreachable() const;

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QRectF playerRect() const;
    QRectF headerRect() const;

    HubVideo m_video;
    QString m_label;
    QWidget *m_frame;
    QWidget *m_close;
};
