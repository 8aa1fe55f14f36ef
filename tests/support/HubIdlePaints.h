#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace hubtest {

// Counts the paint events a widget and every widget under it receive while
// the event loop runs: a screen at rest paints nothing, so a count above 0
// over a quiet stretch is a paint that schedules another paint, an effect
// that dirties its own source or an animation that never stops.
class IdlePaints final : public QObject
{
public:
    explicit IdlePaints(QWidget *root)
        : m_root(root)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~IdlePaints() override { QCoreApplication::instance()->removeEventFilter(this); }

    IdlePaints(const IdlePaints &) = delete;
    IdlePaints &operator=(const IdlePaints &) = delete;

    // Runs the event loop for `settleMs` (first paints, pictures, fades),
    // then counts the paints of the next `quietMs`.
    int during(int settleMs, int quietMs)
    {
        QTest::qWait(settleMs);
        reset();
        QTest::qWait(quietMs);
        return m_count;
    }

    void reset()
    {
        m_count = 0;
        m_last.clear();
    }
    int count() const { return m_count; }

    // The class of the last widget painted while counting, to name a loop.
    QString last() const { return m_last; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_root && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_root || m_root->isAncestorOf(widget)) {
                ++m_count;
                m_last = QString::fromLatin1(widget->metaObject()->className());
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_root;
    int m_count = 0;
    QString m_last;
};

} // namespace hubtest
