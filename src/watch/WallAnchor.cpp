/*
 * Derives wall time by adding the boot time elapsed since the anchor was last taken.
 */
#include "watch/WallAnchor.h"

namespace qw {

WallAnchor::WallAnchor(BootClock::time_point boot, WallTime wall, std::chrono::minutes utcOffset)
    : m_boot(boot), m_wall(wall), m_utcOffset(utcOffset)
{
}

WallTime WallAnchor::WallAt(BootClock::time_point boot) const
{
    return m_wall + std::chrono::duration_cast<WallTime::duration>(boot - m_boot);
}

bool WallAnchor::Drifted(BootClock::time_point boot, WallTime wall) const
{
    // Anchored at 12:00, ten minutes later 12:10 is expected: a clock showing 12:11 is still
    // within the limit, 12:12 or 12:08 is not.
    const auto drift = wall - WallAt(boot);
    return drift > kLargestDrift || drift < -kLargestDrift;
}

void WallAnchor::Take(BootClock::time_point boot, WallTime wall, std::chrono::minutes utcOffset)
{
    m_boot = boot;
    m_wall = wall;
    m_utcOffset = utcOffset;
}

} // namespace qw
