/*
 * Keeps one map of products advised to be below their floor, and notifies listeners only on a real
 * change. apply and clear both pass through setBelowFloor.
 */
#include "core/HubUpdateAdvice.h"

HubUpdateAdvice *HubUpdateAdvice::shared()
{
    static HubUpdateAdvice *instance = new HubUpdateAdvice();
    return instance;
}

HubUpdateAdvice::HubUpdateAdvice(QObject *parent)
    : QObject(parent)
{
}

void HubUpdateAdvice::apply(const QList<Entry> &products, const std::optional<QString> &hubInstalled)
{
    Q_UNUSED(hubInstalled)
    VersionMap map;
    for (const Entry &entry : products) {
        const QString key = entry.id.toLower();
        // Because of the contains check, the first entry for an id wins, and ids that differ only
        // in case collapse into one key.
        if (!map.contains(key))
            map.insert(key, entry.installed);
    }
    setBelowFloor(map);
}

void HubUpdateAdvice::clear()
{
    setBelowFloor({});
}

void HubUpdateAdvice::setBelowFloor(const VersionMap &map)
{
    if (map == m_belowFloor)
        return;
    m_belowFloor = map;
    emit belowFloorChanged();
}
