// The rule that coalesces refreshes, on a fake clock.
#include "glue/CRefreshWindow.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <vector>

using vxtest::FakeClock;

namespace {

const uint64_t kWindow = 5000;

enum class Step { Ask, Ran, Due };

struct Case {
    uint64_t at; // on the fake clock, which starts at 0
    Step step;
    bool runs;          // Ask and Due: whether a refresh runs now
    uint64_t heldUntil; // afterwards; 0: nothing held
};

} // namespace

TEST(CRefreshWindow, FirstAskAtOnceTheRestAsOneAtTheWindowsEnd) {
    const Case cases[] = {
        {0, Step::Ask, true, 0},          // a lone ask runs at once
        {100, Step::Ask, false, 5000},    // asks within the window are held ...
        {4000, Step::Ask, false, 5000},   // ... as one
        {4999, Step::Due, false, 5000},   // not before the window's end
        {5000, Step::Due, true, 0},       // then they run, and a window opens
        {5001, Step::Due, false, 0},      // once
        {6000, Step::Ask, false, 10000},  // an ask in that window waits for its end
        {10000, Step::Due, true, 0},      //
        {16000, Step::Ask, true, 0},      // after a quiet window: at once again
        {30000, Step::Ran, false, 0},     // a new layer opens a window too
        {31000, Step::Ask, false, 35000}, //
        {32000, Step::Ran, false, 0},     // and covers what was held
        {33000, Step::Due, false, 0},     //
        {36000, Step::Ask, false, 37000}, // its window runs from the new layer
        {37000, Step::Due, true, 0},
    };
    FakeClock clock(0);
    CRefreshWindow window(kWindow, clock.AsFunction());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        clock.Set(c.at);
        switch (c.step) {
        case Step::Ask:
            EXPECT_EQ(window.Ask(), c.runs);
            break;
        case Step::Ran:
            window.Ran();
            break;
        case Step::Due:
            EXPECT_EQ(window.TakeDue(), c.runs);
            break;
        }
        EXPECT_EQ(window.HeldUntil().value_or(0), c.heldUntil);
    }
}

TEST(CRefreshWindow, AskingInALoopRefreshesOncePerWindowAndKeepsNoAskWaitingLonger) {
    // A client that asks every 7 ms for a minute, and the hub's timer that fires when due.
    FakeClock clock(0);
    CRefreshWindow window(kWindow, clock.AsFunction());
    std::vector<uint64_t> runs;
    uint64_t oldestUnserved = 0;
    bool unserved = false;
    uint64_t longestWait = 0;
    for (uint64_t now = 0; now <= 60000; now += 1) {
        clock.Set(now);
        bool ran = false;
        if (window.HeldUntil() && *window.HeldUntil() <= now)
            ran = window.TakeDue();
        if (now % 7 == 0) {
            if (window.Ask()) {
                ran = true;
            } else if (!unserved) {
                unserved = true;
                oldestUnserved = now;
            }
        }
        if (ran) {
            runs.push_back(now);
            if (unserved)
                longestWait = std::max(longestWait, now - oldestUnserved);
            unserved = false;
        }
    }
    ASSERT_EQ(runs.size(), 13u); // at 0, then at the end of each of the twelve windows
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i] - runs[i - 1], kWindow) << i;
    EXPECT_LE(longestWait, kWindow);
}

TEST(CRefreshWindow, AWindowOfNothingRunsEveryAsk) {
    FakeClock clock(0);
    CRefreshWindow window(0, clock.AsFunction());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(window.Ask()) << i;
    EXPECT_FALSE(window.HeldUntil());
}
