/*
 * Checks one table of site times against a fixed now, so the kept texts follow from the clock in
 * the test and not from the day it runs.
 */
#include "report/SiteTime.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

TEST(AbsoluteSiteTime, RelativeTimesBecomeADateAndTime)
{
    // Thirty seconds before 12:30 is 12:29:30, kept as 12:29, so a relative time is cut to the
    // minute and not rounded. Days ago give a date alone, and an impossible hour such as 25:00
    // leaves the text as it was.
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 30));
    const struct
    {
        const char* site;
        const char* kept;
    } cases[] = {
        {"刚刚", "2026-12-17 12:30"},
        {"12分钟前", "2026-12-17 12:18"},
        {"45分前", "2026-12-17 11:45"},
        {"3小时前", "2026-12-17 09:30"},
        {"30秒前", "2026-12-17 12:29"},
        {"2天前", "2026-12-15"},
        {"今天12:00更新", "2026-12-17 12:00"},
        {"今天 08:05", "2026-12-17 08:05"},
        {"昨天 22:52", "2026-12-16 22:52"},
        {"前天 07:00", "2026-12-15 07:00"},
        {"12-16 09:00", "2026-12-16 09:00"},
        {"12-31 09:00", "2025-12-31 09:00"}, // still to come this year: last year's
        {"2026-12-01", "2026-12-01"},        // a date without a time stays
        {"2026-12-16 10:00:05", "2026-12-16 10:00:05"},
        {"连载中", "连载中"},
        {"昨天 25:00", "昨天 25:00"},
        {"", ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(AbsoluteSiteTime(QString::fromUtf8(row.site), now), QString::fromUtf8(row.kept)) << row.site;
}

} // namespace
} // namespace qw
