#include "util/CStandingClock.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <memory>
#include <utility>

using util::CStandingClock;

// Only time in which at least one run lives counts: runs that overlap count it once, and the
// gap between runs (a refresh, a layer dropped for idleness) counts for nothing.
TEST(CStandingClock, CountsOnlyTheTimeInWhichARunLivesAndOverlapsOnce) {
    vxtest::FakeClock source(5000);
    auto clock = std::make_shared<CStandingClock>(source.AsFunction());
    source.Advance(700);
    EXPECT_EQ(clock->Now(), 0u) << "no run yet";
    {
        CStandingClock::CRun monitor(clock);
        source.Advance(300);
        EXPECT_EQ(clock->Now(), 300u);
        {
            CStandingClock::CRun engine(clock);
            source.Advance(200);
        }
        EXPECT_EQ(clock->Now(), 500u) << "overlapping runs count once";
        source.Advance(100);
        CStandingClock::CRun moved = std::move(monitor);
        source.Advance(100);
        EXPECT_EQ(clock->Now(), 700u) << "a moved run goes on";
    }
    source.Advance(60000);
    EXPECT_EQ(clock->Now(), 700u) << "the gap counts for nothing";
    CStandingClock::CRun next(clock);
    source.Advance(50);
    EXPECT_EQ(clock->Now(), 750u);
}
