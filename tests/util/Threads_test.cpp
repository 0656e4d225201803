/*
 * Exercises the thread wrapper, the recursive lock and the tick clock against real threads and
 * real time. Small thread subclasses supply the bodies, and atomics carry state between a body and
 * the test that started it. Where a body may outlive its thread object, the flags sit in a shared
 * block that both sides own. Sleeps and deadlines give the other thread time to act or bound a
 * wait.
 */
#include "util/CCriticalSection.h"
#include "util/CThread.h"
#include "util/OsTime.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

class CReturning : public util::CThread {
public:
    explicit CReturning(int value) : m_value(value) {}
    std::atomic<int> runs{0};

protected:
    int ThreadProc() override {
        ++runs;
        return m_value;
    }

private:
    int m_value;
};

class CBlocking : public util::CThread {
public:
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};

protected:
    int ThreadProc() override {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
        return 0;
    }
};

} // namespace

TEST(CThread, ExitCodeIsSignExtendedAndJoinHappensOnce) {
    CReturning thread(-1);
    ASSERT_TRUE(thread.Run());
    // Read before any explicit wait, so -1 is certain only if GetExitCode itself waits for the
    // body. Widening the int as unsigned would give 4294967295 on a 64-bit build.
    EXPECT_EQ(thread.GetExitCode(), static_cast<intptr_t>(-1));
    thread.WaitForThread();
    EXPECT_EQ(thread.GetExitCode(), static_cast<intptr_t>(-1));
    EXPECT_EQ(thread.runs, 1);
}

TEST(CThread, WaitWithoutRunReturnsAtOnce) {
    CReturning thread(5);
    // Without Run the body never executes, so the 5 is not reported and the exit code stays 0.
    thread.WaitForThread();
    EXPECT_EQ(thread.GetExitCode(), 0);
}

TEST(CThread, DestroyingUnjoinedThreadDetachesIt) {
    struct CFlags {
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
    };
    struct CDetached : util::CThread {
        explicit CDetached(std::shared_ptr<CFlags> f) : flags(std::move(f)) {}
        int ThreadProc() override {
            // Take what the body needs before the object may go away.
            std::shared_ptr<CFlags> own = flags;
            own->started = true;
            // Held until the test lets go; a destructor that joined would wait out the
            // ten seconds and then find the body finished.
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!own->release && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            own->finished = true;
            return 0;
        }
        std::shared_ptr<CFlags> flags;
    };
    auto flags = std::make_shared<CFlags>();
    {
        CDetached thread(flags);
        ASSERT_TRUE(thread.Run());
        // The body sets started after copying the shared pointer, so the object cannot be
        // destroyed before that copy exists.
        while (!flags->started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(flags->finished);
    flags->release = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flags->finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(flags->finished);
}

TEST(CCriticalSection, RecursiveAndReleasedAfterLastLeave) {
    util::CCriticalSection section;
    ASSERT_TRUE(section.Enter());
    ASSERT_TRUE(section.Enter());
    std::atomic<bool> got{false};
    std::thread other([&] {
        util::CCriticalSectionLocker lock(section);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Two Enter calls need two Leave calls: this one leaves one hold, so the other thread must
    // still be blocked after the pause.
    section.Leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    // Must come before join, because the other thread cannot finish until the last hold is gone.
    section.Leave();
    other.join();
    EXPECT_TRUE(got);
}

TEST(OsTime, MonotonicMilliseconds) {
    uint64_t a = util::osGetTickCount();
    uint64_t b = util::osGetTickCount();
    EXPECT_LE(a, b);
    // The ticks between b and c lie within the steady clock's time around them: milliseconds,
    // however long the machine keeps the test waiting.
    auto before = std::chrono::steady_clock::now();
    b = util::osGetTickCount();
    util::osSleep(150);
    uint64_t c = util::osGetTickCount();
    auto around =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_GE(c - b, 150u);
    // Ticks at 10.9 and 161.0 read as 10 and 161, a difference of 151, while the true 150.1 is cut
    // to 150.
    EXPECT_LE(c - b, static_cast<uint64_t>(around.count()) + 2); // both cut to whole milliseconds
    util::osSleep(0);
}
