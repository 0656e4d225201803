// The admission rate of GUI connections per user, on a fake clock.
#include "glue/CAdmissionRate.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using vxtest::FakeClock;

TEST(CAdmissionRate, EachUserButRootWithinItsRateInAnyWindow) {
    const struct Step {
        uint64_t at;
        uint32_t uid;
        bool admitted;
    } steps[] = {
        {0, 1000, true},      {10, 1000, true},    {20, 1000, true}, // three in the window
        {30, 1000, false},    {9999, 1000, false},                   // a fourth is not, nor at its end
        {40, 1001, true},                                            // others have their own rate
        {50, 0, true},        {60, 0, true},       {70, 0, true},    {80, 0, true}, // root is never held
        {10000, 1000, true},                       // the first has left the window
        {10001, 1000, false},                      // the second not yet
        {10010, 1000, true},  {10020, 1000, true}, // now it has, then the third
        {10021, 1000, false},
    };
    FakeClock clock(0);
    CAdmissionRate rate(3, 10000, clock.AsFunction());
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "user " << step.uid << " at " << step.at);
        clock.Set(step.at);
        EXPECT_EQ(rate.Admit(step.uid), step.admitted);
    }
    // Users leave the table once they have nothing left to count or to write.
    clock.Set(100000);
    rate.Flush(); // writes the last refusal
    EXPECT_EQ(rate.Users(), 1u);
    clock.Advance(10000);
    rate.Flush();
    EXPECT_EQ(rate.Users(), 0u);
}

TEST(CAdmissionRate, RefusalsInOneLinePerUserAndWindow) {
    vxtest::CLogCapture log;
    FakeClock clock(0);
    CAdmissionRate rate(1, 1000, clock.AsFunction());
    const std::string line = "[glue] user 1000 is over its 1 admissions per 1000 ms: ";
    ASSERT_TRUE(rate.Admit(1000));
    for (int i = 0; i < 50; ++i) {
        clock.Advance(10);
        EXPECT_FALSE(rate.Admit(1000));
    }
    // The first refusal at once, the rest held back for the window's end.
    EXPECT_EQ(log.Count(line), 1u) << log.Text();
    EXPECT_TRUE(log.Has(line + "1 connections refused\n"));
    ASSERT_TRUE(rate.NextFlush());
    EXPECT_EQ(*rate.NextFlush(), 10u + 1000);
    clock.Set(*rate.NextFlush() - 1);
    rate.Flush();
    EXPECT_EQ(log.Count(line), 1u);
    clock.Advance(1);
    rate.Flush();
    EXPECT_TRUE(log.Has(line + "49 connections refused\n")) << log.Text();
    EXPECT_FALSE(rate.NextFlush());
}
