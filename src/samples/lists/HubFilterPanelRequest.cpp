#include "samples/lists/HubFilterPanelRequest.h"

#include <algorithm>

QString rawValue(HubFilterPanelKind kind)
{
    switch (kind) {
    case HubFilterPanelKind::bpm: return QStringLiteral("bpm");
    case HubFilterPanelKind::key: return QStringLiteral("key");
    case HubFilterPanelKind::type: return QStringLiteral("type");
    case HubFilterPanelKind::category: return QStringLiteral("category");
    }
    return {};
}

const QList<HubFilterPanelKind> &allHubFilterPanelKinds()
{
    static const QList<HubFilterPanelKind> all{HubFilterPanelKind::bpm, HubFilterPanelKind::key,
                                               HubFilterPanelKind::type, HubFilterPanelKind::category};
    return all;
}

std::optional<HubFilterPanelKind> hubFilterPanelKindFromRawValue(const QString &text)
{
    for (HubFilterPanelKind kind : allHubFilterPanelKinds())
        if (rawValue(kind) == text)
            return kind;
    return std::nullopt;
}

QSizeF panelSize(HubFilterPanelKind kind)
{
    switch (kind) {
    case HubFilterPanelKind::bpm: return {300, 204};
    case HubFilterPanelKind::key: return {300, 223};
    case HubFilterPanelKind::type: return {220, 141};
    case HubFilterPanelKind::category: return {288, 409};
    }
    return {};
}

QPointF HubFilterPanelRequest::origin(const QSizeF &size) const
{
    const QSizeF panel = panelSize(kind);
    const double W = size.width();
    const double H = size.height();
    const double w = panel.width();
    const double h = panel.height();
    double y = anchor.bottom() + 4;
    if (H - 8 < y + h)
        y = anchor.top() - 4 - h;
    y = std::max(y, 8.0);
    y = std::min(y, std::max(H - h - 8, 8.0));
    double x = std::max(anchor.left(), 8.0);
    x = std::min(x, std::max(W - w - 8, 8.0));
    return {x, y};
}
