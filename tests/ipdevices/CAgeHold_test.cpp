#include "ipdevices/CAgeHold.h"

#include <gtest/gtest.h>

namespace {

// An entry of age 4 ticks: a full queue holds it for at most 8 ticks in all since it was
// last heard, whether they come one by one or at once; ticks not held count in full and
// use up none of that. The hold ends once per hearing.
TEST(CAgeHold, HeldTicksCountTowardTheAgeAgainOnceTheyReachTwiceItSinceTheEntryWasHeard) {
    const uint64_t age = 4;
    const struct Step {
        const char* what;
        bool heard; // before the step
        uint64_t ticks;
        bool held;
        uint64_t ageing;
        bool wasHeld;
        bool ended;
    } steps[] = {
        {"not held: every tick ages", false, 3, false, 3, false, false},
        {"held, one by one", false, 1, true, 0, true, false},
        {"held, several at once", false, 6, true, 0, true, false},
        {"the last held tick", false, 1, true, 0, true, false},
        {"past the bound: ages, the hold ends", false, 1, true, 1, false, true},
        {"ended once", false, 2, true, 2, false, false},
        {"heard: held afresh", true, 1, true, 0, true, false},
        {"across the bound at once", false, 9, true, 2, true, true},
        {"heard: its hold starts afresh", true, 0, true, 0, false, false},
    };
    CAgeHold hold;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.heard)
            hold.Heard();
        const CAgeHold::Step passed = hold.Pass(step.ticks, step.held, age);
        EXPECT_EQ(passed.ageing, step.ageing);
        EXPECT_EQ(passed.held, step.wasHeld);
        EXPECT_EQ(passed.ended, step.ended);
    }
    EXPECT_EQ(hold.HeldTicks(), 0u);
}

} // namespace
