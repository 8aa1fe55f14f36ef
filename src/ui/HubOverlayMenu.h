#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "ui/HubMenuRequest.h"

// The page space menus are anchored in.
class HubMenuSpace final
{
public:
    HubMenuSpace() = delete;
    static QString name(); // "hub-menu-page"
    // Marks `page` as the space and finds the nearest one around a widget.
    static void declare(QWidget *page);
    static QWidget *pageOf(const QWidget *widget);
    // `widget`'s frame in its page's space.
    static QRectF frameInPage(const QWidget *widget);

    // Controls that open a menu or a panel with a press. A press that closes
    // an open menu and lands on one of them is handed on, so that one click
    // moves the menu.
    static void markOpener(QWidget *widget);
    // The widget a press at `pointInPage` would open a menu or panel on (the
    // deepest visible widget there), or none. `local` receives the point in
    // that widget.
    static QWidget *openerAt(QWidget *page, const QPoint &pointInPage, QPoint *local);
};

// Reports `element`'s frame in its page's menu space: once when made, then
// whenever that frame changes (the element or any widget around it up to the
// page moves or is resized, as when the window is resized and the page lays
// itself out again). `onGone` runs when the element is hidden or deleted.
class HubMenuAnchorReader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubMenuAnchorReader)

public:
    HubMenuAnchorReader(QWidget *element, std::function<void(const QRectF &)> onFrame,
                        std::function<void()> onGone = {}, QObject *parent = nullptr);
    ~HubMenuAnchorReader() override;
    QWidget *element() const { return m_element; }
    QRectF frame() const { return m_frame; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch();
    void unwatch();
    void check();

    QPointer<QWidget> m_element;
    QList<QPointer<QWidget>> m_watched;
    std::function<void(const QRectF &)> m_onFrame;
    std::function<void()> m_onGone;
    QRectF m_frame;
};

// A widget that opens a menu from a press at some of its points only (a list
// whose rows carry a menu button).
class HubMenuOpener
{
public:
    virtual ~HubMenuOpener() = default;
    // `point` in the widget that took the press (the widget or its viewport).
    virtual bool opensMenuAt(const QWidget *pressed, const QPoint &point) const = 0;
};

// The clear layer under an open menu or panel: a press outside the panel
// closes it (`onOutside`) and is handed on to a control under it that opens
// another menu or panel; the rest of that click follows the press there.
class HubMenuLayer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubMenuLayer)

public:
    HubMenuLayer(std::function<void()> onOutside, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void forward(QMouseEvent *event);

    std::function<void()> m_onOutside;
    QPointer<QWidget> m_replay;
};

// The panel of one request.
class HubMenuPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubMenuPanel)

public:
    HubMenuPanel(const HubMenuRequest &request, std::function<void()> onDismiss, QWidget *parent = nullptr);
    const HubMenuRequest &request() const { return m_request; }
    // The element the menu belongs to moved.
    void setAnchor(const QRectF &anchor) { m_request.anchor = anchor; }
    std::optional<QString> hovered() const { return m_hovered; }
    // Row rectangle of item `index`.
    QRectF rowRect(int index) const;
    QColor rowColor(int index) const;
    // As a click on the row does.
    void choose(int index);
    // Whether `point` (in the panel widget) lies on the drawn panel, not on
    // the margin around it that carries the shadow.
    bool isOnPanel(const QPointF &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int rowAt(const QPointF &point) const;

    HubMenuRequest m_request;
    std::function<void()> m_onDismiss;
    std::optional<QString> m_hovered;
};

// What a page that shows menus lays over itself: while a request is open, a
// clear layer that closes the menu on a click outside the panel, the panel
// at origin(), and Escape to close.
class HubMenuHost final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubMenuHost)

public:
    // `page` is declared as the menu space and covered by this layer.
    explicit HubMenuHost(QWidget *page);
    // With `anchor`, the panel follows that widget's frame when the page is
    // resized or laid out again, and closes when the widget goes.
    void open(const HubMenuRequest &request, QWidget *anchor = nullptr);
    void close();
    bool isOpen() const { return m_panel != nullptr; }
    HubMenuPanel *panel() const { return m_panel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void place();
    QPointer<HubMenuPanel> m_panel;
    QPointer<HubMenuAnchorReader> m_anchor;
    QPointer<QWidget> m_replay;
};
