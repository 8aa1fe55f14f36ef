#include "core/Clock.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include "core/Cancellation.h"

SystemClock::SystemClock()
{
    m_timer.start();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::chrono::milliseconds SystemClock::elapsed() const
{
    return std::chrono::milliseconds(m_timer.elapsed());
}

QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration, const CancellationToken *token)
{
    QPointer<const CancellationToken> guard(token);
    if (guard && guard->isCancelled())
        co_return false;

    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; a wait must never be shorter.
    timer.setTimerType(Qt::PreciseTimer);
    QMetaObject::Connection wake;
    if (guard) {
        // A cancellation fires the timer at once instead of resuming from inside
        // the signal, so the coroutine always resumes from the event loop.
        wake = QObject::connect(guard.data(), &CancellationToken::cancelled, &timer,
                                [&timer] { timer.start(0); });
    }
    timer.start(std::max(duration, std::chrono::milliseconds(0)));
    co_await timer;
    QObject::disconnect(wake);
    co_return !(guard && guard->isCancelled());
}

TestClock::TestClock(const QDateTime &start, QObject *parent)
    : QObject(parent)
    , m_start(start)
{
}

QDateTime TestClock::now() const
{
    return m_start.addMSecs(m_elapsed.count());
}

std::chrono::milliseconds TestClock::elapsed() const
{
    return m_elapsed;
}

// Sleepers are resumed directly from advance(), not through the event loop,
// so a test sees every effect of a wake-up as soon as advance() returns.
struct TestClock::Sleeper
{
    std::chrono::milliseconds deadline{0};
    std::coroutine_handle<> handle;
    bool cancelled = false;
};

struct TestClock::Awaiter
{
    Sleeper *sleeper;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { sleeper->handle = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<bool> TestClock::sleep(std::chrono::milliseconds duration, const CancellationToken *token)
{
    QPointer<const CancellationToken> guard(token);
    if (guard && guard->isCancelled())
        co_return false;
    if (duration <= std::chrono::milliseconds(0))
        co_return true;

    auto sleeper = std::make_shared<Sleeper>();
    sleeper->deadline = m_elapsed + duration;
    QMetaObject::Connection wakeOnCancel;
    if (guard) {
        wakeOnCancel = QObject::connect(guard.data(), &CancellationToken::cancelled, this,
                                        [this, sleeper] { wake(sleeper, true); });
    }
    m_sleepers.push_back(sleeper);
    co_await Awaiter{sleeper.get()};
    QObject::disconnect(wakeOnCancel);
    co_return !sleeper->cancelled;
}

void TestClock::wake(const std::shared_ptr<Sleeper> &sleeper, bool cancelled)
{
    const auto it = std::find(m_sleepers.begin(), m_sleepers.end(), sleeper);
    if (it == m_sleepers.end())
        return;
    m_sleepers.erase(it);
    sleeper->cancelled = cancelled;
    sleeper->handle.resume();
}

void TestClock::advance(std::chrono::milliseconds by)
{
    const auto target = m_elapsed + std::max(by, std::chrono::milliseconds(0));
    // One deadline at a time: a sleeper woken at t sees the clock at t and may
    // start a new wait that also ends before the target.
    while (true) {
        std::shared_ptr<Sleeper> next;
        for (const auto &sleeper : m_sleepers) {
            if (sleeper->deadline <= target && (!next || sleeper->deadline < next->deadline))
                next = sleeper;
        }
        if (!next)
            break;
        m_elapsed = std::max(m_elapsed, next->deadline);
        wake(next, false);
    }
    m_elapsed = target;
}
