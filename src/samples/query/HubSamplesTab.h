#pragma once

#include <optional>

#include <QList>
#include <QString>

// The four tabs of the samples screen, in this order.
enum class HubSamplesTab {
    browse,
    sounds,
    favorites,
    packs,
};

QString rawValue(HubSamplesTab tab);
// "BROWSE", "SOUNDS", "FAVORITES", "PACKS".
QString displayWord(HubSamplesTab tab);
const QList<HubSamplesTab> &allHubSamplesTabs();
std::optional<HubSamplesTab> hubSamplesTabFromRawValue(const QString &text);
