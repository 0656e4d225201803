#include "network/CWorkerPacing.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

using Verdict = CWorkerPacing::Verdict;

TEST(WorkerPacing, NothingPendingWaitsForAPacketOrTheIdleTime) {
    struct Case {
        bool pending;
        unsigned long next;
        unsigned long wait;
    } const cases[] = {
        {false, 0, 250},   // an empty scheduler also answers 0: not "at once"
        {true, 0, 0},      // a task due at once
        {true, 40, 40},    // the earliest task's delay, unchanged
        {true, 9000, 9000} // no bound of the worker's own while tasks are pending
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWorkerPacing::Wait(c.pending, c.next), c.wait) << c.pending << " " << c.next;
}

TEST(WorkerPacing, MoreThanAThousandPassesInOneSecondPauseUntilTheSecondIsOver) {
    vxtest::FakeClock clock;
    CWorkerPacing pacing(clock.AsFunction());
    for (int pass = 0; pass < CWorkerPacing::cMaxPassesPerSecond; ++pass)
        ASSERT_EQ(pacing.Pass(false), Verdict::Go) << pass;
    EXPECT_EQ(pacing.Pass(false), Verdict::PauseFirst);
    clock.Advance(999);
    EXPECT_EQ(pacing.Pass(false), Verdict::Pause);
    EXPECT_EQ(pacing.Pass(false), Verdict::Pause);
    clock.Advance(1); // a new second starts counting afresh
    for (int pass = 0; pass < CWorkerPacing::cMaxPassesPerSecond; ++pass)
        ASSERT_EQ(pacing.Pass(false), Verdict::Go) << pass;
    EXPECT_EQ(pacing.Pass(false), Verdict::PauseFirst);
}

TEST(WorkerPacing, PassesSpreadOverSecondsNeverPause) {
    vxtest::FakeClock clock;
    CWorkerPacing pacing(clock.AsFunction());
    // 900 passes in each of ten seconds, one every millisecond or so.
    for (int pass = 0; pass < 9000; ++pass) {
        ASSERT_EQ(pacing.Pass(false), Verdict::Go) << pass;
        clock.Advance(pass % 9 == 0 ? 2 : 1);
    }
}

// Passes that each took a packet are work the segment asked for, however many: a flood of
// frames is never paused (the frames after it would overflow the socket), and only the idle
// passes of a second count towards its limit.
TEST(WorkerPacing, PassesThatTookAPacketNeverPauseNorCount) {
    vxtest::FakeClock clock;
    CWorkerPacing pacing(clock.AsFunction());
    for (int pass = 0; pass < 100000; ++pass)
        ASSERT_EQ(pacing.Pass(true), Verdict::Go) << pass;
    for (int pass = 0; pass < CWorkerPacing::cMaxPassesPerSecond; ++pass) {
        ASSERT_EQ(pacing.Pass(false), Verdict::Go) << pass;
        ASSERT_EQ(pacing.Pass(true), Verdict::Go) << pass;
    }
    EXPECT_EQ(pacing.Pass(false), Verdict::PauseFirst);
}
