#include "samples/data/HubPackDirectory.h"

#include <QStringList>

#include "core/HubLog.h"

HubPackDirectory::HubPackDirectory(QObject *parent)
    : QObject(parent)
{
}

HubPackDirectory &HubPackDirectory::shared()
{
    static HubPackDirectory *instance = new HubPackDirectory;
    return *instance;
}

std::optional<SamplePackIndex> HubPackDirectory::pack(const QString &id) const
{
    const auto it = m_byID.constFind(id.toLower());
    if (it == m_byID.constEnd())
        return std::nullopt;
    return *it;
}

void HubPackDirectory::setState(const State &state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void HubPackDirectory::apply(const QList<SamplePackIndex> &packs, const QString &source)
{
    const bool changed = m_packs != packs;
    m_packs = packs;
    QHash<QString, SamplePackIndex> byID;
    QStringList ids;
    for (const SamplePackIndex &pack : packs) {
        const QString key = pack.id.toLower();
        if (!byID.contains(key))
            byID.insert(key, pack);
        ids << pack.id;
    }
    m_byID = byID;
    if (changed)
        emit packsChanged();
    setState(State::loaded());
    HubFileLog::append(QStringLiteral("[PackDirectory] ") + QString::number(packs.size()) + QStringLiteral(" pack (")
                       + source + QStringLiteral("): ") + ids.join(QStringLiteral(", ")));
}

void HubPackDirectory::markUnavailable(const QString &reason)
{
    setState(State::unavailable(reason));
    HubFileLog::append(QStringLiteral("[PackDirectory] okunamadi (") + QString::number(m_packs.size())
                       + QStringLiteral(" pack elde): ") + HubLog::redact(reason));
}
