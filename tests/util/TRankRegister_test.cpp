#include "util/TRankRegister.h"

#include <gtest/gtest.h>
#include <string>

using util::TRankRegister;

TEST(TRankRegister, AKeyKeepsItsFirstRankAndRanksFollowTheOrderOfFirstAdmission) {
    TRankRegister<std::string> ranks(8);
    TRankRegister<std::string> other(8);
    const uint64_t real = ranks.Hold("real");
    const uint64_t elsewhere = other.Hold("elsewhere");
    const uint64_t invented = ranks.Hold("invented");
    EXPECT_LT(real, elsewhere); // one order across registers
    EXPECT_LT(elsewhere, invented);
    EXPECT_EQ(ranks.Find("nobody"), 0u);
    ranks.Hear("nobody"); // hearing gives no rank
    EXPECT_EQ(ranks.Find("nobody"), 0u);

    // A table made afresh lets go and admits again: the rank stays.
    ranks.Release("real");
    EXPECT_EQ(ranks.Find("real"), real);
    EXPECT_EQ(ranks.Hold("real"), real);
    EXPECT_EQ(ranks.Size(), 2u);
}

TEST(TRankRegister, PastItsBoundItForgetsTheIdleKeyUnheardLongestNeverAHeldOne) {
    TRankRegister<int> ranks(3);
    for (int key = 1; key <= 3; ++key)
        ranks.Hold(key);
    ranks.Hold(1); // held twice: one release leaves it held
    ranks.Release(1);
    ranks.Release(2);
    ranks.Release(3);
    ranks.Hear(2); // 3 is now the idle key unheard longest

    ranks.Hold(4);
    EXPECT_EQ(ranks.Find(3), 0u);
    EXPECT_NE(ranks.Find(2), 0u);
    EXPECT_NE(ranks.Find(1), 0u);

    // When every key is held the bound gives way: a held key is never forgotten.
    ranks.Hold(2);
    ranks.Hold(5);
    EXPECT_EQ(ranks.Size(), 4u);
    ranks.Release(5); // back to the bound: the idle key goes at once
    EXPECT_EQ(ranks.Size(), 3u);
    EXPECT_EQ(ranks.Find(5), 0u);
    ranks.Release(42); // unknown: nothing happens
    ranks.Release(1);
    ranks.Release(1); // more releases than holds change nothing
    EXPECT_NE(ranks.Find(1), 0u);
}
