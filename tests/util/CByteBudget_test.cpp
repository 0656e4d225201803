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
    target = std::move(moved); // the target's own 30 bytes go back
    EXPECT_EQ(budget->Used(), 10u);
    EXPECT_EQ(target.Size(), 10u);

    // Without a budget every size is granted.
    CByteBudget::Claim free;
    EXPECT_TRUE(free.Resize(UINT64_MAX));
}
