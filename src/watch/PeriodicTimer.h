#pragma once
// The check timer as the watch sees it: a period in milliseconds, 0 meaning stopped.
// The watch sets it to 0 while a confirmation box is open so ticks do not pile up behind it.

namespace qw {

class PeriodicTimer
{
public:
    virtual ~PeriodicTimer() = default;
    virtual int Period() const = 0;
    /// Negative counts as 0; the current value changes nothing; another positive value
    /// restarts the interval from now.
    virtual void SetPeriod(int milliseconds) = 0;
};

} // namespace qw
