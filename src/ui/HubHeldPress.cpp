/*
 * Puts off work until the mouse buttons are up. whenReleased runs its callback at once when
 * nothing is held; otherwise it hands it to one application-wide event filter that keeps one entry
 * per context. A release queues a zero-delay flush, so the release and its click are delivered
 * first. The flush runs the entries only if no button is still down, and it empties the table
 * before it calls any of them.
 */
#include "ui/HubHeldPress.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Watches the application's mouse presses and releases.
class PressWatch final : public QObject
{
public:
    static PressWatch &shared()
    {
        // Created once on first use and never deleted; installed on the application instance so it
        // sees every event, which needs the application to exist by then.
        static auto *watch = [] {
            auto *w = new PressWatch;
            QCoreApplication::instance()->installEventFilter(w);
            return w;
        }();
        return *watch;
    }

    bool held() const { return QGuiApplication::mouseButtons() != Qt::NoButton; }

    void defer(QObject *context, std::function<void()> then)
    {
        // Insert replaces any entry for the same context, so only the last callback survives; the
        // QPointer lets flush skip a context destroyed in the meantime.
        m_waiting.insert(context, {QPointer<QObject>(context), std::move(then)});
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // m_flushQueued stops several releases before the timer fires from queuing more than one
        // flush.
        if (event->type() == QEvent::MouseButtonRelease && !m_waiting.isEmpty() && !m_flushQueued) {
            // After the release reached its widget (and its click ran).
            m_flushQueued = true;
            QTimer::singleShot(0, this, [this] { flush(); });
        }
        return false;
    }

private:
    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void()> then;
    };

    void flush()
    {
        m_flushQueued = false;
        // With another button still down, the entries stay and wait for the next release.
        if (held())
            return;
        // The table is emptied before any callback runs, so a callback that defers again lands in
        // a fresh table, not the one being walked.
        const auto waiting = std::exchange(m_waiting, {});
        for (const Waiting &w : waiting)
            if (w.context && w.then)
                w.then();
    }

    QHash<QObject *, Waiting> m_waiting;
    bool m_flushQueued = false;
};

} // namespace

bool HubHeldPress::isHeld()
{
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

void HubHeldPress::whenReleased(QObject *context, std::function<void()> then)
{
    if (!isHeld()) {
        then();
        return;
    }
    PressWatch::shared().defer(context, std::move(then));
}
