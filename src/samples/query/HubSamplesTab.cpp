#include "samples/query/HubSamplesTab.h"

QString rawValue(HubSamplesTab tab)
{
    switch (tab) {
    case HubSamplesTab::browse: return QStringLiteral("browse");
    case HubSamplesTab::sounds: return QStringLiteral("sounds");
    case HubSamplesTab::favorites: return QStringLiteral("favorites");
    case HubSamplesTab::packs: return QStringLiteral("packs");
    }
    return {};
}

QString displayWord(HubSamplesTab tab)
{
    switch (tab) {
    case HubSamplesTab::browse: return QStringLiteral("BROWSE");
    case HubSamplesTab::sounds: return QStringLiteral("SOUNDS");
    case HubSamplesTab::favorites: return QStringLiteral("FAVORITES");
    case HubSamplesTab::packs: return QStringLiteral("PACKS");
    }
    return {};
}

const QList<HubSamplesTab> &allHubSamplesTabs()
{
    static const QList<HubSamplesTab> all{HubSamplesTab::browse, HubSamplesTab::sounds, HubSamplesTab::favorites,
                                          HubSamplesTab::packs};
    return all;
}

std::optional<HubSamplesTab> hubSamplesTabFromRawValue(const QString &text)
{
    for (HubSamplesTab tab : allHubSamplesTabs())
        if (rawValue(tab) == text)
            return tab;
    return std::nullopt;
}
