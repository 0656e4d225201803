#include "ipdevices/CQueryTurnRegister.h"

#include <gtest/gtest.h>

namespace {

CQueryTurn GivenSlot(uint64_t slot) {
    CQueryTurn turn;
    turn.Queue(slot - 1);
    turn.TakeSlot(slot);
    return turn;
}

// A flood of devices that come and go keeps the register at its capacity; those asked
// most recently stay, a turn comes back once, and a device never asked leaves nothing.
TEST(CQueryTurnRegister, KeepsTheMostRecentlyAskedWithinItsCapacityAndGivesEachBackOnce) {
    CQueryTurnRegister former(3);
    former.Keep("never asked", CQueryTurn());
    EXPECT_EQ(former.Size(), 0u);
    for (uint64_t slot = 10; slot <= 100; slot += 10)
        former.Keep("device " + std::to_string(slot), GivenSlot(slot));
    EXPECT_EQ(former.Size(), 3u);
    EXPECT_FALSE(former.Take("device 70").Asked()) << "gave way to later ones";
    CQueryTurn queued = GivenSlot(120);
    queued.Queue(130);
    former.Keep("device 80", queued); // kept again: its newer turn, without the wait
    const CQueryTurn back = former.Take("device 80");
    EXPECT_EQ(back.LastSlot(), 120u);
    EXPECT_FALSE(back.Queued());
    EXPECT_FALSE(former.Take("device 80").Asked()) << "given back once";
    EXPECT_EQ(former.Take("device 90").LastSlot(), 90u);
    EXPECT_EQ(former.Take("device 100").LastSlot(), 100u);
    EXPECT_EQ(former.Size(), 0u);
}

} // namespace
