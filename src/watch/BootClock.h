#pragma once
// The clock the watch's schedule runs on. Unlike the steady clock it goes on while the
// machine sleeps, so a round that fell due during the night is seen as due on waking,
// not a night later.

#include <chrono>
#include <ctime>

namespace qw {

struct BootClock
{
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept
    {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

} // namespace qw
