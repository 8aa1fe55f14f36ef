#include "ui/HubOverlayMenu.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {
const char *const spaceProperty = "hubMenuSpace";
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

void HubMenuHost::open(const HubMenuRequest &request)
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    QPointer<HubMenuHost> self = this;
    m_panel = new HubMenuPanel(request, [self] { if (self) self->close(); }, this);
    setGeometry(parentWidget()->rect());
    place();
    show();
    raise();
    m_panel->show();
    setFocus(Qt::PopupFocusReason);
}

void HubMenuHost::close()
{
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

void HubMenuHost::mousePressEvent(QMouseEvent *)
{
    // Clicks on the panel go to the panel; anything here is outside it.
    close();
}

void HubMenuHost::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
