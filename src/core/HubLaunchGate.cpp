#include "core/HubLaunchGate.h"

#include <utility>

// Suspends while the gate is held; resumed by release() or close() before
// they return, and says whether the gate opened.
struct HubLaunchGate::HoldEnd
{
    HubLaunchGate *gate;

    bool await_ready() const noexcept { return gate->m_state != State::held; }
    void await_suspend(std::coroutine_handle<> awaiting) { gate->m_awaiting.push_back(awaiting); }
    bool await_resume() const noexcept { return gate->m_state == State::open; }
};

HubLaunchGate &HubLaunchGate::shared()
{
    static HubLaunchGate *gate = new HubLaunchGate();
    return *gate;
}

void HubLaunchGate::hold()
{
    m_state = State::held;
}

void HubLaunchGate::release()
{
    if (m_state == State::closed)
        m_state = State::open;
    if (m_state != State::held)
        return;
    m_state = State::open;
    const auto waiting = std::exchange(m_waiting, {});
    for (const Waiting &w : waiting)
        if (w.context)
            w.work();
    resumeAwaiting();
}

void HubLaunchGate::close()
{
    m_state = State::closed;
    const auto waiting = std::exchange(m_waiting, {});
    for (const Waiting &w : waiting)
        if (w.context && w.dropped)
            w.dropped();
    resumeAwaiting();
}

void HubLaunchGate::resumeAwaiting()
{
    // A resumed coroutine may ask again (and wait again, once held anew).
    const auto awaiting = std::exchange(m_awaiting, {});
    for (const std::coroutine_handle<> &handle : awaiting)
        handle.resume();
}

void HubLaunchGate::whenOpen(QObject *context, std::function<void()> work, std::function<void()> dropped)
{
    switch (m_state) {
    case State::open:
        work();
        return;
    case State::held:
        m_waiting.push_back({context, std::move(work), std::move(dropped)});
        return;
    case State::closed:
        if (dropped)
            dropped();
        return;
    }
}

QCoro::Task<bool> HubLaunchGate::opened()
{
    co_return co_await HoldEnd{this};
}
