/*
 * Exercises how claims share one CByteBudget: plain accounting first, then the held-back part with
 * its waiting queue, then newcomers that lose their room to a more senior one. Claims are built on
 * a shared budget and grow or shrink through Resize or TakeHeldBack, whose bool says whether the
 * request was granted. The braced pair given to a claim is its rank, where the lower value is the
 * more senior. Each test builds its own budget, so order within a test matters but order between
 * tests does not.
 */
#include "util/CByteBudget.h"

#include <gtest/gtest.h>
#include <utility>

using util::CByteBudget;

TEST(CByteBudget, ClaimsShareTheLimitAndGiveTheirBytesBackWhenTheyEnd) {
    auto budget = std::make_shared<CByteBudget>(100);
    CByteBudget::Claim first(budget);
    EXPECT_TRUE(first.Resize(60));
    {
        CByteBudget::Claim second(budget);
        EXPECT_FALSE(second.Resize(41)); // refused: nothing changes
        EXPECT_EQ(second.Size(), 0u);
        EXPECT_TRUE(second.Resize(40));
        EXPECT_EQ(budget->Used(), 100u);
        // The other claim's 40 bytes leave room for exactly the 60 held here, so one more byte
        // would make 101.
        EXPECT_FALSE(first.Resize(61));
        EXPECT_TRUE(first.Resize(10)); // shrinking is always granted
        EXPECT_EQ(budget->Used(), 50u);
    }
    EXPECT_EQ(budget->Used(), 10u);

    // A moved claim moves its bytes; the moved-from one holds none.
    CByteBudget::Claim moved(std::move(first));
    EXPECT_EQ(moved.Size(), 10u);
    EXPECT_EQ(budget->Used(), 10u);
    CByteBudget::Claim target(budget);
    ASSERT_TRUE(target.Resize(30));
    // Usage stands at 10 + 30 = 40 before this line and falls to 10 after it.
    target = std::move(moved); // the target's own 30 bytes go back
    EXPECT_EQ(budget->Used(), 10u);
    EXPECT_EQ(target.Size(), 10u);

    // Without a budget every size is granted.
    CByteBudget::Claim free;
    EXPECT_TRUE(free.Resize(UINT64_MAX));
}

TEST(CByteBudget, TheHeldBackPartGoesToOneClaimAtATimeTheMostSeniorWaitingFirst) {
    auto budget = std::make_shared<CByteBudget>(100, 40);
    CByteBudget::Claim block(budget);
    EXPECT_FALSE(block.Resize(61)) << "ordinary claims never reach the held-back part";
    ASSERT_TRUE(block.Resize(60));

    // The ranks differ from the order of asking below: the junior asks before the senior, so being
    // served first must come from rank, not arrival.
    CByteBudget::Claim junior(budget, {5, 0}), senior(budget, {1, 0}), first(budget, {9, 0});
    EXPECT_FALSE(first.TakeHeldBack(41)) << "more than the part";
    ASSERT_TRUE(first.TakeHeldBack(30));
    EXPECT_TRUE(first.HoldsHeldBack());
    EXPECT_EQ(budget->Used(), 90u);
    EXPECT_TRUE(first.Resize(40)) << "it resizes within the part";
    EXPECT_FALSE(first.Resize(41));

    EXPECT_FALSE(junior.TakeHeldBack(10));
    EXPECT_FALSE(senior.TakeHeldBack(10));
    // Usage drops from 100 back to the block's 60, and the part is free although two claims have
    // already been refused it.
    first.Resize(0); // gives the part back
    EXPECT_FALSE(junior.TakeHeldBack(10)) << "the senior waits for it";
    CByteBudget::Claim moved(std::move(senior));
    EXPECT_TRUE(moved.TakeHeldBack(10)) << "a moved claim keeps its place";
    EXPECT_FALSE(junior.TakeHeldBack(10));
    { CByteBudget::Claim ended(std::move(moved)); }
    EXPECT_EQ(budget->Used(), 60u) << "an ended claim gives the part back";
    EXPECT_TRUE(junior.TakeHeldBack(10));

    // A claim that stops waiting leaves the queue.
    CByteBudget::Claim late(budget, {0, 0});
    EXPECT_FALSE(late.TakeHeldBack(10));
    // Without this, rank {0, 0} would stay ahead of {7, 0} and the last request would be refused.
    late.Resize(0);
    junior.Resize(0);
    CByteBudget::Claim other(budget, {7, 0});
    EXPECT_TRUE(other.TakeHeldBack(10));
}

TEST(CByteBudget, AClaimWaitingForTheHeldBackPartThatFindsOrdinaryRoomLeavesTheQueue) {
    auto budget = std::make_shared<CByteBudget>(100, 40);
    CByteBudget::Claim block(budget), holder(budget, {9, 0}), senior(budget, {1, 0}), junior(budget, {5, 0});
    ASSERT_TRUE(block.Resize(60));
    ASSERT_TRUE(holder.TakeHeldBack(10));
    EXPECT_FALSE(senior.TakeHeldBack(20));
    // Ordinary room is 100 - 40 = 60, so shrinking the block to 40 leaves exactly the 20 the
    // senior wants.
    ASSERT_TRUE(block.Resize(40));
    ASSERT_TRUE(senior.Resize(20)) << "ordinary room freed meanwhile";
    holder.Resize(0);
    EXPECT_TRUE(junior.TakeHeldBack(10)) << "the senior no longer waits for the part";
}

TEST(CByteBudget, NewcomersTakeTheRoomOfJuniorNewcomersOnlyWhenThatMakesEnough) {
    struct Case {
        const char* name;
        uint64_t asked; // by the newcomer of rank 2
        bool granted;
        bool juniorsYield[2]; // the newcomers of ranks 3 and 4
    };
    // Four holders of 20 leave 20 free. Asking 35 lacks 15, which one junior covers; 60 needs both
    // juniors; 61 exceeds 20 + 40 by one byte.
    const Case cases[] = {
        {"fits beside them", 20, true, {false, false}},
        {"the most junior gives way", 35, true, {false, true}},
        {"both give way", 60, true, {true, true}},
        {"not even both make room: nothing is taken", 61, false, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto budget = std::make_shared<CByteBudget>(100);
        // Its rank is the most junior here, so if rank alone decided, it would be the first to
        // lose its room; it is not marked as a newcomer.
        CByteBudget::Claim held(budget, {9, 0}); // a block: never gives way
        ASSERT_TRUE(held.Resize(20));
        CByteBudget::Claim senior(budget, {1, 0}),
            juniors[2] = {CByteBudget::Claim(budget, {3, 0}), CByteBudget::Claim(budget, {4, 0})};
        for (CByteBudget::Claim* claim : {&senior, &juniors[0], &juniors[1]}) {
            claim->SetNewcomer(true);
            ASSERT_TRUE(claim->Resize(20));
        }
        // Each holder hears at once that its room was taken, to free what it held with it.
        bool told[2] = {false, false};
        for (size_t n = 0; n < 2; ++n)
            juniors[n].OnYield([&told, n] { told[n] = true; });
        CByteBudget::Claim asking(budget, {2, 0});
        asking.SetNewcomer(true);
        EXPECT_EQ(asking.Resize(c.asked), c.granted);
        for (size_t n = 0; n < 2; ++n) {
            EXPECT_EQ(juniors[n].Yielded(), c.juniorsYield[n]) << n;
            // A claim that yields loses all its bytes, even when fewer were missing, as with the
            // request for 35.
            EXPECT_EQ(juniors[n].Size(), c.juniorsYield[n] ? 0u : 20u) << n;
            EXPECT_EQ(told[n], c.juniorsYield[n]) << n;
        }
        // This matters most for the request for 61, which the senior's 20 bytes would have
        // satisfied.
        EXPECT_FALSE(senior.Yielded());
        EXPECT_EQ(held.Size(), 20u);
        EXPECT_LE(budget->Used(), 100u);
    }
}
