// What a task of the network worker throws stays in its guard.
#include "messages/CSetAdapterNameStatus.h"
#include "network/CGuardedTask.h"
#include "support/LogCapture.h"
#include "tasks/CUserOperationTask.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Throws from the step that `throwIn` names, as often as it is called there.
class ThrowingTask : public IPacketTask, public IPacketReceiver {
public:
    enum class Step { None, Beat, Frame, Complete };
    explicit ThrowingTask(Step step) : throwIn(step) {}

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override {
        ++beats;
        // The count goes up before the throw, so beats tells how often the guard called in, also
        // when the call failed.
        if (throwIn == Step::Beat)
            throw std::runtime_error("beat broke");
        // 100 is the task's own delay. It differs from the 250 that the first test gives its
        // guard, so the result of a beat shows which of the two answered.
        return 100;
    }
    bool Complete() override {
        if (throwIn == Step::Complete)
            throw 42; // not even a std::exception
        return false;
    }
    bool Successful() override { return false; }
    bool PacketIndication(const CMACAddress&, const IPacket&) override {
        ++frames;
        if (throwIn == Step::Frame)
            throw std::runtime_error("frame broke\nwith a line feed");
        return false;
    }

    Step throwIn;
    int beats = 0;
    int frames = 0;
};

// A rename whose only step throws.
class ThrowingRename
    : public CUserOperationTask<ThrowingRename, CSetAdapterNameStatus, INetworkEvent::eSetAdapterName> {
public:
    explicit ThrowingRename(NetworkEventQueue& events)
        : CUserOperationTask(events, CSetAdapterNameStatus(CMACAddress(std::string("02:56:58:00:00:07")))) {
        // The handler runs within the first Drumbeat, which is why the guard logs its exception as
        // thrown on a beat.
        AppendHandler(&ThrowingRename::Step);
    }

private:
    bool Step() { throw std::logic_error("rename broke"); }
};

const InPacket kFrame(nullptr, 0);
const CMACAddress kNic(std::string("02:00:00:00:00:01"));

} // namespace

TEST(GuardedTask, ATaskThatGoesOnLosesOnlyTheBeatOrTheFrameThatThrew) {
    struct Case {
        ThrowingTask::Step step;
        const char* line;
    };
    // The text with a line feed checks that the guard escapes it, so that one exception stays one
    // log line. The thrown 42 has no what(), so its line says "unknown exception".
    const std::vector<Case> cases = {
        {ThrowingTask::Step::Beat, "[network] the monitor threw on a beat, which is dropped: beat broke\n"},
        {ThrowingTask::Step::Frame,
         "[network] the monitor threw on a frame, which is dropped: frame broke\\nwith a line feed\n"},
        {ThrowingTask::Step::Complete,
         "[network] the monitor threw on a completion test, which is dropped: unknown exception\n"},
    };
    for (const Case& c : cases) {
        vxtest::CLogCapture log;
        auto task = std::make_shared<ThrowingTask>(c.step);
        CGuardedTask guard(task, "the monitor", CGuardedTask::OnThrow::GoOn, 250);
        for (int i = 0; i < 3; ++i) {
            // Three rounds on one guard show that GoOn keeps calling the task. A beat that threw
            // answers the guard's 250 instead of 100; a frame or a completion test that threw
            // answers false.
            EXPECT_EQ(guard.Drumbeat(), c.step == ThrowingTask::Step::Beat ? 250u : 100u);
            EXPECT_FALSE(guard.GetReceiver().PacketIndication(kNic, kFrame));
            EXPECT_FALSE(guard.Complete());
        }
        // A throw is confined to its own call: in the Beat case the frames still count to 3, and
        // in the Frame case the beats do.
        EXPECT_EQ(task->beats, 3);
        EXPECT_EQ(task->frames, 3) << "every later frame still reaches it";
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
    }
}

TEST(GuardedTask, ATaskThatThrowsIsStoppedAsFailedAndAUserOperationReportsFailed) {
    vxtest::CLogCapture log;
    auto task = std::make_shared<ThrowingTask>(ThrowingTask::Step::Frame);
    CGuardedTask guard(task, "a task", CGuardedTask::OnThrow::Stop);
    // This task throws on frames, so the beat still reaches it and returns its 100.
    EXPECT_EQ(guard.Drumbeat(), 100u);
    EXPECT_TRUE(guard.GetReceiver().PacketIndication(kNic, kFrame))
        << "asks for the beat that finds it complete";
    // From here the guard answers in place of the task, whose own Complete() would still return
    // false.
    EXPECT_TRUE(guard.Complete());
    EXPECT_FALSE(guard.Successful());
    EXPECT_EQ(guard.Drumbeat(), 0u);
    EXPECT_FALSE(guard.GetReceiver().PacketIndication(kNic, kFrame));
    EXPECT_EQ(task->beats, 1) << "a stopped task is left alone";
    EXPECT_EQ(task->frames, 1);
    EXPECT_TRUE(
        log.Has("[network] a task threw on a frame and is stopped: frame broke\\nwith a line feed\n"));

    NetworkEventQueue events;
    auto rename = std::make_shared<ThrowingRename>(events);
    CGuardedTask renameGuard(rename, "a task", CGuardedTask::OnThrow::Stop);
    // The handler throws in this first beat, and the guard has to end the operation: one event is
    // queued, so the rename still gets an answer, with status complete and result failed.
    EXPECT_EQ(renameGuard.Drumbeat(), 0u);
    EXPECT_TRUE(renameGuard.Complete());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front()->GetType(), INetworkEvent::eSetAdapterName);
    EXPECT_EQ(rename->getStatus(), "complete");
    EXPECT_EQ(rename->getResult(), "failed");
    EXPECT_TRUE(log.Has("[network] a task threw on a beat and is stopped: rename broke\n"));
}
