#include "samples/lists/HubHeaderCollapse.h"

#include <algorithm>
#include <cmath>

namespace {
double s_lastTall = 235;
}

HubHeaderCollapse::HubHeaderCollapse(QObject *parent)
    : QObject(parent)
    , m_tall(s_lastTall)
{
}

void HubHeaderCollapse::setFraction(double fraction)
{
    // The rows above the list lift only under a folded head.
    if (fraction < 1 && m_lift != 0) {
        m_lift = 0;
        emit liftChanged();
    }
    if (m_fraction == fraction)
        return;
    m_fraction = fraction;
    emit fractionChanged();
}

void HubHeaderCollapse::setTall(double tall)
{
    if (m_tall == tall)
        return;
    m_tall = tall;
    emit tallChanged();
}

double HubHeaderCollapse::lastTall()
{
    return s_lastTall;
}

void HubHeaderCollapse::setLastTall(double tall)
{
    s_lastTall = tall;
}

void HubHeaderCollapse::note(double offset, double room)
{
    const double run = travel();
    if (run > 1 && 2 * run < room) {
        const double target = std::clamp(offset / run, 0.0, 1.0);
        if (run * std::abs(target - m_fraction) < 0.5) {
            if ((target == 0 && m_fraction != 0) || (target == 1 && m_fraction != 1))
                setFraction(target);
            return;
        }
        setFraction(target);
        return;
    }
    setFraction(0);
}

void HubHeaderCollapse::measured(double height)
{
    if (height > 0 && std::abs(height - m_tall) > 0.5) {
        s_lastTall = height;
        setTall(height);
    }
}

double HubHeaderCollapse::slack(double tallGap, double compactGap) const
{
    if (m_tall <= 0)
        return 0;
    return (tallGap + std::max(m_tall - compactHeight, 0.0) - compactGap) * (1 - m_fraction);
}

double HubHeaderCollapse::slackAtRestIfResting(double tallGap, double compactGap) const
{
    return m_fraction != 0 ? 0 : slackAtRest(tallGap, compactGap);
}

double HubHeaderCollapse::slackAtRest(double tallGap, double compactGap) const
{
    if (m_tall <= 0)
        return 0;
    return tallGap + std::max(m_tall - compactHeight, 0.0) - compactGap;
}

void HubHeaderCollapse::setPageScroll(bool on, double extra)
{
    extra = on ? std::max(extra, 0.0) : 0.0;
    const double lift = std::min(m_lift, extra);
    if (on == m_pageScroll && extra == m_extra && lift == m_lift)
        return;
    m_pageScroll = on;
    m_extra = extra;
    m_lift = lift;
    emit liftChanged();
}

double HubHeaderCollapse::scrollPage(double pixels)
{
    const double run = std::max(travel(), 0.0);
    const bool folds = run > 1;
    const double now = (folds ? m_fraction * run : 0.0) + m_lift;
    const double total = (folds ? run : 0.0) + m_extra;
    const double next = std::clamp(now + pixels, 0.0, total);
    const double left = pixels - (next - now);
    const double fraction = folds ? std::min(next / run, 1.0) : 0.0;
    const double lift = std::max(next - (folds ? run : 0.0), 0.0);
    if (fraction != m_fraction) {
        m_fraction = fraction;
        emit fractionChanged();
    }
    if (lift != m_lift) {
        m_lift = lift;
        emit liftChanged();
    }
    return left;
}

double HubHeaderCollapse::pageToGo() const
{
    const double run = std::max(travel(), 0.0);
    const bool folds = run > 1;
    const double now = (folds ? m_fraction * run : 0.0) + m_lift;
    const double total = (folds ? run : 0.0) + m_extra;
    return std::max(0.0, total - now);
}

double HubHeaderCollapse::hiddenBelow(double tallGap, double compactGap) const
{
    return slack(tallGap, compactGap) + m_extra - m_lift;
}
