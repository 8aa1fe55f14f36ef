#include "ui/HubOverlayMenu.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {
const char *const spaceProperty = "hubMenuSpace";
const char *const openerProperty = "hubOpensMenu";

// Sends `event` to `target` as if the pointer had pressed there.
void resend(QWidget *target, QMouseEvent *event, QEvent::Type type)
{
    QMouseEvent copy(type, target->mapFromGlobal(event->globalPosition()), event->scenePosition(),
                     event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    QCoreApplication::sendEvent(target, &copy);
}

// The opener under a left press on `layer`, asked before the layer closes its
// menu (an opener whose own menu is the open one does not open it again).
QWidget *openerUnder(QWidget *layer, QMouseEvent *event)
{
    QWidget *page = layer->parentWidget();
    if (event->button() != Qt::LeftButton || !page)
        return nullptr;
    // Look past the layer and what it holds.
    const bool wasClear = layer->testAttribute(Qt::WA_TransparentForMouseEvents);
    layer->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget *target =
        HubMenuSpace::openerAt(page, page->mapFromGlobal(event->globalPosition().toPoint()), nullptr);
    layer->setAttribute(Qt::WA_TransparentForMouseEvents, wasClear);
    return target;
}

// Holds the pointer on the widget a press was handed to until the buttons
// are up. The window gives the rest of a click to the widget that took its
// press, here the layer; closing the menu hides the layer, and the window
// then drops that click's moves and release. With the pointer held, they
// reach the widget, as they would had the press landed on it first.
class ClickFollower final : public QObject
{
public:
    static void follow(QWidget *target)
    {
        if (QWidget *held = QWidget::mouseGrabber())
            if (held != target)
                return; // someone else holds the pointer: leave it to them
        target->grabMouse();
        new ClickFollower(target);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != parent())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
                finish(); // the release itself still reaches the widget
            break;
        case QEvent::Hide:
        case QEvent::EnabledChange:
            finish();
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit ClickFollower(QWidget *target)
        : QObject(target)
    {
        target->installEventFilter(this);
    }

    void finish()
    {
        auto *target = static_cast<QWidget *>(parent());
        target->removeEventFilter(this);
        if (QWidget::mouseGrabber() == target)
            target->releaseMouse();
        deleteLater();
    }
};

// Closes through `close`, then hands the press on to `target`, which takes
// the rest of the click; answers the widget that took it.
QWidget *closeAndHandOn(QWidget *layer, QMouseEvent *event, const std::function<void()> &close)
{
    QPointer<QWidget> target = openerUnder(layer, event);
    if (close)
        close();
    if (!target || !target->isVisible())
        return nullptr;
    resend(target, event, QEvent::MouseButtonPress);
    if (target && target->isVisible())
        ClickFollower::follow(target);
    return target;
}
}

QString HubMenuSpace::name()
{
    return QStringLiteral("hub-menu-page");
}

void HubMenuSpace::declare(QWidget *page)
{
    page->setProperty(spaceProperty, name());
}

QWidget *HubMenuSpace::pageOf(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (w->property(spaceProperty).toString() == name())
            return w;
    return widget ? widget->window() : nullptr;
}

QRectF HubMenuSpace::frameInPage(const QWidget *widget)
{
    QWidget *page = pageOf(widget);
    if (!page || page == widget)
        return QRectF(QPointF(0, 0), QSizeF(widget->size()));
    return QRectF(QPointF(widget->mapTo(page, QPoint(0, 0))), QSizeF(widget->size()));
}

void HubMenuSpace::markOpener(QWidget *widget)
{
    widget->setProperty(openerProperty, true);
}

QWidget *HubMenuSpace::openerAt(QWidget *page, const QPoint &pointInPage, QPoint *local)
{
    QWidget *pressed = page ? page->childAt(pointInPage) : nullptr;
    if (!pressed)
        return nullptr;
    const QPoint at = pressed->mapFrom(page, pointInPage);
    for (const QWidget *w = pressed; w && w != page; w = w->parentWidget()) {
        const auto *opener = dynamic_cast<const HubMenuOpener *>(w);
        if (w->property(openerProperty).toBool() || (opener && opener->opensMenuAt(pressed, at))) {
            if (!w->isEnabled())
                return nullptr;
            if (local)
                *local = at;
            return pressed;
        }
    }
    return nullptr;
}

// --- anchor reader ---------------------------------------------------------

HubMenuAnchorReader::HubMenuAnchorReader(QWidget *element, std::function<void(const QRectF &)> onFrame,
                                         std::function<void()> onGone, QObject *parent)
    : QObject(parent)
    , m_element(element)
    , m_onFrame(std::move(onFrame))
    , m_onGone(std::move(onGone))
{
    if (!element)
        return;
    m_frame = HubMenuSpace::frameInPage(element);
    connect(element, &QObject::destroyed, this, [this] {
        unwatch();
        if (m_onGone)
            m_onGone();
    });
    watch();
    if (m_onFrame)
        m_onFrame(m_frame);
}

HubMenuAnchorReader::~HubMenuAnchorReader()
{
    unwatch();
}

void HubMenuAnchorReader::watch()
{
    unwatch();
    if (!m_element)
        return;
    // The element's frame in the page changes when it or any widget between
    // it and the page moves or is resized.
    QWidget *page = HubMenuSpace::pageOf(m_element);
    for (QWidget *w = m_element; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched << w;
        if (w == page)
            break;
    }
}

void HubMenuAnchorReader::unwatch()
{
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
}

void HubMenuAnchorReader::check()
{
    if (!m_element)
        return;
    const QRectF frame = HubMenuSpace::frameInPage(m_element);
    if (frame == m_frame)
        return;
    m_frame = frame;
    if (m_onFrame)
        m_onFrame(frame);
}

bool HubMenuAnchorReader::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        check();
        break;
    case QEvent::ParentChange:
        watch();
        check();
        break;
    case QEvent::Hide:
        // The element hidden, or a widget around it inside the page: what the
        // menu belonged to is gone. A hidden window leaves it in place.
        if (m_element && m_onGone && !m_element->isVisibleTo(HubMenuSpace::pageOf(m_element))) {
            const auto gone = m_onGone;
            gone();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// --- layer -----------------------------------------------------------------

HubMenuLayer::HubMenuLayer(std::function<void()> onOutside, QWidget *parent)
    : QWidget(parent)
    , m_onOutside(std::move(onOutside))
{
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void HubMenuLayer::mousePressEvent(QMouseEvent *event)
{
    // Presses on the panel stay on the panel; anything here is outside it.
    event->accept();
    m_replay = nullptr;
    QPointer<HubMenuLayer> self(this);
    QWidget *took = closeAndHandOn(this, event, m_onOutside);
    if (self)
        m_replay = took;
}

void HubMenuLayer::forward(QMouseEvent *event)
{
    event->accept();
    if (m_replay)
        resend(m_replay, event, event->type());
    if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
        m_replay = nullptr;
}

void HubMenuLayer::mouseMoveEvent(QMouseEvent *event)
{
    forward(event);
}

void HubMenuLayer::mouseReleaseEvent(QMouseEvent *event)
{
    forward(event);
}

void HubMenuLayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a quick pair: closes or moves the menu as a press.
    mousePressEvent(event);
}

// --- panel -----------------------------------------------------------------

HubMenuPanel::HubMenuPanel(const HubMenuRequest &request, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_request(request)
    , m_onDismiss(std::move(onDismiss))
{
    setMouseTracking(true);
    // Room for the shadow around the panel's own rectangle.
    resize(int(request.width) + 28, int(std::ceil(request.height())) + 34);
    setContentsMargins(14, 8, 14, 26);
}

QRectF HubMenuPanel::rowRect(int index) const
{
    double y = 14 + 6;
    for (int i = 0; i < index; ++i)
        y += HubMenuItem::rowHeight(m_request.items.at(i).role);
    return QRectF(14, y, m_request.width, HubMenuItem::rowHeight(m_request.items.at(index).role));
}

QColor HubMenuPanel::rowColor(int index) const
{
    const HubMenuItem &item = m_request.items.at(index);
    if (!item.isEnabled)
        return KimbetTheme::textLow();
    if (item.isDestructive)
        return KimbetTheme::statusWarn();
    if (m_hovered == item.id)
        return KimbetTheme::textWhite();
    return KimbetTheme::textHi();
}

int HubMenuPanel::rowAt(const QPointF &point) const
{
    for (int i = 0; i < m_request.items.size(); ++i)
        if (rowRect(i).contains(point))
            return i;
    return -1;
}

void HubMenuPanel::choose(int index)
{
    if (index < 0 || index >= m_request.items.size())
        return;
    const HubMenuItem item = m_request.items.at(index);
    if (item.role != HubMenuItem::Role::action || !item.isEnabled)
        return;
    const auto dismiss = m_onDismiss;
    if (dismiss)
        dismiss(); // may delete this panel
    if (item.action)
        item.action();
}

bool HubMenuPanel::isOnPanel(const QPointF &point) const
{
    return QRectF(14, 14, m_request.width, m_request.height()).contains(point);
}

void HubMenuPanel::mousePressEvent(QMouseEvent *event)
{
    // A press on the panel is the panel's: left to the layer under it, it
    // would close the menu before the release could choose a row. The margin
    // that carries the shadow is outside the menu: the layer takes that press.
    if (isOnPanel(event->position()))
        event->accept();
    else
        event->ignore();
}

void HubMenuPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void HubMenuPanel::mouseMoveEvent(QMouseEvent *event)
{
    const int i = rowAt(event->position());
    const std::optional<QString> next =
        i >= 0 && m_request.items.at(i).role == HubMenuItem::Role::action ? std::optional(m_request.items.at(i).id)
                                                                           : std::nullopt;
    if (next != m_hovered) {
        m_hovered = next;
        update();
    }
}

void HubMenuPanel::leaveEvent(QEvent *)
{
    m_hovered.reset();
    update();
}

void HubMenuPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        choose(rowAt(event->position()));
}

void HubMenuPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF panel(14, 14, m_request.width, m_request.height());
    // Shadow: black 0.45, blur 14, 6 down.
    for (int i = 14; i > 0; i -= 2) {
        QColor c(0, 0, 0, int(255 * 0.45 * (1.0 - i / 14.0) / 5.0));
        p.fillRect(panel.translated(0, 6).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), c);
    }
    p.fillRect(panel, KimbetTheme::bgBase());
    kimbetpaint::strokeInside(p, panel, QColor(58, 62, 70));
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont title = KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 11,
                                                 KimbetTheme::FontDesign::Monospaced, 0.66);
    const QFont heading = KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 9,
                                                   KimbetTheme::FontDesign::Monospaced, 1.44);
    const QFont markFont = KimbetTheme::mono(11);
    for (int i = 0; i < m_request.items.size(); ++i) {
        const HubMenuItem &item = m_request.items.at(i);
        const QRectF r = rowRect(i);
        switch (item.role) {
        case HubMenuItem::Role::separator:
            p.fillRect(QRectF(r.left(), r.top() + 4, r.width(), 1), KimbetTheme::hairline());
            break;
        case HubMenuItem::Role::heading:
            kimbetpaint::drawLine(p, heading, KimbetTheme::textLow(), item.title,
                                  QPointF(r.left() + 14, r.center().y() - kimbetpaint::lineHeight(heading) / 2.0),
                                  r.width() - 28);
            break;
        case HubMenuItem::Role::action: {
            if (m_hovered == item.id && item.isEnabled)
                p.fillRect(r, QColor(42, 45, 52));
            double room = r.width() - 28;
            if (item.mark) {
                const double mw = kimbetpaint::lineWidth(*item.mark, markFont);
                kimbetpaint::drawLine(p, markFont, item.isEnabled ? KimbetTheme::brand() : KimbetTheme::textLow(),
                                      *item.mark,
                                      QPointF(r.right() - 14 - mw, r.center().y() - kimbetpaint::lineHeight(markFont) / 2.0));
                room -= mw + 8;
            }
            kimbetpaint::drawLine(p, title, rowColor(i), item.title,
                                  QPointF(r.left() + 14, r.center().y() - kimbetpaint::lineHeight(title) / 2.0), room);
            break;
        }
        }
    }
}

// --- host ------------------------------------------------------------------

HubMenuHost::HubMenuHost(QWidget *page)
    : QWidget(page)
{
    HubMenuSpace::declare(page);
    page->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

void HubMenuHost::open(const HubMenuRequest &request, QWidget *anchor)
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    delete m_anchor;
    QPointer<HubMenuHost> self = this;
    m_panel = new HubMenuPanel(request, [self] { if (self) self->close(); }, this);
    if (anchor) {
        QPointer<HubMenuPanel> panel = m_panel;
        m_anchor = new HubMenuAnchorReader(
            anchor,
            [self, panel](const QRectF &frame) {
                if (!self || !panel || self->m_panel != panel)
                    return;
                panel->setAnchor(frame);
                self->place();
            },
            [self, panel] {
                if (self && panel && self->m_panel == panel)
                    QTimer::singleShot(0, self, [self] { if (self) self->close(); });
            },
            this);
    }
    setGeometry(parentWidget()->rect());
    place();
    show();
    raise();
    m_panel->show();
    setFocus(Qt::PopupFocusReason);
}

void HubMenuHost::close()
{
    delete m_anchor;
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    hide();
}

void HubMenuHost::place()
{
    if (!m_panel)
        return;
    const QPointF origin = m_panel->request().origin(QSizeF(parentWidget()->size()));
    // The panel widget carries a 14-point margin for its shadow.
    m_panel->move(int(std::round(origin.x())) - 14, int(std::round(origin.y())) - 14);
}

bool HubMenuHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isOpen()) {
        setGeometry(parentWidget()->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void HubMenuHost::mousePressEvent(QMouseEvent *event)
{
    // Clicks on the panel go to the panel; anything here is outside it.
    event->accept();
    m_replay = nullptr;
    m_replay = closeAndHandOn(this, event, [this] { close(); });
}

void HubMenuHost::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (m_replay)
        resend(m_replay, event, event->type());
}

void HubMenuHost::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_replay)
        resend(m_replay, event, event->type());
    if (event->buttons() == Qt::NoButton)
        m_replay = nullptr;
}

void HubMenuHost::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
