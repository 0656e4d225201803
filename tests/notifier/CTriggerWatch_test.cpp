/*
 * Runs the watch with real files and real time. The callback raises an atomic counter, which the
 * tests poll with a deadline or read after a pause, because the call comes from the watch's side
 * while the test goes on.
 */
#include "notifier/CTriggerWatch.h"

#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Returns at the first call, so a second one goes unnoticed here; a test that cares has to wait
// and compare the count itself.
bool WaitFor(const std::atomic<int>& calls, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (calls == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return calls != 0;
}

TEST(TriggerWatch, CallsBackOnceWhenTheFileGoes) {
    vxtest::TempDir dir;
    dir.Write("notify", "reboot");
    std::atomic<int> calls{0};
    CTriggerWatch watch(dir.File("notify"), 50ms, [&] { ++calls; });
    // Spans several 50 ms intervals, so the file is looked at more than once while it exists.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(0, calls) << "called while the file exists";
    ASSERT_EQ(0, unlink(dir.File("notify").c_str()));
    EXPECT_TRUE(WaitFor(calls, 2000ms));
    // Coming back does not matter any more: the watch has ended.
    dir.Write("notify", "reboot");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(1, calls);
}

TEST(TriggerWatch, MissingFileIsGoneAtOnce) {
    vxtest::TempDir dir;
    std::atomic<int> calls{0};
    auto start = Clock::now();
    // The interval is 10 s but the limit 2 s, so this passes only if the file is checked before
    // the first wait.
    CTriggerWatch watch(dir.File("notify"), 10s, [&] { ++calls; });
    EXPECT_TRUE(WaitFor(calls, 2000ms));
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST(TriggerWatch, StopEndsTheWaitPromptlyWithoutCallback) {
    vxtest::TempDir dir;
    dir.Write("notify", "reboot");
    std::atomic<int> calls{0};
    auto start = Clock::now();
    {
        CTriggerWatch watch(dir.File("notify"), 10s, [&] { ++calls; });
        std::this_thread::sleep_for(50ms);
        // Stopping comes before the removal, so the missing file must no longer cause a call. The
        // end of the scope destroys the watch inside the measured time, so its destructor must not
        // sit out the 10 s either.
        watch.Stop();
        ASSERT_EQ(0, unlink(dir.File("notify").c_str()));
    }
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(0, calls);
}

} // namespace
