#pragma once

#include <utility>

#include <QObject>
#include <QTimer>

// One call on the event loop's next turn, however often it is asked for
// before then: a view that many changes touch at once rebuilds once. The
// owner that does the work at once in between calls cancel(), so the queued
// call does not do it again. The call is dropped with the context object.
class HubNextTurn
{
public:
    template<typename Call>
    void request(QObject *context, Call call)
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, context, [this, call = std::move(call)]() mutable {
            if (!m_pending)
                return;
            m_pending = false;
            call();
        });
    }

    void cancel() { m_pending = false; }
    bool isPending() const { return m_pending; }

private:
    bool m_pending = false;
};
