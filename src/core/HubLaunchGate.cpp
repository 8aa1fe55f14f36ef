#include "core/HubLaunchGate.h"

#include <QCoro/QCoroSignal>

HubLaunchGate &HubLaunchGate::shared()
{
    static HubLaunchGate *gate = new HubLaunchGate();
    return *gate;
}

void HubLaunchGate::hold()
{
    m_held = true;
}

void HubLaunchGate::release()
{
    if (!m_held)
        return;
    m_held = false;
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[context, work] : waiting)
        if (context)
            work();
    emit released();
}

void HubLaunchGate::whenOpen(QObject *context, std::function<void()> work)
{
    if (!m_held) {
        work();
        return;
    }
    m_waiting.emplace_back(context, std::move(work));
}

QCoro::Task<void> HubLaunchGate::opened()
{
    if (!m_held)
        co_return;
    co_await qCoro(this, &HubLaunchGate::released);
}
