#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

// The launch's first frame. Work that would hold the main thread between
// the window being shown and its first frame being painted (a keyring job
// loading its libraries, a transfer readying the network stack) waits for
// that frame while the launch holds the gate; nothing else holds it, so
// elsewhere (tests, tools) all of it runs at once. Main thread.
class HubLaunchGate final : public QObject
{
    Q_OBJECT

public:
    static HubLaunchGate &shared();

    void hold();
    // Runs what waited, in the order it was asked for, then resumes the
    // awaiting coroutines. Releasing an open gate does nothing.
    void release();
    bool isHeld() const { return m_held; }

    // Runs `work` at once, or at the release while the gate is held; not
    // at all when `context` is gone by then.
    void whenOpen(QObject *context, std::function<void()> work);
    // Resumes at once, or at the release while the gate is held.
    QCoro::Task<void> opened();

signals:
    void released();

private:
    bool m_held = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};
