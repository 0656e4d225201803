#include "ipdevices/CHostTurns.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Hosts by their last byte; 0 is no host.
QueryHosts Hosts(uint32_t announcer, uint32_t target) {
    return {announcer, target};
}

// Each case takes slots for the queries of `taken` (share 2) and asks whether `asking` may
// take one more.
TEST(CHostTurns, AQueryCountsAgainstItsAnnouncerAndItsTargetAndAHostNamedTwiceOnce) {
    const struct {
        const char* what;
        std::vector<QueryHosts> taken;
        QueryHosts asking;
        bool may;
    } cases[] = {
        {"nothing held", {}, Hosts(7, 7), true},
        {"the announcer holds one", {Hosts(7, 20)}, Hosts(7, 21), true},
        {"the announcer holds its share", {Hosts(7, 20), Hosts(7, 21)}, Hosts(7, 22), false},
        {"the target holds its share as a target", {Hosts(8, 20), Hosts(9, 20)}, Hosts(10, 20), false},
        {"the target holds its share as an announcer", {Hosts(20, 30), Hosts(20, 31)}, Hosts(10, 20), false},
        {"a host named twice counts once", {Hosts(7, 7)}, Hosts(7, 7), true},
        {"two of a host named twice", {Hosts(7, 7), Hosts(7, 7)}, Hosts(7, 7), false},
        {"no target: the announcer alone", {Hosts(7, 0), Hosts(7, 0)}, Hosts(7, 0), false},
        {"no announcer: the target alone", {Hosts(0, 20), Hosts(0, 20)}, Hosts(7, 20), false},
        {"other hosts hold theirs", {Hosts(8, 8), Hosts(8, 8), Hosts(9, 9), Hosts(9, 9)}, Hosts(7, 20), true},
        {"no host at all", {Hosts(0, 0), Hosts(0, 0), Hosts(0, 0)}, Hosts(0, 0), true},
    };
    for (const auto& c : cases) {
        CHostTurns turns(2, 16);
        uint64_t slot = 0;
        for (const QueryHosts& hosts : c.taken)
            turns.Take(hosts, ++slot);
        EXPECT_EQ(turns.MayTake(c.asking), c.may) << c.what;
    }
}

TEST(CHostTurns, AReleasedSlotCountsNoMoreAndTheShareIsAtLeastOne) {
    CHostTurns turns(0, 16);
    EXPECT_EQ(turns.Share(), 1u);
    turns.Take(Hosts(7, 20), 1);
    EXPECT_EQ(turns.Held(7), 1u);
    EXPECT_EQ(turns.Held(20), 1u);
    EXPECT_FALSE(turns.MayTake(Hosts(8, 20)));
    turns.Release(Hosts(7, 20));
    EXPECT_EQ(turns.Held(7), 0u);
    EXPECT_EQ(turns.Held(20), 0u);
    EXPECT_TRUE(turns.MayTake(Hosts(7, 20)));
    turns.Release(Hosts(7, 20)); // nothing held: nothing to count down
    EXPECT_EQ(turns.Held(7), 0u);
}

// A query's hosts were served when either of them last took a slot; a host the memory has
// let go sorts with the hosts never served, before every host remembered.
TEST(CHostTurns, TheLaterOfBothHostsIsWhenAQueryWasServedAndTheLeastRecentHostIsForgottenFirst) {
    CHostTurns turns(4, 3);
    EXPECT_EQ(turns.LastServed(Hosts(7, 7)), 0u);
    turns.Take(Hosts(7, 20), 1);
    turns.Take(Hosts(8, 8), 2);
    EXPECT_EQ(turns.LastServed(Hosts(7, 7)), 1u);
    EXPECT_EQ(turns.LastServed(Hosts(9, 20)), 1u);
    EXPECT_EQ(turns.LastServed(Hosts(7, 8)), 2u);
    EXPECT_EQ(turns.LastServed(Hosts(9, 0)), 0u);
    EXPECT_EQ(turns.Remembered(), 3u);

    turns.Take(Hosts(7, 7), 3); // 7 served again: 20 is now the least recent
    turns.Take(Hosts(9, 9), 4);
    EXPECT_EQ(turns.Remembered(), 3u);
    EXPECT_EQ(turns.LastServed(Hosts(20, 20)), 0u);
    EXPECT_EQ(turns.LastServed(Hosts(8, 8)), 2u);
    EXPECT_EQ(turns.LastServed(Hosts(7, 7)), 3u);
    EXPECT_EQ(turns.LastServed(Hosts(9, 9)), 4u);
    // What a forgotten host held still counts until its slot comes free.
    EXPECT_EQ(turns.Held(20), 1u);

    for (uint32_t host = 100; host < 1100; ++host) // fresh senders: the memory stays bounded
        turns.Take(Hosts(host, host), 5 + host);
    EXPECT_EQ(turns.Remembered(), 3u);
}

} // namespace
