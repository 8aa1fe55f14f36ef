#pragma once

#include <optional>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The four filter panels, each with its fixed outer size.
enum class HubFilterPanelKind {
    bpm,
    key,
    type,
    category,
};

QString rawValue(HubFilterPanelKind kind);
const QList<HubFilterPanelKind> &allHubFilterPanelKinds();
std::optional<HubFilterPanelKind> hubFilterPanelKindFromRawValue(const QString &text);
QSizeF panelSize(HubFilterPanelKind kind);

// The open filter panel and the frame of the chip that asked for it, in the
// page's menu space.
struct HubFilterPanelRequest
{
    HubFilterPanelKind kind = HubFilterPanelKind::bpm;
    QRectF anchor;

    QString id() const { return rawValue(kind); }
    // The panel's top-left corner on a page of `size`: under the chip, or over
    // it near the bottom, 8 points from the edges where it fits.
    QPointF origin(const QSizeF &size) const;

    friend bool operator==(const HubFilterPanelRequest &, const HubFilterPanelRequest &) = default;
};
