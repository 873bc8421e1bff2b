/*
 * Checks an anchor that pairs one boot-clock reading with one wall-clock reading and derives later
 * wall times from the boot clock alone. Each row moves both clocks on, sets the system clock off
 * by some amount, and looks at the anchor before and after it is taken again.
 */
#include "watch/WallAnchor.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using namespace std::chrono_literals;

TEST(WallAnchor, TheWallClockIsTakenAgainWhenItIsSetByMoreThanAMinute)
{
    const BootClock::time_point boot(100s);
    const WallTime wall = WallTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 17)) + 8h;
    struct Case
    {
        const char* name;
        std::chrono::milliseconds later; ///< on the boot clock
        std::chrono::milliseconds setBy; ///< what the system clock was set by meanwhile
        bool drifted;
    };
    const Case cases[] = {
        {"time passing", 10min, 0ms, false},
        {"a night asleep (the boot clock counts it)", 9h, 0ms, false},
        {"a small correction", 1min, 40s, false},
        {"exactly a minute", 1min, 1min, false},
        {"a dual-boot machine's zone, corrected", 1min, 8h, true},
        {"set back", 1min, -3h, true},
        {"just over a minute back", 5min, -61s, true},
    };
    // Row with 8h: the anchor expects 08:01 after a minute, the system says 16:01, so it has
    // drifted. Once taken again it gives 17:01 an hour later. Exactly 60s either way of the limit
    // matters: 1min is tolerated, -61s is not.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        WallAnchor anchor(boot, wall, 480min);
        const BootClock::time_point at = boot + row.later;
        const WallTime system = wall + row.later + row.setBy;
        EXPECT_EQ(anchor.Drifted(at, system), row.drifted);
        EXPECT_EQ(anchor.WallAt(at), wall + row.later) << "until it is taken again, the boot clock carries it";
        anchor.Take(at, system, 60min);
        EXPECT_EQ(anchor.WallAt(at + 1h), system + 1h);
        EXPECT_EQ(anchor.UtcOffset(), 60min);
        EXPECT_FALSE(anchor.Drifted(at + 1h, system + 1h));
    }
}

} // namespace
} // namespace qw
