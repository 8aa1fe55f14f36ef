#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace hubtest {

// Sets "HUB_REDUCE_MOTION" while it lives and then puts back what was there
// before: the same value, or no variable at all. A failed check leaves a test
// function early; the guard still restores, so the setting never reaches the
// test functions that follow.
class ReducedMotion final
{
public:
    // Only remembers: the variable stays as it is until set.
    ReducedMotion() = default;
    // On is "1"; off takes the variable away, so the user default decides.
    explicit ReducedMotion(bool on) { set(on); }
    ~ReducedMotion()
    {
        if (m_wasSet)
            qputenv(name, m_before);
        else
            qunsetenv(name);
    }

    ReducedMotion(const ReducedMotion &) = delete;
    ReducedMotion &operator=(const ReducedMotion &) = delete;

    void set(bool on)
    {
        if (on)
            setValue("1");
        else
            unset();
    }
    // The variable's exact text; "0" turns motion on whatever the user
    // default says.
    void setValue(const char *value) { qputenv(name, value); }
    void unset() { qunsetenv(name); }

private:
    static constexpr char name[] = "HUB_REDUCE_MOTION";

    const bool m_wasSet = qEnvironmentVariableIsSet(name);
    const QByteArray m_before = qgetenv(name);
};

} // namespace hubtest
