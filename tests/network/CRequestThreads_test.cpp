/*
 * Runs request bodies on threads of CRequestThreads and checks how they end: by returning, by
 * throwing or through the stop flag that each body receives and has to poll. A finished thread
 * still counts until a later Start or a Reap joins it. Threads end at their own pace, so the tests
 * wait on atomics that the bodies change, and call Reap inside WaitUntil. StopAndJoin comes last,
 * since Start refuses new bodies after it.
 */
#include "network/CRequestThreads.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using vxtest::WaitUntil;

TEST(RequestThreads, FinishedThreadsAreJoinedWhenTheNextStartsOrOnReap) {
    CRequestThreads threads;
    std::atomic<int> ran{0};
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(threads.Start([&](const std::atomic<bool>&) { ++ran; }));
        ASSERT_TRUE(WaitUntil([&] { return ran == i; }));
        // The body raises ran before its thread has ended; the pause gives the thread time to end,
        // so that the next Start can join it.
        std::this_thread::sleep_for(2ms);
    }
    // The bound leaves room for threads that are just ending; with no joining at all the count
    // would be 20.
    EXPECT_LE(threads.Count(), 3u); // each start joined what had finished before it
    ASSERT_TRUE(WaitUntil([&] {
        threads.Reap();
        return threads.Count() == 0;
    }));
}

TEST(RequestThreads, StopSetsEveryThreadsOwnFlagJoinsThemAndRefusesNewOnes) {
    CRequestThreads threads;
    std::atomic<int> waiting{0}, stopped{0};
    auto body = [&](const std::atomic<bool>& stop) {
        ++waiting;
        while (!stop) // a request waiting on the network, looking at its flag
            std::this_thread::sleep_for(1ms);
        ++stopped;
    };
    ASSERT_TRUE(threads.Start(body));
    ASSERT_TRUE(threads.Start(body));
    ASSERT_TRUE(WaitUntil([&] { return waiting == 2; }));
    threads.Reap(); // running threads are left alone
    EXPECT_EQ(threads.Count(), 2u);

    const auto start = std::chrono::steady_clock::now();
    threads.StopAndJoin();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(threads.Count(), 0u);

    bool ran = false;
    EXPECT_FALSE(threads.Start([&](const std::atomic<bool>&) { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(RequestThreads, ABodyThatThrowsEndsItsThreadOnly) {
    CRequestThreads threads;
    ASSERT_TRUE(threads.Start([](const std::atomic<bool>&) { throw std::runtime_error("no route"); }));
    ASSERT_TRUE(WaitUntil([&] {
        threads.Reap();
        return threads.Count() == 0;
    }));
}

TEST(RequestThreads, StartsBeyondTheCapAreRefusedWithOneLogLineUntilAThreadEnds) {
    vxtest::CLogCapture log;
    CRequestThreads threads(2);
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    auto body = [&](const std::atomic<bool>& stop) {
        ++ran;
        // Watching stop as well as release lets StopAndJoin end the third body, which runs while
        // release is false again.
        while (!release && !stop)
            std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(threads.Start(body));
    ASSERT_TRUE(threads.Start(body));
    EXPECT_FALSE(threads.Start(body));
    EXPECT_FALSE(threads.Start(body));
    const std::string refused = "[network] 2 request threads are running: further requests are refused\n";
    const std::string text = log.Text();
    EXPECT_NE(text.find(refused), std::string::npos) << text;
    // The first and the last match at the same place mean one line for both refusals.
    EXPECT_EQ(text.find(refused), text.rfind(refused)) << "logged once";

    release = true;
    ASSERT_TRUE(WaitUntil([&] {
        threads.Reap();
        return threads.Count() == 0;
    }));
    release = false;
    EXPECT_TRUE(threads.Start(body)); // room again
    ASSERT_TRUE(WaitUntil([&] { return ran == 3; }));
    threads.StopAndJoin();
}
