#pragma once
// The main window's periodic check timer, with the period rules the watch relies on.

#include "watch/PeriodicTimer.h"

#include <QObject>
#include <QTimer>

namespace qw {

class CheckTimer : public QObject, public PeriodicTimer
{
    Q_OBJECT
public:
    explicit CheckTimer(QObject* parent = nullptr);

    int Period() const override { return m_period; }
    void SetPeriod(int milliseconds) override;

    /// Milliseconds to the next tick; -1 while stopped.
    int RemainingTime() const { return m_timer.remainingTime(); }

Q_SIGNALS:
    void Tick();

private:
    QTimer m_timer;
    int m_period = 0;
};

} // namespace qw
