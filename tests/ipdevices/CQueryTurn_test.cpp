/*
 * Checks a device's place in line for questions: how long failures hold it back, which of two
 * devices goes first, and which calls start or end its waiting. Turns are built by calling
 * TakeSlot, Failed and Queue in that order, then compared in pairs with GoesBefore. Times are
 * plain millisecond numbers passed in, so nothing sleeps and each edge can be hit exactly.
 */
#include "ipdevices/CQueryTurn.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(CQueryTurn, TheWaitAfterFailuresDoublesUpToTheCeilingWithASlotFreeItIsFiveSecondsAndAnAnswerEndsIt) {
    const CQueryTurn::Backoff backoff; // 5 s doubling to 320 s
    CQueryTurn turn;
    EXPECT_TRUE(turn.IsDue(0));
    std::vector<uint64_t> waits;
    uint64_t now = 1000;
    for (int failure = 0; failure < 9; ++failure) {
        turn.Failed(now, backoff);
        waits.push_back(turn.DueAt() - now);
        // The wait ends at DueAt itself, not one millisecond later; the ordering cases below that
        // fail exactly 5000 ms before now rely on this.
        EXPECT_FALSE(turn.IsDue(turn.DueAt() - 1));
        EXPECT_TRUE(turn.IsDue(turn.DueAt()));
        // MayRetry counts from the latest failure and does not double: after the third failure in
        // a row IsDue holds off for 20 s, yet a free slot may be used after 5 s.
        EXPECT_FALSE(turn.MayRetry(now + 4999)) << "with a slot free, 5 s after any failure";
        EXPECT_TRUE(turn.MayRetry(now + 5000));
        // The next failure comes just after the wait has run out, so the doubling has to follow
        // failures in a row, not overlapping waits: 1000 is due at 6000, the next failure at 6001
        // is due at 16001.
        now = turn.DueAt() + 1;
    }
    EXPECT_EQ(waits,
              (std::vector<uint64_t>{5000, 10000, 20000, 40000, 80000, 160000, 320000, 320000, 320000}));
    turn.Succeeded();
    EXPECT_TRUE(turn.IsDue(now));
    EXPECT_TRUE(turn.MayRetry(now));
    turn.Failed(now, backoff);
    EXPECT_EQ(turn.DueAt() - now, 5000u) << "the count starts afresh after an answer";
}

// Queue sequences and slot numbers come from one counter, as the owners number them.
TEST(CQueryTurn, NeverAskedFirstThenTheLeastRecentSlotAndFailedOnesLastWhileTheirWaitRuns) {
    const CQueryTurn::Backoff backoff; // 5 s at the first failure
    // Large enough that subtracting up to 5000 from this unsigned time cannot wrap.
    const uint64_t now = 100000;
    // A device given slot `slot` (0: never), failed `failures` times in a row at
    // `failedAt`, then queued as `queued`.
    auto make = [&](uint64_t slot, int failures, uint64_t failedAt, uint64_t queued) {
        CQueryTurn turn;
        if (slot != 0)
            turn.TakeSlot(slot);
        // All failures share one moment, so only their number sets the wait: two at now - 10 are
        // due at 109990, one at now - 4000 at 101000, which therefore goes first.
        for (int i = 0; i < failures; ++i)
            turn.Failed(failedAt, backoff);
        // Queued last, because taking a slot ends the waiting.
        turn.Queue(queued);
        turn.Queue(queued + 1000); // a second call keeps the place
        return turn;
    };
    // After the first case the expected winner is always the one queued later, so queue order
    // alone cannot pass.
    const struct {
        const char* what;
        CQueryTurn first;
        CQueryTurn second;
    } cases[] = {
        {"never asked, queued earlier", make(0, 0, 0, 50), make(0, 0, 0, 60)},
        {"never asked though queued later, before asked long ago", make(0, 0, 0, 90), make(1, 0, 0, 50)},
        {"asked long ago though queued later, before asked recently", make(10, 0, 0, 90), make(40, 0, 0, 50)},
        {"asked recently, before failed with its wait running", make(40, 0, 0, 90),
         make(10, 1, now - 10, 50)},
        {"failed with its wait over, by its slot like the rest", make(10, 1, now - 5000, 90),
         make(40, 0, 0, 50)},
        {"failed, due first though given its slot later", make(40, 1, now - 4000, 90),
         make(10, 2, now - 10, 50)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.first.GoesBefore(c.second, now)) << c.what;
        // The reverse must be false too, which rules out ties and pairs that each claim to go
        // first.
        EXPECT_FALSE(c.second.GoesBefore(c.first, now)) << c.what;
    }
}

// Within each part of the line, the device whose hosts were served least recently goes
// first, whatever its own order there; the parts keep their order.
TEST(CQueryTurn, WithinEachPartOfTheLineTheHostsServedLeastRecentlyGoFirst) {
    const CQueryTurn::Backoff backoff;
    const uint64_t now = 100000;
    auto make = [&](uint64_t slot, bool failed, uint64_t queued) {
        CQueryTurn turn;
        if (slot != 0)
            turn.TakeSlot(slot);
        // Due at now + 4990, so the wait is still running, and two failed turns tie on their due
        // time.
        if (failed)
            turn.Failed(now - 10, backoff);
        turn.Queue(queued);
        return turn;
    };
    const struct {
        const char* what;
        CQueryTurn first;
        uint64_t firstServed; // the slot its hosts were last given, 0: never
        CQueryTurn second;
        uint64_t secondServed;
    } cases[] = {
        {"never asked: a host never served though queued later", make(0, false, 90), 0, make(0, false, 50),
         30},
        {"never asked: the host served longer ago", make(0, false, 90), 20, make(0, false, 50), 30},
        {"never asked, equal hosts: queued first", make(0, false, 50), 30, make(0, false, 90), 30},
        {"asked before: the host served longer ago though its slot is later", make(40, false, 90), 20,
         make(10, false, 50), 30},
        {"asked before, equal hosts: the slot further back", make(10, false, 90), 30, make(40, false, 50),
         30},
        {"failed: the host served longer ago", make(40, true, 90), 20, make(10, true, 50), 30},
        {"never asked of a host just served, before asked before of one never served", make(0, false, 90), 99,
         make(10, false, 50), 0},
        {"asked before of a host just served, before failed of one never served", make(40, false, 90), 99,
         make(10, true, 50), 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.first.GoesBefore(c.second, now, c.firstServed, c.secondServed)) << c.what;
        // The served slots belong to the turns, so they swap places along with them.
        EXPECT_FALSE(c.second.GoesBefore(c.first, now, c.secondServed, c.firstServed)) << c.what;
    }
}

TEST(CQueryTurn, ASlotEndsTheWaitAndIsRememberedThroughAnswersAndFailures) {
    CQueryTurn turn;
    turn.Queue(5);
    EXPECT_TRUE(turn.Queued());
    EXPECT_FALSE(turn.Asked());
    turn.TakeSlot(6);
    EXPECT_FALSE(turn.Queued());
    EXPECT_TRUE(turn.Asked());
    turn.Failed(0, CQueryTurn::Backoff());
    turn.Succeeded();
    EXPECT_TRUE(turn.Asked());
    turn.Queue(7);
    // Leaving the queue ends the waiting without a slot being given.
    turn.LeaveQueue();
    EXPECT_FALSE(turn.Queued());
}

} // namespace
