#pragma once

#include <chrono>
#include <list>
#include <memory>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <QCoro/QCoroTask>

class CancellationToken;

// Time as the services see it. Every wait, ladder and time-out goes through a
// Clock handed in by the owner, so tests can replace real time with virtual
// time and check exact waits in milliseconds.
class Clock
{
public:
    virtual ~Clock() = default;

    // Wall-clock time (dates shown and stored).
    virtual QDateTime now() const = 0;
    // Monotonic time since the clock was made; for measuring and deadlines.
    virtual std::chrono::milliseconds elapsed() const = 0;
    // Waits `duration`. True when the wait ran to its end, false when `token`
    // was cancelled before or during it (the wait then ends at once).
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration,
                                    const CancellationToken *token = nullptr) = 0;
};

// Real time: QDateTime, QElapsedTimer and a single-shot QTimer per wait.
class SystemClock final : public Clock
{
public:
    SystemClock();

    QDateTime now() const override;
    std::chrono::milliseconds elapsed() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration,
                            const CancellationToken *token = nullptr) override;

private:
    QElapsedTimer m_timer;
};

// Virtual time for tests: nothing moves until advance() is called, which
// wakes every sleeper whose deadline it passes, in deadline order, with the
// clock standing at that deadline while each one runs.
class TestClock final : public QObject, public Clock
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestClock)

public:
    explicit TestClock(const QDateTime &start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC),
                       QObject *parent = nullptr);

    QDateTime now() const override;
    std::chrono::milliseconds elapsed() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration,
                            const CancellationToken *token = nullptr) override;

    void advance(std::chrono::milliseconds by);
    // Number of waits not yet ended.
    int pendingSleeps() const { return int(m_sleepers.size()); }

private:
    struct Sleeper;
    struct Awaiter;
    void wake(const std::shared_ptr<Sleeper> &sleeper, bool cancelled);

    QDateTime m_start;
    std::chrono::milliseconds m_elapsed{0};
    std::list<std::shared_ptr<Sleeper>> m_sleepers;
};
