#include "ipdevices/CQueryTurn.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(CQueryTurn, TheWaitAfterFailuresDoublesUpToTheCeilingAndAnAnswerEndsIt) {
    const CQueryTurn::Backoff backoff; // 5 s doubling to 320 s
    CQueryTurn turn;
    EXPECT_TRUE(turn.IsDue(0));
    std::vector<uint64_t> waits;
    uint64_t now = 1000;
    for (int failure = 0; failure < 9; ++failure) {
        turn.Failed(now, backoff);
        waits.push_back(turn.DueAt() - now);
        EXPECT_FALSE(turn.IsDue(turn.DueAt() - 1));
        EXPECT_TRUE(turn.IsDue(turn.DueAt()));
        now = turn.DueAt() + 1;
    }
    EXPECT_EQ(waits,
              (std::vector<uint64_t>{5000, 10000, 20000, 40000, 80000, 160000, 320000, 320000, 320000}));
    turn.Succeeded();
    EXPECT_TRUE(turn.IsDue(now));
    turn.Failed(now, backoff);
    EXPECT_EQ(turn.DueAt() - now, 5000u) << "the count starts afresh after an answer";
}

TEST(CQueryTurn, DevicesNotYetAskedGoFirstInTheirOrderThenFailedOnesByDueTime) {
    const CQueryTurn::Backoff backoff;
    auto make = [&](uint64_t queued, int failures, uint64_t failedAt) {
        CQueryTurn turn;
        for (int i = 0; i < failures; ++i)
            turn.Failed(failedAt, backoff);
        turn.Queue(queued);
        turn.Queue(queued + 100); // a second call keeps the place
        return turn;
    };
    const struct {
        const char* what;
        CQueryTurn first;
        CQueryTurn second;
    } cases[] = {
        {"never asked, queued earlier", make(1, 0, 0), make(2, 0, 0)},
        {"never asked, queued later, before a failed one", make(9, 0, 0), make(1, 1, 0)},
        {"failed, due earlier though queued later", make(9, 1, 0), make(1, 1, 1000)},
        {"failed once, before one failed twice at the same time", make(9, 1, 0), make(1, 2, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.first.GoesBefore(c.second)) << c.what;
        EXPECT_FALSE(c.second.GoesBefore(c.first)) << c.what;
    }
    CQueryTurn turn = make(5, 0, 0);
    EXPECT_TRUE(turn.Queued());
    turn.LeaveQueue();
    EXPECT_FALSE(turn.Queued());
}

} // namespace
