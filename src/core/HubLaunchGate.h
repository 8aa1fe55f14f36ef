#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

// The launch's first frame. Work that would hold the main thread between
// the window being shown and its first frame being painted (a keyring job
// loading its libraries, a transfer readying the network stack) waits for
// that frame while the launch holds the gate; nothing else holds it, so
// elsewhere (tests, tools) all of it runs at once. A launch that quits
// before its first frame closes the gate instead: nothing that waited
// starts while the application goes. Main thread.
class HubLaunchGate final : public QObject
{
    Q_OBJECT

public:
    static HubLaunchGate &shared();

    // A launch begins: what is asked for waits (a closed gate opens again).
    void hold();
    // Runs what waited, in the order it was asked for, then resumes the
    // awaiting coroutines, before it returns. Releasing an open gate does
    // nothing; a closed one opens, with nothing to run.
    void release();
    // The launch quits: what waited is dropped unrun (each `dropped` is
    // called, in order, when its context still exists), and the awaiting
    // coroutines resume, before it returns, to learn that the gate closed.
    // Until the next hold() or release(), what is asked for is dropped at
    // once.
    void close();
    bool isHeld() const { return m_state == State::held; }
    bool isClosed() const { return m_state == State::closed; }

    // Runs `work` at once, or at the release while the gate is held; not
    // at all when `context` is gone by then, nor when the gate closes
    // first (then `dropped` runs, if given).
    void whenOpen(QObject *context, std::function<void()> work, std::function<void()> dropped = {});
    // True at once or at the release while the gate is held; false when it
    // is closed, or closes meanwhile.
    QCoro::Task<bool> opened();

private:
    struct HoldEnd;
    void resumeAwaiting();

    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void()> work;
        std::function<void()> dropped;
    };

    enum class State { open, held, closed };
    State m_state = State::open;
    std::vector<Waiting> m_waiting;
    std::vector<std::coroutine_handle<>> m_awaiting;
};
