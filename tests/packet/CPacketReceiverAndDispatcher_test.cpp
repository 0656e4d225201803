/*
 * Sends one frame through CPacketReceiverAndDispatcher, using dispatchers and waiters that return
 * preset answers and count their calls. Dispatchers are asked in the order they were added until
 * one claims the frame, and waiters until one is satisfied. The result comes from the waiters: a
 * claimed frame with no waiter present still gives false.
 */
#include "packet/CPacketReceiverAndDispatcher.h"

#include "TestFrames.h"

#include <gtest/gtest.h>

namespace {

const CMACAddress kAdapter(0x02, 0, 0, 0, 0, 1);

struct CountingDispatcher : IPacketDispatcher {
    explicit CountingDispatcher(bool claims) : claims(claims) {}
    bool Dispatch(const CMACAddress&, const IPacket&) override {
        ++calls;
        return claims;
    }
    bool claims;
    int calls = 0;
};

struct CountingWaiter : IPacketWaiter {
    explicit CountingWaiter(bool satisfied) : satisfied(satisfied) {}
    bool WaitSatisfied() const override {
        ++calls;
        return satisfied;
    }
    bool satisfied;
    // Mutable because WaitSatisfied is const but still has to count.
    mutable int calls = 0;
};

const vxtest::TestFrame kFrame(CMACAddress::Broadcast(), kAdapter, 0x88E1);

} // namespace

TEST(CPacketReceiverAndDispatcher, WithoutWaitersAnswersFalseEvenWhenClaimed) {
    CPacketReceiverAndDispatcher receiver;
    CountingDispatcher dispatcher(true);
    receiver.AddDispatcher(dispatcher);
    EXPECT_FALSE(receiver.PacketIndication(kAdapter, kFrame));
    EXPECT_EQ(dispatcher.calls, 1);
}

TEST(CPacketReceiverAndDispatcher, FirstClaimingDispatcherEndsTheChain) {
    CPacketReceiverAndDispatcher receiver;
    CountingDispatcher refuses(false), claims(true), never(true);
    receiver.AddDispatcher(refuses);
    receiver.AddDispatcher(claims);
    receiver.AddDispatcher(never);
    receiver.PacketIndication(kAdapter, kFrame);
    EXPECT_EQ(refuses.calls, 1);
    EXPECT_EQ(claims.calls, 1);
    EXPECT_EQ(never.calls, 0);
}

TEST(CPacketReceiverAndDispatcher, WaitersAskedAfterEveryFrameUntilOneIsSatisfied) {
    CPacketReceiverAndDispatcher receiver;
    CountingDispatcher refuses(false);
    CountingWaiter idle(false), satisfied(true), never(true);
    receiver.AddDispatcher(refuses);
    receiver.AddWaiter(idle);
    receiver.AddWaiter(satisfied);
    receiver.AddWaiter(never);
    EXPECT_TRUE(receiver.PacketIndication(kAdapter, kFrame));
    EXPECT_EQ(idle.calls, 1);
    EXPECT_EQ(satisfied.calls, 1);
    EXPECT_EQ(never.calls, 0);

    // With all three waiters now unsatisfied, the second frame gets past the one that stopped the
    // first, so the last waiter is asked for the first time and the answer turns to false.
    satisfied.satisfied = false;
    never.satisfied = false;
    EXPECT_FALSE(receiver.PacketIndication(kAdapter, kFrame));
    EXPECT_EQ(never.calls, 1);
}
