#include "app/CheckTimer.h"

namespace qw {

CheckTimer::CheckTimer(QObject* parent) : QObject(parent)
{
    // A coarse timer may shift its ticks by 5%; the watch expects "one full period from now".
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CheckTimer::Tick);
}

void CheckTimer::SetPeriod(int milliseconds)
{
    const int period = milliseconds < 0 ? 0 : milliseconds;
    if (period == m_period)
        return; // a running interval goes on undisturbed
    m_period = period;
    if (period == 0)
        m_timer.stop();
    else
        m_timer.start(period);
}

} // namespace qw
