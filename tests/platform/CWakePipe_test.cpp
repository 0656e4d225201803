#include "platform/CWakePipe.h"

#include "platform/CRawEthernet.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <vector>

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

// Wake-ups from several threads while the owner waits and drains: none is lost, and once
// they stop and the owner has drained, the pipe is empty (a byte left behind would make
// every later wait return at once).
TEST(CWakePipe, ConcurrentWakesAreNeverLostNorLeftBehind) {
    platform::CWakePipe wake;
    ASSERT_TRUE(wake.IsOpen());
    std::atomic<bool> done{false};
    std::atomic<int> woken{0};
    std::thread owner([&] {
        while (!done) {
            pollfd entry{wake.ReadFd(), POLLIN, 0};
            if (poll(&entry, 1, 10) == 1)
                woken += wake.Drain();
        }
    });
    std::vector<std::thread> wakers;
    for (int t = 0; t < 4; ++t)
        wakers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                wake.Wake();
        });
    for (std::thread& waker : wakers)
        waker.join();
    done = true;
    owner.join();
    EXPECT_GT(woken, 0);
    wake.Drain();
    pollfd entry{wake.ReadFd(), POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0);
    EXPECT_FALSE(wake.Drain());

    // More wake-ups than the pipe holds still count as one, and leave nothing behind.
    for (int i = 0; i < 100000; ++i)
        wake.Wake();
    EXPECT_TRUE(wake.Drain());
    EXPECT_FALSE(wake.Drain());
    EXPECT_EQ(poll(&entry, 1, 0), 0);
    wake.Wake();
    EXPECT_TRUE(wake.Drain());
}
