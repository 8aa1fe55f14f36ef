/*
 * Builds the film views: a poster tile that paints a cover, a caption and a play square; a web
 * frame that loads the film module on demand and plays the film in it; and a full-window overlay
 * that frames that player at 16:9 under a header. The tile paints a bundled asset itself, or puts
 * a remote-image child beneath a mouse-transparent overlay child, which it raises on every resize
 * so the caption stays on top. The frame resolves the module's factory once per process and arms a
 * single-shot timer. It ends in one unreachable state, reached from the timer, from the module's
 * unreachable signal or from a missing module. The overlay builds such a frame, or one from a test
 * builder, and lays out the header and player from its own width.
 */
#include "store/views/HubFilmViews.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPainter>
#include <QTimer>

#include "core/HubLog.h"
#include "store/views/CachedRemoteImage.h"
#include "store/views/HubFilmGL.h"
#include "ui/HubButtons.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// A fixed dark colour at the given alpha, used for the tile's bottom gradient and for the
// overlay's backdrop.
QColor shade(double opacity)
{
    QColor c(13, 14, 16);
    c.setAlphaF(opacity);
    return c;
}

// Every text in this file goes through here: the Latin-1 name is passed on with the monospaced
// design and the given tracking.
QFont face(const char *name, double size, double tracking)
{
    return KimbetTheme::trackedFace(QString::fromLatin1(name), size, KimbetTheme::FontDesign::Monospaced, tracking);
}

} // namespace

QPainterPath HubPlayGlyph::path(const QRectF &rect)
{
    // Only the width is read: for a 20-point rectangle s is about 0.714, so the tip lands at x +
    // 16.17 and the vertical middle at y + 10.
    const double s = rect.width() / 28.0;
    QPainterPath path;
    path.moveTo(rect.x() + 9.33333 * s, rect.y() + 6.06667 * s);
    path.lineTo(rect.x() + 9.33333 * s, rect.y() + 21.9333 * s);
    path.lineTo(rect.x() + 22.6333 * s, rect.y() + 14 * s);
    path.closeSubpath();
    return path;
}

// The caption, shade and play square, painted above the cover child.
class HubVideoFacade::Overlay final : public QWidget
{
public:
    explicit Overlay(HubVideoFacade *facade)
        : QWidget(facade)
        , m_facade(facade)
    {
        // Transparent to the mouse so presses and hover reach the tile beneath, which is the
        // control that reacts.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The wide tile uses the larger shade, inset and play square; the other size uses the
        // smaller set.
        const bool wide = m_facade->m_size == Size::wide;
        const QRectF box(rect());
        const double shadeHeight = wide ? 176 : 82;
        // The band runs from clear at its top to 0.78 at the bottom edge, so the caption sits on
        // the darkest part; on a 300-high wide tile it spans y 124 to 300.
        QLinearGradient g(0, box.height() - shadeHeight, 0, box.height());
        g.setColorAt(0, shade(0));
        g.setColorAt(1, shade(0.78));
        p.fillRect(QRectF(0, box.height() - shadeHeight, box.width(), shadeHeight), g);

        const double inset = wide ? 19 : 15;
        const QFont film = face("JetBrainsMono-Medium", 9, 1.8);
        const QFont duration = face("JetBrainsMono-Regular", 10, 0.8);
        // The caption row is as tall as its taller font; the duration counts only when the video
        // has one, so without it the row is exactly the FILM line's height.
        const double captionH = std::max(kimbetpaint::lineHeight(film),
                                         m_facade->m_video.duration ? kimbetpaint::lineHeight(duration) : 0.0);
        const double captionTop = box.height() - inset - captionH;
        kimbetpaint::drawLine(p, film, KimbetTheme::brand(), QStringLiteral("FILM"),
                              QPointF(inset, captionTop + (captionH - kimbetpaint::lineHeight(film)) / 2));
        // The duration follows the FILM word after a 10-point gap, measured from FILM's drawn
        // width in its own font; both lines are centred in the shared row.
        if (m_facade->m_video.duration)
            kimbetpaint::drawLine(p, duration, KimbetTheme::textHi(), *m_facade->m_video.duration,
                                  QPointF(inset + kimbetpaint::lineWidth(QStringLiteral("FILM"), film) + 10,
                                          captionTop + (captionH - kimbetpaint::lineHeight(duration)) / 2));
        // showsTitle already checked that the title exists, so dereferencing it holds; the line
        // sits 12 points above the caption and is limited to the inner width.
        if (m_facade->showsTitle()) {
            const QFont title = face("JetBrainsMono-Regular", 12, 0.24);
            const double titleTop = captionTop - 12 - kimbetpaint::lineHeight(title);
            kimbetpaint::drawLine(p, title, KimbetTheme::textMid(), *m_facade->m_video.title, QPointF(inset, titleTop),
                                  box.width() - 2 * inset);
        }

        const double side = wide ? 64 : 44;
        const double glyph = wide ? 28 : 20;
        const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        // The shadow: black at 0.45, 8 points down, softened in a few rings.
        for (int i = 6; i >= 1; --i) {
            QColor c(0, 0, 0);
            // Each of the six rings adds 0.075 alpha, so inside the smallest ring, where all six
            // overlap, the composited shadow reaches about 0.37, fading outward as fewer rings
            // overlap.
            c.setAlphaF(0.45 / 6.0);
            p.fillRect(square.translated(0, 8).adjusted(-i, -i, i, i), c);
        }
        // Hover colours the square in the brand colour, otherwise white; the glyph is then cut out
        // of it in the inset colour.
        p.fillRect(square, m_facade->isHovering() ? KimbetTheme::brand() : KimbetTheme::textWhite());
        p.setPen(Qt::NoPen);
        p.setBrush(KimbetTheme::bgInset());
        p.drawPath(HubPlayGlyph::path(QRectF(square.center().x() - glyph / 2, square.center().y() - glyph / 2, glyph, glyph)));
        // The border goes last so it lies above both the shade and the cover child.
        kimbetpaint::strokeInside(p, box, HubVideoFacade::edge());
    }

private:
    HubVideoFacade *m_facade;
};

// The poster kind picks the cover: an asset becomes a pixmap painted by paintEvent, a remote
// poster gets an image child with no content painter or placeholder builder, and none leaves the
// inset fill with the title line.
HubVideoFacade::HubVideoFacade(const HubVideo &video, Size size, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_video(video)
    , m_size(size)
{
    setAccessibleName(QStringLiteral("Play the film"));
    setCursor(Qt::PointingHandCursor);
    if (video.poster.kind == HubVideo::Poster::Kind::asset)
        m_asset = QPixmap(video.poster.asset);
    else if (video.poster.kind == HubVideo::Poster::Kind::remote) {
        m_cover = new CachedRemoteImage(video.poster.remote, {}, {}, this);
        // The cover child ignores the mouse so presses land on this control.
        m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Made after the cover, so it starts above it; resizeEvent raises it again.
    m_top = new Overlay(this);
    // A toggle repaints the overlay, whose paint reads the control's state.
    connect(this, &KimbetControl::toggled, m_top, qOverload<>(&QWidget::update));
}

QColor HubVideoFacade::edge()
{
    QColor c(46, 49, 56);
    c.setAlphaF(0.7);
    return c;
}

bool HubVideoFacade::showsTitle() const
{
    return m_video.poster.kind == HubVideo::Poster::Kind::none && m_video.title.has_value();
}

void HubVideoFacade::resizeEvent(QResizeEvent *)
{
    // Both children track the full rectangle; raising the overlay each time keeps it above the
    // cover however the children were restacked.
    if (m_cover)
        m_cover->setGeometry(rect());
    m_top->setGeometry(rect());
    m_top->raise();
}

void HubVideoFacade::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    // The inset colour shows when there is no asset, and behind a remote cover child.
    p.fillRect(rect(), KimbetTheme::bgInset());
    if (!m_asset.isNull())
        CachedRemoteImage::fill(p, QRectF(rect()), m_asset, 1.0);
}

namespace {

using MakeWebFilm = QWidget *(*)(const QString &html, const QUrl &base, const QString &reachableTitle,
                                 const QString &unreachableTitle, QObject *interceptor, QWidget *parent);

// The module's entry point, loaded by the first frame that finds it.
MakeWebFilm webFilmMaker()
{
    // Kept in a function-local static after the first success; a failure is not kept, so each
    // later frame searches and warns again.
    static MakeWebFilm maker = nullptr;
    if (maker)
        return maker;
    QStringList tried;
    // Candidates are tried in moduleCandidates order; the first existing path that exports the
    // factory symbol wins, and absent paths are skipped silently.
    for (const QString &path : HubYouTubeFrame::moduleCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Kept loaded for the rest of the run: the engine's threads outlive
        // any one frame.
        auto *library = new QLibrary(path);
        maker = reinterpret_cast<MakeWebFilm>(library->resolve("kimbetHubMakeFilmFrame"));
        if (maker)
            return maker;
        // A library that fails to load or lacks the symbol leaves its error for the warning and is
        // freed before the next candidate.
        tried << library->errorString();
        delete library;
    }
    // When no candidate exists at all, the message names the module file instead of listing
    // errors.
    qWarning("The film module cannot be loaded: %s",
             qPrintable(tried.isEmpty() ? QStringLiteral("kimbet-hub-film.so not found") : tried.join(u"; ")));
    return nullptr;
}

} // namespace

QStringList HubYouTubeFrame::moduleCandidates()
{
    QStringList paths;
    // An unset or empty variable adds nothing, so the list always ends with the two fixed paths;
    // cleanPath folds the '..' against the executable's folder.
    const QString named = qEnvironmentVariable("HUB_FILM_MODULE");
    if (!named.isEmpty())
        paths << named;
    const QString folder = QCoreApplication::applicationDirPath();
    paths << folder + QStringLiteral("/kimbet-hub-film.so")
          << QDir::cleanPath(folder + QStringLiteral("/../lib/kimbet-hub-film.so"));
    return paths;
}

int &HubYouTubeFrame::answerBoundMs()
{
    // A function-local static, so the test setter changes the bound for every frame made
    // afterwards; a frame reads it only in its constructor.
    static int bound = 15000;
    return bound;
}

void HubYouTubeFrame::setAnswerBoundForTesting(int ms)
{
    answerBoundMs() = ms;
}

HubYouTubeFrame::HubYouTubeFrame(const HubVideo &video, QWidget *parent, QObject *interceptor)
    : QWidget(parent)
    , m_video(video)
    , m_bound(new QTimer(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Film"));
    HubFileLog::append(QStringLiteral("[Video] frame opened id=") + video.youtubeID);
    // The film's address answers, or the film counts as out of reach.
    m_bound->setSingleShot(true);
    // The interval is read now; the timer starts only once the web frame exists, at the end of the
    // constructor.
    m_bound->setInterval(answerBoundMs());
    connect(m_bound, &QTimer::timeout, this, &HubYouTubeFrame::fail);
    const MakeWebFilm make = webFilmMaker();
    if (!make) {
        // Said once the caller has had the chance to listen.
        QTimer::singleShot(0, this, &HubYouTubeFrame::fail);
        return;
    }
    // The shared GL context has to exist before the module makes its first profile or view.
    HubFilmGL::ensure();
    m_web = make(video.pageHTML(), HubVideo::pageBaseURL(), QString::fromLatin1(HubVideo::reachableTitle),
                 QString::fromLatin1(HubVideo::unreachableTitle), interceptor, this);
    // Connected by signal name, as the module's widget type is not visible here; reachable only
    // stops the timer and leaves the frame as it is.
    connect(m_web, SIGNAL(reachable()), m_bound, SLOT(stop()));
    connect(m_web, SIGNAL(unreachable()), this, SLOT(fail()));
    // The web child is sized now in case this widget already has a size; later sizes come from
    // resizeEvent.
    m_web->setGeometry(rect());
    m_bound->start();
}

HubYouTubeFrame::~HubYouTubeFrame()
{
    // takeDown loads the empty page first; the web child is then deleted here, before QWidget's
    // own child cleanup would.
    takeDown();
    delete m_web;
}

void HubYouTubeFrame::fail()
{
    // These guards make the signal fire at most once and never after takeDown, whichever of the
    // timer, the module's signal or the missing-module call comes first.
    if (m_down || m_unreachable)
        return;
    m_unreachable = true;
    m_bound->stop();
    HubFileLog::append(QStringLiteral("[Video] film unreachable id=") + m_video.youtubeID);
    // The page is emptied (nothing plays behind the words) and hidden.
    if (m_web) {
        // Invoked by name for the same reason as the connections; hiding the web child lets this
        // widget's black painting and its words show.
        QMetaObject::invokeMethod(m_web, "takeDown");
        m_web->hide();
    }
    setAccessibleName(QString::fromLatin1(unreachableLine));
    update();
    emit unreachable();
}

void HubYouTubeFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The constructor declared this widget opaque, so every pixel is filled, here in black, even
    // while the web child covers it.
    p.fillRect(rect(), Qt::black);
    if (!m_unreachable)
        return;
    const QFont head = face("JetBrainsMono-Medium", 11, 1.6);
    const QFont detail = face("JetBrainsMono-Regular", 10, 1.2);
    const QString first = QString::fromLatin1(unreachableLine);
    const QString second = QStringLiteral("CHECK THE CONNECTION AND PLAY IT AGAIN");
    const QRectF box(rect());
    const double gap = 10;
    const double total = kimbetpaint::lineHeight(head) + gap + kimbetpaint::lineHeight(detail);
    // The two lines and their 10-point gap are centred as one block.
    const double top = box.center().y() - total / 2;
    // Each line gets the width less 24 points a side; a wider line is drawn from the room's left
    // edge at the room's width, and a very narrow frame gives a room of 0.
    const double room = std::max(0.0, box.width() - 48);
    kimbetpaint::drawLine(p, head, KimbetTheme::textHi(), first,
                          QPointF(box.center().x() - std::min(kimbetpaint::lineWidth(first, head), room) / 2, top), room);
    kimbetpaint::drawLine(p, detail, KimbetTheme::textMid(), second,
                          QPointF(box.center().x() - std::min(kimbetpaint::lineWidth(second, detail), room) / 2,
                                  top + kimbetpaint::lineHeight(head) + gap),
                          room);
}

void HubYouTubeFrame::takeDown()
{
    // Repeat calls do nothing; the timer is also stopped so a later timeout has no effect, and
    // fail checks the taken-down flag as well.
    if (m_down)
        return;
    m_down = true;
    m_bound->stop();
    if (m_web)
        QMetaObject::invokeMethod(m_web, "takeDown");
}

void HubYouTubeFrame::resizeEvent(QResizeEvent *)
{
    if (m_web)
        m_web->setGeometry(rect());
}

HubPlayerOverlay::HubPlayerOverlay(const HubVideo &video, const QString &label, QWidget *parent, FrameBuilder frame)
    : QWidget(parent)
    , m_video(video)
    , m_label(label)
{
    // Strong focus lets Escape reach keyPressEvent; showEvent takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    auto *close = new HubOutlineButton(QStringLiteral("CLOSE  ESC"), HubOutlineButton::Tone::Neutral, this);
    // The button never takes focus, so keys stay with the overlay.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QAbstractButton::clicked, this, &HubPlayerOverlay::closeRequested);
    m_close = close;
    // A test builder replaces the web frame; setParent makes whatever it returned a child here,
    // whatever parent it used.
    m_frame = frame ? frame(video, this) : new HubYouTubeFrame(video, this);
    m_frame->setParent(this);
}

bool HubPlayerOverlay::showsUnreachable() const
{
    // A test-built frame is not a HubYouTubeFrame, so it never reports unreachable.
    const auto *web = qobject_cast<const HubYouTubeFrame *>(m_frame);
    return web && web->isUnreachable();
}

QSizeF HubPlayerOverlay::playerSize(double width)
{
    // Width 1200 gives 1152, capped to 1076 by 605.25; width 240 gives 192, raised to 200 by
    // 112.5.
    double w = width - 48;
    if (w <= 200)
        w = 200;
    w = std::min(w, 1076.0);
    return QSizeF(w, w * 9.0 / 16.0);
}

QRectF HubPlayerOverlay::headerRect() const
{
    const QSizeF player = playerSize(width());
    const double headerH = m_close->sizeHint().height();
    // Header and player form one column centred both ways; a 1200x800 overlay with a 30-high
    // button gives a total of 647.25, header left 62 and top 76.375.
    const double total = headerH + 12 + player.height();
    return QRectF((width() - player.width()) / 2, (height() - total) / 2, player.width(), headerH);
}

QRectF HubPlayerOverlay::playerRect() const
{
    const QRectF header = headerRect();
    const QSizeF player = playerSize(width());
    return QRectF(header.left(), header.bottom() + 12, player.width(), player.height());
}

void HubPlayerOverlay::resizeEvent(QResizeEvent *)
{
    const QRectF header = headerRect();
    const QSize button = m_close->sizeHint();
    m_close->setGeometry(int(header.right() - button.width()), int(header.top()), button.width(), button.height());
    // One point inside the player rectangle, so the border painted by paintEvent stays visible
    // around the frame.
    m_frame->setGeometry(playerRect().adjusted(1, 1, -1, -1).toRect());
}

void HubPlayerOverlay::showEvent(QShowEvent *)
{
    setFocus(Qt::OtherFocusReason);
}

void HubPlayerOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), shade(0.9));
    const QRectF header = headerRect();
    const QFont tag = face("JetBrainsMono-Medium", 10, 2);
    const QFont label = face("JetBrainsMono-Regular", 10, 2);
    const double tagTop = header.top() + (header.height() - kimbetpaint::lineHeight(tag)) / 2;
    kimbetpaint::drawLine(p, tag, KimbetTheme::brand(), QStringLiteral("// FILM"), QPointF(header.left(), tagTop));
    const double labelLeft = header.left() + kimbetpaint::lineWidth(QStringLiteral("// FILM"), tag) + 26;
    // The label may run to 12 points before the close button, which resizeEvent placed; a negative
    // room is clamped to 0.
    const double room = m_close->x() - 12 - labelLeft;
    kimbetpaint::drawLine(p, label, KimbetTheme::textMid(), m_label,
                          QPointF(labelLeft, header.top() + (header.height() - kimbetpaint::lineHeight(label)) / 2),
                          std::max(0.0, room));
    const QRectF player = playerRect();
    // The black box and its border lie beneath the frame child, showing while it loads or if it is
    // smaller.
    p.fillRect(player, Qt::black);
    kimbetpaint::strokeInside(p, player, HubVideoFacade::edge());
}

void HubPlayerOverlay::mousePressEvent(QMouseEvent *event)
{
    // A click on the backdrop (outside the player column) closes.
    const QRectF column = headerRect().united(playerRect());
    if (!column.contains(event->position()))
        emit closeRequested();
    // Accepted either way, so the press does not propagate to the parent.
    event->accept();
}

void HubPlayerOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        event->accept();
        return;
    }
    // Every other key gets the default handling.
    QWidget::keyPressEvent(event);
}
