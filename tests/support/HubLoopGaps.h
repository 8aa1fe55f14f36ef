#pragma once

// The longest time the main thread's event loop went without a turn while
// it was watched: a short timer notes each turn. What a user feels as a
// window that stands still.

#include <algorithm>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace hubtest {

class LoopGaps
{
public:
    explicit LoopGaps(int intervalMs)
    {
        m_turn.setInterval(intervalMs);
        QObject::connect(&m_turn, &QTimer::timeout, &m_turn, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
    }

    // Watches from now on, the longest gap forgotten.
    void start()
    {
        m_longest = 0;
        m_last = m_clock.elapsed();
        m_turn.start();
    }

    void stop() { m_turn.stop(); }
    qint64 longest() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    QTimer m_turn;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace hubtest
