/*
 * Tests the pieces from which larger packet tasks are built: sequences, a selector that picks a
 * task type by key, and tasks that wrap a function to run once, periodically or on a thread. They
 * share the task protocol: Drumbeat does a step and returns the wait until the next, Complete
 * tells when to stop, and Successful gives the outcome. Some tests beat a task directly, others
 * let a scheduler with a fake clock do it. Only the thread tests use real time.
 */
#include "packet/CAsyncFuntionTask.h"
#include "packet/CFunctionTask.h"
#include "packet/CPacketTaskScheduler.h"
#include "packet/CPacketTaskSelector.h"
#include "packet/CPacketTaskSequence.h"
#include "packet/CPeriodicFunctionTask.h"
#include "packet/TPacketTaskFailure.h"

#include "TestFrames.h"
#include "TestTasks.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

using vxtest::FakeClock;
using vxtest::FakeCounter;
using vxtest::ScriptedTask;

namespace {

const CMACAddress kAdapter(0x02, 0, 0, 0, 0, 1);
const vxtest::TestFrame kFrame(CMACAddress::Broadcast(), kAdapter, 0x88E1);

using SharedTask = std::shared_ptr<IPacketTask>;

} // namespace

TEST(CPacketTaskSequence, EmptySequenceIsCompleteAndSuccessful) {
    CPacketTaskSequence<SharedTask> sequence;
    EXPECT_EQ(sequence.Drumbeat(), 0u);
    EXPECT_TRUE(sequence.Complete());
    EXPECT_TRUE(sequence.Successful());
    // With no step left the frame counts as accepted. In a scheduler that makes the sequence due
    // at once.
    EXPECT_TRUE(sequence.PacketIndication(kAdapter, kFrame));
}

TEST(CPacketTaskSequence, BlindFailureIsIgnoredButNormalFailureEndsTheSequence) {
    // The same two tasks run twice; only the way the failing one is appended differs.
    for (bool blindFirst : {true, false}) {
        std::vector<std::string> log;
        auto failing = std::make_shared<ScriptedTask>("failing", &log, 10);
        auto good = std::make_shared<ScriptedTask>("good", &log, 20);
        failing->success = false;
        failing->finishAfter = 1;
        good->finishAfter = 1;
        CPacketTaskSequence<SharedTask> sequence;
        if (blindFirst) {
            sequence.AppendBlindTask(failing);
            sequence.AppendTask(good);
        } else {
            sequence.AppendTask(failing);
            sequence.AppendTask(good);
        }
        EXPECT_EQ(sequence.Drumbeat(), 10u);
        // One beat finishes the failing task. As a normal step it ends the sequence there, and
        // good is never beaten; as a blind step it lets the sequence go on.
        EXPECT_EQ(sequence.Complete(), !blindFirst);
        if (blindFirst) {
            EXPECT_EQ(sequence.Drumbeat(), 20u) << "the next beat goes to the next task";
            EXPECT_TRUE(sequence.Complete());
            EXPECT_TRUE(sequence.Successful());
        } else {
            EXPECT_FALSE(sequence.Successful());
        }
        EXPECT_EQ(good->beats, blindFirst ? 1 : 0);
    }
}

TEST(CPacketTaskSequence, RunsStepsInOrderInsideAScheduler) {
    FakeClock clock;
    std::vector<std::string> log;
    ScriptedTask a("a", &log, 100), b("b", &log, 50);
    a.finishAfter = 2;
    b.finishAfter = 1;
    CPacketTaskSequence<IPacketTask*> sequence;
    sequence.AppendTask(&a);
    sequence.AppendTask(&b);
    CPacketTaskScheduler<FakeCounter> scheduler{FakeCounter{&clock}};
    scheduler.AddTask(&sequence);
    // Beats fall at 0, 100 and 200. The second beat of a still returns 100, so b starts at 200 and
    // not at once. The bound of 5 keeps a sequence that never completes from hanging the test.
    for (int i = 0; i < 5 && !scheduler.Complete(); ++i) {
        scheduler.Drumbeat();
        clock.Advance(100);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_TRUE(scheduler.Successful());
}

TEST(CPacketTaskSequence, FramesGoToTheCurrentTaskOnly) {
    ScriptedTask a("a", nullptr), b("b", nullptr);
    a.wantsFrames = true;
    CPacketTaskSequence<IPacketTask*> sequence;
    sequence.AppendTask(&a);
    sequence.AppendTask(&b);
    EXPECT_TRUE(sequence.PacketIndication(kAdapter, kFrame));
    EXPECT_EQ(b.frames, 0);
    a.complete = true; // succeeded: the sequence moves on
    // No beat is needed in between: the sequence sees that a has finished and offers this frame to
    // b, which does not want it.
    EXPECT_FALSE(sequence.PacketIndication(kAdapter, kFrame));
    EXPECT_EQ(b.frames, 1);
}

namespace {

// Stores its own address in the caller's pointer, so a test can tell which object the selector
// built, or that it built none.
struct Variant : ScriptedTask {
    Variant(IPacketTask*& made, const std::string& name, int value)
        : ScriptedTask(name + std::to_string(value), nullptr) {
        made = this;
    }
};
// This type and the next add nothing; they exist so that dynamic_cast can tell which one was
// chosen.
struct ThunderVariant : Variant {
    using Variant::Variant;
};
struct PantherVariant : Variant {
    using Variant::Variant;
};

using TestSelector = CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, 3, ThunderVariant, 4,
                                         PantherVariant, 5, ThunderVariant>;

} // namespace

TEST(CPacketTaskSelector, BuildsTheVariantOfTheKeyOrTheFailingFallback) {
    for (int key : {3, 4, 5}) {
        IPacketTask* made = nullptr;
        // The first key selects the type, and the rest goes to the constructor of that type. The
        // wrapper lets made arrive as a reference, so the constructor can change it.
        TestSelector selector(key, Details::ref(made), std::string("v"), key);
        EXPECT_EQ(selector.GetSelectedTask(), made) << key;
        EXPECT_EQ(dynamic_cast<PantherVariant*>(made) != nullptr, key == 4);
        EXPECT_EQ(&selector.GetReceiver(), &made->GetReceiver());
        EXPECT_EQ(selector.Drumbeat(), 100u);
        EXPECT_FALSE(selector.Complete());
    }
    // The keys include the direct neighbours of the range, 2 and 6, as well as zero and negative
    // values.
    for (int key : {0, 1, 2, 6, -3, -9, 99}) {
        IPacketTask* made = nullptr;
        TestSelector selector(key, Details::ref(made), std::string("v"), key);
        EXPECT_EQ(made, nullptr) << key;
        // The fallback is not complete from the start; it fails on its first beat, so an owner
        // sees an ordinary task that ends in failure.
        EXPECT_FALSE(selector.Complete());
        EXPECT_EQ(selector.Drumbeat(), 0u);
        EXPECT_TRUE(selector.Complete());
        EXPECT_FALSE(selector.Successful());
    }
}

TEST(CFunctionTask, DelayFirstThenOneCall) {
    int calls = 0;
    CFunctionTask delayed(500, [&] {
        ++calls;
        return true;
    });
    // The first beat only hands back the delay. The function runs on the second, whenever that
    // comes, because the task itself measures no time.
    EXPECT_EQ(delayed.Drumbeat(), 500u);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(delayed.Complete());
    EXPECT_EQ(delayed.Drumbeat(), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(delayed.Complete());
    EXPECT_TRUE(delayed.Successful());
    // A beat after completion must not call the function again.
    delayed.Drumbeat();
    EXPECT_EQ(calls, 1);

    CFunctionTask immediate([&] {
        ++calls;
        return false;
    });
    EXPECT_EQ(immediate.Drumbeat(), 0u);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(immediate.Complete());
    EXPECT_FALSE(immediate.Successful());
}

TEST(CPeriodicFunctionTask, FirstCallOneIntervalAfterStartAndNeverCompletes) {
    FakeClock clock;
    int calls = 0;
    CPeriodicFunctionTask periodic(10000, [&] { ++calls; });
    CPacketTaskScheduler<FakeCounter> scheduler{FakeCounter{&clock}};
    scheduler.AddTask(&periodic);
    // The beat at time 0 only starts the interval, so the calls come at 10000, 20000 and 30000.
    EXPECT_EQ(scheduler.Drumbeat(), 10000u);
    EXPECT_EQ(calls, 0);
    for (int i = 1; i <= 3; ++i) {
        clock.Advance(10000);
        EXPECT_EQ(scheduler.Drumbeat(), 10000u);
        EXPECT_EQ(calls, i);
    }
    EXPECT_FALSE(periodic.Complete());
    EXPECT_FALSE(scheduler.Complete());
    // The task never completes by itself, so stopping it is what lets the scheduler finish.
    scheduler.StopTask(&periodic);
    EXPECT_TRUE(scheduler.Complete());
    // An interval of 0 is refused at construction.
    EXPECT_THROW(CPeriodicFunctionTask(0, [] {}), std::invalid_argument);
}

TEST(CAsyncFuntionTask, RunsOnItsOwnThreadOnceAndCompletesAfterTheFunction) {
    for (bool result : {true, false}) {
        // Holds the function back until the test has looked at the task while it is still running.
        std::atomic<bool> release{false};
        std::atomic<int> calls{0};
        std::thread::id caller = std::this_thread::get_id(), runner;
        CAsyncFuntionTask task([&] {
            runner = std::this_thread::get_id();
            ++calls;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return result;
        });
        EXPECT_FALSE(task.Complete());
        // The first beat starts the thread. The later ones only ask for another look in 100 ms and
        // must not start a second run, as the call count below confirms.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(task.Drumbeat(), 100u);
        EXPECT_FALSE(task.Complete());
        release = true;
        // Limits the wait, so a task that never completes fails the test instead of hanging it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!task.Complete() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(task.Complete());
        EXPECT_EQ(task.Successful(), result);
        EXPECT_EQ(calls, 1);
        // runner is a plain variable written by the other thread, so it is read only after the
        // task has reported completion.
        EXPECT_NE(runner, caller);
    }
}

TEST(CAsyncFuntionTask, DestructorWaitsForTheFunction) {
    std::atomic<bool> finished{false};
    {
        CAsyncFuntionTask task([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
            return true;
        });
        // Starts the thread. The scope then ends while the function is most likely still asleep,
        // so finished can only be relied on below if the destructor waits.
        task.Drumbeat();
    }
    EXPECT_TRUE(finished);
    CAsyncFuntionTask neverStarted([] { return true; }); // destroyed without a thread
}
