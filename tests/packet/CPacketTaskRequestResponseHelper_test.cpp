/*
 * Checks how a task built on CPacketTaskRequestResponseHelper repeats its request until an answer
 * comes or its tries run out. Each Drumbeat sends a request and returns the time to the next one,
 * or returns 0 once the task has finished. Frames enter through the task's receiver, reach
 * OnConfirm through the dispatcher, and end or prolong the task through ResponseReceived. The last
 * test runs two such tasks in a scheduler on a fake clock.
 */
#include "packet/CPacketTaskRequestResponseHelper.h"

#include "TestFrames.h"
#include "TestTasks.h"
#include "packet/CPacketTaskScheduler.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

const CMACAddress kAdapter(0x02, 0, 0, 0, 0, 1);
const CMACAddress kDevice(0x02, 0, 0, 0, 0, 2);
constexpr uint16_t kFamily = 0x88E1;

// A message family for tests: ethertype 0x88E1, byte 14 the message (1 confirm, 2 other).
class TestDispatcher : public IPacketDispatcher {
public:
    bool Dispatch(const CMACAddress& adapter, const IPacket& packet) override {
        if (packet.Size() < 15 || (packet.Data()[12] << 8 | packet.Data()[13]) != kFamily)
            return false;
        if (packet.Data()[14] == 1)
            OnConfirm(adapter, packet.Size() > 15 ? packet.Data()[15] : 0);
        // Every message of the family is claimed, not just confirms, so a claimed frame need not
        // mean that the task was answered.
        return true;
    }
    virtual void OnConfirm(const CMACAddress&, unsigned char) {}

protected:
    // Protected and not virtual: a task cannot be deleted through a pointer to this base.
    ~TestDispatcher() = default;
};

vxtest::TestFrame Confirm(unsigned char verdict) {
    return vxtest::TestFrame(kAdapter, kDevice, kFamily, {1, verdict});
}

class TestRequestTask : public CPacketTaskRequestResponseHelper<TestDispatcher> {
public:
    using CPacketTaskRequestResponseHelper::CPacketTaskRequestResponseHelper;
    int requests = 0;
    bool listens = true;

private:
    void SendRequest() override { ++requests; }
    void OnConfirm(const CMACAddress& adapter, unsigned char verdict) override {
        if (adapter != kAdapter || !listens)
            return;
        // The verdict byte is used directly as the action, so a test picks success, failure or
        // continuation through the argument of Confirm.
        ResponseReceived(static_cast<eResponseAction>(verdict));
    }
};

} // namespace

TEST(CPacketTaskRequestResponseHelper, BudgetOfTriesWithoutAnswer) {
    struct Case {
        unsigned long timeout, interval;
        int requests;
    };
    // The number of tries is the timeout divided by the interval, rounded down: 1600/500 gives 3,
    // and 400/500 gives 0, so that task fails on its first beat without sending.
    for (Case c : {Case{1500, 500, 3}, Case{1000, 1000, 1}, Case{400, 500, 0}, Case{1600, 500, 3}}) {
        TestRequestTask task(c.timeout, c.interval);
        for (int beat = 0; beat < c.requests; ++beat) {
            EXPECT_EQ(task.Drumbeat(), c.interval);
            EXPECT_FALSE(task.Complete());
        }
        EXPECT_EQ(task.Drumbeat(), 0u) << c.timeout << "/" << c.interval;
        EXPECT_TRUE(task.Complete());
        EXPECT_FALSE(task.Successful());
        EXPECT_EQ(task.requests, c.requests);
        task.Drumbeat();
        EXPECT_EQ(task.requests, c.requests) << "a finished task sends nothing";
    }
}

TEST(CPacketTaskRequestResponseHelper, SuccessAfterSecondRequestWakesAndStops) {
    TestRequestTask task(1500, 500);
    // A new task counts as satisfied so that it gets its first beat; once a request is out, only
    // an answer satisfies it.
    EXPECT_TRUE(task.WaitSatisfied()) << "before the first request";
    task.Drumbeat();
    task.Drumbeat();
    EXPECT_FALSE(task.WaitSatisfied());
    EXPECT_TRUE(task.GetReceiver().PacketIndication(kAdapter, Confirm(TestRequestTask::eSuccess)));
    EXPECT_TRUE(task.Complete());
    EXPECT_TRUE(task.Successful());
    EXPECT_EQ(task.Drumbeat(), 0u);
    EXPECT_EQ(task.requests, 2);
}

TEST(CPacketTaskRequestResponseHelper, FailureAnswerEndsUnsuccessful) {
    TestRequestTask task(0, 500);
    task.Drumbeat();
    EXPECT_TRUE(task.GetReceiver().PacketIndication(kAdapter, Confirm(TestRequestTask::eFailure)));
    EXPECT_TRUE(task.Complete());
    EXPECT_FALSE(task.Successful());
}

TEST(CPacketTaskRequestResponseHelper, ContinueRestartsTheBudget) {
    TestRequestTask task(1500, 500);
    for (int i = 0; i < 3; ++i)
        task.Drumbeat();
    EXPECT_TRUE(task.GetReceiver().PacketIndication(kAdapter, Confirm(TestRequestTask::eContinue)));
    // The first three beats used up the budget of 1500/500. The continue answer grants three more,
    // which makes six requests, and the beat after those ends the task.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(task.Drumbeat(), 500u);
        EXPECT_FALSE(task.Complete());
    }
    EXPECT_EQ(task.requests, 6);
    EXPECT_EQ(task.Drumbeat(), 0u);
    EXPECT_TRUE(task.Complete());
}

TEST(CPacketTaskRequestResponseHelper, UnrelatedOrMisdirectedFramesDoNotWake) {
    TestRequestTask task(1500, 500);
    task.Drumbeat();
    vxtest::TestFrame other(kAdapter, kDevice, kFamily, {2});
    EXPECT_FALSE(task.GetReceiver().PacketIndication(kAdapter, other));
    // The confirm is valid but comes in on another adapter, so OnConfirm returns before reporting
    // a response and the task keeps waiting.
    EXPECT_FALSE(task.GetReceiver().PacketIndication(kDevice, Confirm(TestRequestTask::eSuccess)));
    EXPECT_FALSE(task.Complete());
}

TEST(CPacketTaskRequestResponseHelper, NoLimitNeverCompletesAndZeroIntervalIsRejected) {
    // A timeout of zero means no limit, not zero tries.
    TestRequestTask task(0, 100);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(task.Drumbeat(), 100u);
    EXPECT_FALSE(task.Complete());
    EXPECT_THROW(TestRequestTask(1000, 0), std::invalid_argument);
}

TEST(CPacketTaskRequestResponseHelper, InASchedulerResendsEveryIntervalAndTimesOut) {
    vxtest::FakeClock clock;
    CPacketTaskScheduler<vxtest::FakeCounter> scheduler{vxtest::FakeCounter{&clock}};
    TestRequestTask silent(1500, 500), answered(1500, 500);
    // This task sees the same confirm as the other one but ignores it, so it uses all its tries at
    // 0, 500 and 1000 ms and fails at 1500.
    silent.listens = false;
    scheduler.AddTask(&silent);
    scheduler.AddTask(&answered);
    std::vector<int> sentAt;
    for (int ms = 0; ms <= 1500; ms += 250) {
        int before = silent.requests;
        scheduler.Drumbeat();
        if (silent.requests != before)
            sentAt.push_back(ms);
        if (ms == 750) { // the answer to the second request wakes its task at once
            EXPECT_TRUE(scheduler.PacketIndication(kAdapter, Confirm(TestRequestTask::eSuccess)));
        }
        clock.Advance(250);
    }
    EXPECT_EQ(sentAt, (std::vector<int>{0, 500, 1000}));
    EXPECT_TRUE(scheduler.Complete());
    EXPECT_FALSE(scheduler.Successful());
    // The silent task was added first and is handed out first, although the other one finished
    // earlier, at 750 ms.
    EXPECT_EQ(scheduler.GetFirstCompletedTask(), &silent);
    scheduler.PopFirstCompletedTask();
    EXPECT_EQ(scheduler.GetFirstCompletedTask(), &answered);
    EXPECT_EQ(answered.requests, 2);
}
