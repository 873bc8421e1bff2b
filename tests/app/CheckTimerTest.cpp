/*
 * Checks the rules of the check timer's period: a positive value makes it tick, 0 or a negative
 * one stops it, and only a different value starts the interval anew.
 */
#include "app/CheckTimer.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace qw {
namespace {

TEST(CheckTimer, PeriodRules)
{
    CheckTimer timer;
    EXPECT_EQ(timer.Period(), 0);
    EXPECT_EQ(timer.RemainingTime(), -1) << "stopped";

    timer.SetPeriod(-5);
    EXPECT_EQ(timer.Period(), 0) << "negative counts as 0";
    EXPECT_EQ(timer.RemainingTime(), -1);

    timer.SetPeriod(5000);
    // After 60 ms about 4940 ms are left, clearly below 4990. If setting 5000 again restarted the
    // interval, the remaining time would jump back up.
    QTest::qWait(60);
    const int before = timer.RemainingTime();
    ASSERT_GE(before, 0);
    ASSERT_LT(before, 4990);
    timer.SetPeriod(5000);
    EXPECT_LE(timer.RemainingTime(), before) << "the same period does not restart the interval";

    timer.SetPeriod(4000);
    EXPECT_GT(timer.RemainingTime(), 3900) << "a new period starts a full interval now";
    EXPECT_EQ(timer.Period(), 4000);

    timer.SetPeriod(0);
    EXPECT_EQ(timer.RemainingTime(), -1);
}

TEST(CheckTimer, TicksWhilePositive)
{
    CheckTimer timer;
    QSignalSpy ticks(&timer, &CheckTimer::Tick);
    timer.SetPeriod(10);
    EXPECT_TRUE(ticks.wait(2000));
    timer.SetPeriod(0);
    const auto seen = ticks.count();
    QTest::qWait(50);
    EXPECT_EQ(ticks.count(), seen) << "no tick after the period is 0";
}

} // namespace
} // namespace qw
