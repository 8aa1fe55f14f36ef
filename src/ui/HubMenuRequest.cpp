/*
 * Sizes and places an in-window menu. The height is 12 points of padding plus each row's height.
 * The origin sits under the anchor and flips above it when it would come within 8 points of the
 * page bottom, then is clamped into the page.
 */
#include "ui/HubMenuRequest.h"

#include <algorithm>

double HubMenuItem::rowHeight(Role role)
{
    switch (role) {
    case Role::action: return 28;
    case Role::heading: return 26;
    case Role::separator: return 9;
    }
    // Reached only for a role value outside the enum.
    return 28;
}

double HubMenuRequest::height() const
{
    double h = 12;
    for (const HubMenuItem &item : items)
        h += HubMenuItem::rowHeight(item.role);
    return h;
}

QPointF HubMenuRequest::origin(const QSizeF &size) const
{
    const double h = height();
    const double x0 = alignsRight ? anchor.right() - width : anchor.left();
    double y0 = anchor.bottom() + 4;
    if (y0 + h > size.height() - 8)
        y0 = anchor.top() - 4 - h;
    // For example, on a 300-point page with a 220-point menu and x0 of 100, x = min(72, 100) = 72.
    const double x = std::min(std::max(size.width() - width - 8, 8.0), std::max(x0, 8.0));
    const double y = std::min(std::max(size.height() - h - 8, 8.0), std::max(y0, 8.0));
    return {x, y};
}
