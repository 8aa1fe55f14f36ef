#pragma once

#include <QAnimationDriver>

namespace hubtest {

// Drives every Qt animation of the process by hand while it lives: a test
// steps it and reads an animated value at exact moments.
class AnimationClock final : public QAnimationDriver
{
public:
    AnimationClock() { install(); }
    ~AnimationClock() override { uninstall(); }

    void step(qint64 milliseconds)
    {
        m_elapsed += milliseconds;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

} // namespace hubtest
