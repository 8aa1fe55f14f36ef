#include "core/PerfTrace.h"

#include "core/HubLog.h"

PerfTrace::PerfTrace(const QString &name)
    : m_name(name)
{
    m_clock.start();
}

void PerfTrace::lap(const QString &label)
{
    const qint64 nowNs = m_clock.nsecsElapsed();
    // Integer division truncates toward zero: 0.9 ms reads as +0ms.
    const qint64 lapMs = (nowNs - m_previousNs) / 1'000'000;
    const qint64 totalMs = nowNs / 1'000'000;
    m_previousNs = nowNs;
    HubFileLog::append(QStringLiteral("[Perf] ") + m_name + QStringLiteral(" \u00B7 ") + label
                       + QStringLiteral(": +") + QString::number(lapMs) + QStringLiteral("ms (toplam ")
                       + QString::number(totalMs) + QStringLiteral("ms)"));
}
