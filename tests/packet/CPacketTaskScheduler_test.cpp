/*
 * Runs the scheduler on a clock that moves only when a test advances it, so due times and returned
 * waits can be checked to the millisecond. Scripted tasks count their beats and frames and finish
 * or fail on demand. Drumbeat beats what is due and returns the time to the next due task,
 * PacketIndication can make a task due early, and finished or stopped tasks leave through
 * GetFirstCompletedTask and PopFirstCompletedTask. The later tests change the set of tasks from
 * inside a beat or a frame callback, while a pass is still running.
 */
#include "packet/CPacketTaskScheduler.h"

#include "TestFrames.h"
#include "TestTasks.h"

#include <gtest/gtest.h>
#include <memory>

using vxtest::FakeClock;
using vxtest::FakeCounter;
using vxtest::ScriptedTask;

namespace {

using RawScheduler = CPacketTaskScheduler<FakeCounter, IPacketTask*>;
using SharedScheduler = CPacketTaskScheduler<FakeCounter, std::shared_ptr<IPacketTask>>;

const CMACAddress kAdapter(0x02, 0, 0, 0, 0, 1);
const vxtest::TestFrame kFrame(CMACAddress::Broadcast(), kAdapter, 0x88E1);

class SchedulerTest : public ::testing::Test {
protected:
    FakeClock clock;
    // The counter points at clock, so clock must stay declared above: members are built in this
    // order and destroyed in reverse.
    RawScheduler scheduler{FakeCounter{&clock}};
    std::vector<std::string> log;
};

} // namespace

TEST_F(SchedulerTest, EmptySchedulerIsCompleteAndSuccessful) {
    EXPECT_EQ(scheduler.Drumbeat(), 0u);
    EXPECT_TRUE(scheduler.Complete());
    EXPECT_TRUE(scheduler.Successful());
    EXPECT_EQ(scheduler.GetFirstCompletedTask(), nullptr);
    // Popping with no finished task must do nothing.
    scheduler.PopFirstCompletedTask();
}

TEST_F(SchedulerTest, BeatsInDueOrderAndReturnsTheShortestWait) {
    ScriptedTask slow("slow", &log, 300), fast("fast", &log, 100), middle("middle", &log, 200);
    scheduler.AddTask(&slow);
    scheduler.AddTask(&fast);
    // A new task is due at once, so both beat in this first pass and the smaller of 300 and 100 is
    // returned.
    EXPECT_EQ(scheduler.Drumbeat(), 100u);
    EXPECT_EQ(slow.beats, 1);
    EXPECT_EQ(fast.beats, 1);

    clock.Advance(50);
    scheduler.AddTask(&middle); // due at once
    // At time 50 only middle is due. It comes back at 250, but fast is due at 100, so 50 remain.
    EXPECT_EQ(scheduler.Drumbeat(), 50u);
    EXPECT_EQ(middle.beats, 1);

    log.clear();
    for (int step = 0; step < 6; ++step) {
        clock.Advance(50);
        scheduler.Drumbeat();
    }
    // Time 100..350 after the start: fast at 100, 200, 300; middle at 250; slow at 300.
    std::vector<std::string> expected = {"fast", "fast", "middle", "fast", "slow"};
    // Fast and slow both fall due at 300, and the language does not fix the addresses of locals,
    // so either order is accepted.
    if (log.size() == 5 && log[3] == "slow")
        std::swap(expected[3], expected[4]); // equal due times: order by task address
    EXPECT_EQ(log, expected);
}

TEST_F(SchedulerTest, LateTaskIsDueAtOnceThenKeepsItsRhythmFromThere) {
    ScriptedTask task("t", &log, 100);
    scheduler.AddTask(&task);
    EXPECT_EQ(scheduler.Drumbeat(), 100u);
    clock.Advance(230); // 130 ms late
    // The beat planned for 100 happens at 230. The one after it, at 200, has passed already, so
    // the wait is 0.
    EXPECT_EQ(scheduler.Drumbeat(), 0u);
    EXPECT_EQ(task.beats, 2);
    // From here the interval counts from 230 and not from the old plan: the next beat is due at
    // 330, so 99 ms later there is 1 ms left.
    EXPECT_EQ(scheduler.Drumbeat(), 100u);
    EXPECT_EQ(task.beats, 3);
    clock.Advance(99);
    EXPECT_EQ(scheduler.Drumbeat(), 1u);
    EXPECT_EQ(task.beats, 3);
    clock.Advance(1);
    EXPECT_EQ(scheduler.Drumbeat(), 100u);
    EXPECT_EQ(task.beats, 4);
}

TEST_F(SchedulerTest, AcceptedFrameMakesOnlyThatTaskDue) {
    ScriptedTask keen("keen", &log, 500), idle("idle", &log, 300);
    keen.wantsFrames = true;
    scheduler.AddTask(&keen);
    scheduler.AddTask(&idle);
    scheduler.Drumbeat();
    clock.Advance(100);
    EXPECT_TRUE(scheduler.PacketIndication(kAdapter, kFrame));
    EXPECT_EQ(keen.frames, 1);
    EXPECT_EQ(idle.frames, 1) << "every pending task sees every frame";
    // The accepted frame pulled keen forward from 500 to 100, where it beats a second time and is
    // next due at 600. Idle keeps its due time of 300, which leaves 200.
    EXPECT_EQ(scheduler.Drumbeat(), 200u);
    EXPECT_EQ(keen.beats, 2);
    EXPECT_EQ(idle.beats, 1);

    keen.wantsFrames = false;
    EXPECT_FALSE(scheduler.PacketIndication(kAdapter, kFrame));
}

TEST_F(SchedulerTest, FinishedListKeepsFailuresFirstInReverseOrder) {
    ScriptedTask ok("ok", &log, 10), bad1("bad1", &log, 20), bad2("bad2", &log, 30);
    bad1.success = bad2.success = false;
    for (ScriptedTask* task : {&ok, &bad1, &bad2})
        scheduler.AddTask(task);
    scheduler.Drumbeat();
    // The tasks complete one at a time, so the order in which they finish is known: ok, bad1,
    // bad2.
    ok.complete = true;
    scheduler.Drumbeat();
    bad1.complete = true;
    scheduler.Drumbeat();
    // No beat follows this completion; the calls below have to notice it themselves.
    bad2.complete = true;
    EXPECT_TRUE(scheduler.Complete());
    EXPECT_FALSE(scheduler.Successful());
    std::vector<IPacketTask*> order;
    while (IPacketTask* task = scheduler.GetFirstCompletedTask()) {
        order.push_back(task);
        scheduler.PopFirstCompletedTask();
    }
    // A failed task goes to the front of the list, which grows from ok to bad1, ok and then to
    // bad2, bad1, ok.
    EXPECT_EQ(order, (std::vector<IPacketTask*>{&bad2, &bad1, &ok}));
}

TEST_F(SchedulerTest, StopTaskMovesAPendingTaskByItsOutcome) {
    ScriptedTask running("running", &log), winner("winner", &log);
    running.success = false;
    scheduler.AddTask(&winner);
    scheduler.AddTask(&running);
    scheduler.Drumbeat();
    // Neither task has completed, so its success flag at the time of the stop decides: winner
    // counts as a success, running as a failure that goes ahead of it.
    scheduler.StopTask(&winner);
    scheduler.StopTask(&running);
    scheduler.StopTask(&running); // no longer pending: nothing
    EXPECT_EQ(scheduler.GetFirstCompletedTask(), &running);
    EXPECT_TRUE(scheduler.Complete());
    EXPECT_FALSE(scheduler.Successful());
}

TEST_F(SchedulerTest, CompletedLastTaskIsRemovedAndDrumbeatReturnsZero) {
    ScriptedTask once("once", &log, 0);
    once.finishAfter = 1;
    scheduler.AddTask(&once);
    EXPECT_EQ(scheduler.Drumbeat(), 0u);
    // The finished task is gone, so this pass finds nothing to beat and the count stays at 1.
    EXPECT_EQ(scheduler.Drumbeat(), 0u);
    EXPECT_EQ(once.beats, 1);
    EXPECT_EQ(scheduler.GetFirstCompletedTask(), &once);
    EXPECT_TRUE(scheduler.Successful());
}

TEST_F(SchedulerTest, TaskThatAddsAndStopsTasksDuringItsBeat) {
    ScriptedTask boss("boss", &log, 1000), victim("victim", &log, 1000), late("late", &log, 1000);
    scheduler.AddTask(&victim);
    scheduler.AddTask(&boss);
    scheduler.Drumbeat(); // both beaten once; their order is by address
    log.clear();

    clock.Advance(1000);
    // The callback removes and adds tasks while the scheduler is walking over them. The walk must
    // survive that, and late has to wait until the pass is over.
    boss.onBeat = [&] {
        scheduler.StopTask(&victim);
        scheduler.AddTask(&late);
        scheduler.StopTask(&boss); // stops itself while being beaten
    };
    EXPECT_EQ(scheduler.Drumbeat(), 0u) << "the joined task is due at once";
    EXPECT_EQ(std::count(log.begin(), log.end(), "late"), 0) << "joins after the pass";
    // Whether victim was beaten before boss stopped it depends on their addresses, so its count is
    // remembered here instead of being fixed.
    int victimBeats = victim.beats;
    boss.onBeat = nullptr;

    EXPECT_EQ(scheduler.Drumbeat(), 1000u);
    EXPECT_EQ(late.beats, 1);
    // One beat at the start and one in the pass where it stopped itself.
    EXPECT_EQ(boss.beats, 2);
    EXPECT_EQ(victim.beats, victimBeats) << "stopped tasks are never beaten again";
    scheduler.PacketIndication(kAdapter, kFrame);
    EXPECT_EQ(victim.frames, 0);
    EXPECT_EQ(boss.frames, 0);
    EXPECT_EQ(late.frames, 1);
}

TEST(SchedulerReentrancy, StoppedTaskIsSkippedAndKeptAliveDuringAFramePass) {
    FakeClock clock;
    SharedScheduler scheduler{FakeCounter{&clock}};
    auto first = std::make_shared<ScriptedTask>("first", nullptr);
    auto second = std::make_shared<ScriptedTask>("second", nullptr);
    scheduler.AddTask(first);
    scheduler.AddTask(second);
    scheduler.Drumbeat();

    // Whichever of the two is offered the frame first stops the other one, and the owner
    // drops its own reference at once.
    std::weak_ptr<ScriptedTask> watch;
    bool aliveDuringPass = false;
    bool stopped = false;
    auto stopOther = [&](std::shared_ptr<ScriptedTask>& other) {
        // Without this guard a second callback could stop the survivor as well.
        if (stopped)
            return;
        stopped = true;
        watch = other;
        scheduler.StopTask(other);
        // Emptying the finished list drops the reference stored there. After the owner's reset
        // below, only a reference held by the running pass can keep the task alive.
        while (scheduler.GetFirstCompletedTask())
            scheduler.PopFirstCompletedTask();
        other.reset();
        aliveDuringPass = !watch.expired();
    };
    first->onFrame = [&] { stopOther(second); };
    second->onFrame = [&] { stopOther(first); };
    scheduler.PacketIndication(kAdapter, kFrame);
    EXPECT_TRUE(aliveDuringPass);
    EXPECT_TRUE(watch.expired()) << "released once the pass is over";
    // The reset cleared one of the two local pointers, so the one still set names the task that
    // got the frame.
    ScriptedTask* survivor = first ? first.get() : second.get();
    ASSERT_NE(survivor, nullptr);
    EXPECT_EQ(survivor->frames, 1);
}

TEST(SchedulerNesting, SchedulerRunsAsATaskOfAnotherScheduler) {
    FakeClock clock;
    std::vector<std::string> log;
    RawScheduler outer{FakeCounter{&clock}};
    auto inner = std::make_shared<SharedScheduler>(FakeCounter{&clock});
    auto task = std::make_shared<ScriptedTask>("inner", &log, 40);
    task->finishAfter = 2;
    task->success = false;
    inner->AddTask(task);
    // The outer scheduler holds a plain pointer here, so inner has to outlive its use there.
    outer.AddTask(inner.get());
    EXPECT_EQ(outer.Drumbeat(), 40u);
    clock.Advance(40);
    outer.Drumbeat();
    // Both schedulers read the same clock: the beats fall at 0 and 40, and the second one reaches
    // finishAfter.
    EXPECT_EQ(task->beats, 2);
    EXPECT_EQ(outer.Drumbeat(), 0u) << "the inner scheduler finished and was removed";
    EXPECT_EQ(outer.GetFirstCompletedTask(), inner.get());
    EXPECT_FALSE(inner->Successful());
    EXPECT_EQ(inner->GetFirstCompletedTask(), task);
}

// A task added with a frame source sees only the frames from that device on that host
// interface, also when it joins during a pass; the others see every frame.
TEST_F(SchedulerTest, ATaskWithAFrameSourceIsOfferedOnlyItsFrames) {
    const CMACAddress otherAdapter(0x02, 0, 0, 0, 0, 2);
    const CMACAddress device(0x02, 0x56, 0x58, 0, 0, 7);
    const vxtest::TestFrame fromDevice(kAdapter, device, 0x88E1);
    const vxtest::TestFrame fromOther(kAdapter, CMACAddress(0x02, 0xEE, 0, 0, 0, 1), 0x88E1);
    ScriptedTask all("all", &log), mine("mine", &log), joiner("joiner", &log);
    scheduler.AddTask(&all);
    scheduler.AddTask(&mine, FrameSource::From(kAdapter, device));
    // Adds joiner while the first frame is still being handed out. Of the four frames only the
    // second matches its source, hence the count of 1 at the end.
    all.onFrame = [&] {
        if (all.frames == 1)
            scheduler.AddTask(&joiner, FrameSource::From(kAdapter, device));
    };
    scheduler.Drumbeat();
    struct Case {
        const CMACAddress& adapter;
        const vxtest::TestFrame& frame;
        bool taken; // by the tasks with the source
    } const cases[] = {
        {kAdapter, fromOther, false},
        {kAdapter, fromDevice, true},
        {otherAdapter, fromDevice, false}, // the device's address on another interface
        {kAdapter, kFrame, false},
    };
    int expected = 0;
    for (const Case& c : cases) {
        scheduler.PacketIndication(c.adapter, c.frame);
        // A bool adds 0 or 1, so expected runs 0, 1, 1, 1 over the four cases.
        expected += c.taken;
        EXPECT_EQ(mine.frames, expected);
    }
    EXPECT_EQ(all.frames, 4);
    EXPECT_EQ(joiner.frames, 1) << "joined after the first frame, with its source";
}
