#pragma once

#include <QElapsedTimer>
#include <QString>

// A named stopwatch whose laps go to the log:
// "[Perf] startup · cache: +12ms (toplam 40ms)". Main thread only.
class PerfTrace final
{
public:
    explicit PerfTrace(const QString &name);

    void lap(const QString &label);

    const QString &name() const { return m_name; }

private:
    QString m_name;
    QElapsedTimer m_clock;
    qint64 m_previousNs = 0;
};
