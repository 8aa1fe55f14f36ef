#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// One row of an in-window menu.
struct HubMenuItem
{
    enum class Role { action, heading, separator };

    QString id;
    QString title;
    std::optional<QString> mark;
    Role role = Role::action;
    bool isEnabled = true;
    bool isDestructive = false;
    std::function<void()> action;

    static double rowHeight(Role role);
};

// One open menu: rows, width and the anchor it belongs to, in the page's
// space ("hub-menu-page").
struct HubMenuRequest
{
    QString id;
    QRectF anchor;
    double width = 220;
    bool alignsRight = false;
    QList<HubMenuItem> items;

    double height() const;
    // The panel's top-left corner on a page of `size`: under the anchor, or
    // over it near the bottom, 8 points from every edge where it fits.
    QPointF origin(const QSizeF &size) const;
};
