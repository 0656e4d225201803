#include "platform/CWakePipe.h"

#include "platform/CRawEthernet.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono;

TEST(CWakePipe, WakesAWaitAndCollapses) {
    platform::CRawEthernet os;
    platform::CWakePipe wake;
    ASSERT_TRUE(wake.IsOpen());
    EXPECT_FALSE(wake.Drain());
    wake.Wake();
    wake.Wake();
    auto start = steady_clock::now();
    os.Wait({wake.ReadFd()}, 5000);
    EXPECT_LT(steady_clock::now() - start, seconds(1));
    EXPECT_TRUE(wake.Drain());
    EXPECT_FALSE(wake.Drain());
    start = steady_clock::now();
    os.Wait({wake.ReadFd()}, 100);
    EXPECT_GE(steady_clock::now() - start, milliseconds(95));
}
