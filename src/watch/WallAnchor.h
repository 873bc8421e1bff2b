#pragma once
// The wall clock as the schedule sees it: a wall time and its offset from UTC taken at one
// moment of the boot clock, and carried forward by the boot clock, which goes on through
// sleep and never jumps. When the system clock is set (NTP correcting hours a minute after
// login, on a machine that also boots another system) the two part ways; the caller takes the
// wall time and the offset again once they are more than a minute apart (Drifted, Take), so a book's hours
// are not hours off all session.
// Pure: the caller reads both clocks, so the tests need no clock of their own.

#include "watch/BookHabits.h"
#include "watch/BootClock.h"

#include <chrono>

namespace qw {

class WallAnchor
{
public:
    /// The system clock may drift this far from the boot clock before it is taken again.
    static constexpr std::chrono::minutes kLargestDrift{1};

    WallAnchor(BootClock::time_point boot, WallTime wall, std::chrono::minutes utcOffset);

    WallTime WallAt(BootClock::time_point boot) const;
    std::chrono::minutes UtcOffset() const { return m_utcOffset; }

    /// The system clock reads `wall` at `boot`: more than kLargestDrift from what the anchor
    /// gives (the clock was set).
    bool Drifted(BootClock::time_point boot, WallTime wall) const;
    /// Takes the wall time and the offset of local time again, at `boot`.
    void Take(BootClock::time_point boot, WallTime wall, std::chrono::minutes utcOffset);

private:
    BootClock::time_point m_boot;
    WallTime m_wall;
    std::chrono::minutes m_utcOffset;
};

} // namespace qw
