#include "mme/TBoundedArrivalMap.h"

#include <gtest/gtest.h>
#include <string>

TEST(TBoundedArrivalMap, EvictsTheEntryStartedLongestAgoWhateverItsKey) {
    TBoundedArrivalMap<int, std::string> map(3);
    bool evicted = true;
    // Keys fall while they arrive: the oldest entry has the highest key.
    for (int key : {30, 20, 10}) {
        map.Start(key, evicted) = "v" + std::to_string(key);
        EXPECT_FALSE(evicted);
    }
    map.Start(40, evicted);
    EXPECT_TRUE(evicted);
    EXPECT_EQ(map.Find(30), nullptr);
    ASSERT_NE(map.Find(10), nullptr);
    EXPECT_EQ(*map.Find(10), "v10");

    // A restart empties the entry and makes it the newest.
    EXPECT_EQ(map.Start(20, evicted), "");
    EXPECT_FALSE(evicted);
    map.Start(50, evicted);
    EXPECT_TRUE(evicted);
    EXPECT_EQ(map.Find(10), nullptr);
    EXPECT_NE(map.Find(20), nullptr);
    EXPECT_EQ(map.Size(), 3u);

    // Taking or erasing makes room without evicting anyone.
    *map.Find(40) = "forty";
    EXPECT_EQ(map.Take(40), "forty");
    EXPECT_EQ(map.Take(40), "");
    map.Erase(50);
    EXPECT_EQ(map.Size(), 1u);
    map.Start(60, evicted);
    map.Start(70, evicted);
    EXPECT_FALSE(evicted);
    map.Start(80, evicted);
    EXPECT_TRUE(evicted);
    EXPECT_EQ(map.Find(20), nullptr) << "the oldest left after the removals";
    EXPECT_EQ(map.Size(), 3u);
}
