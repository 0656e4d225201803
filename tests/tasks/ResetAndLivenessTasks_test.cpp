// Reset and liveness tasks on a fake clock.

#include "SimFrame.h"
#include "TaskBench.h"
#include "tasks/CGigleGetParameter.h"
#include "tasks/CGigleReset.h"
#include "tasks/CGigleResetToFactory.h"
#include "tasks/CGigleWaitUntilAlive.h"
#include "tasks/CThunderReset.h"
#include "tasks/CThunderResetToFactory.h"
#include "tasks/CThunderWaitUntilAlive.h"
#include "tasks/CThunderWaitUntilShutdown.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

const char* const kConfig = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  reboot-ms 2000
adapter gigle
  family gigle
  mac 00:1F:84:30:00:01
  local
  gigle-version 4660
  reboot-ms 2000
)";

// The status sits at byte 20 and the rest of the body stays zero, so the same layout serves each
// confirm type used here. A confirm's type is its request's plus one, as in 0xA07C and 0xA07D.
Bytes ThunderConfirm(uint16_t mmtype, uint8_t status) {
    Bytes f = sim::HpavVsHeader(kHost, kThunder, mmtype);
    f.resize(313, 0);
    sim::Put8(f, 20, status);
    return f;
}

} // namespace

TEST(ResetTasks, UnansweredResetsSendThreeRequestsAndFailAtTheFourthBeat) {
    struct Case {
        // The table holds makers and not tasks because a task is bound to its bench, and each case
        // gets a fresh one. The raw pointer returned is owned by the unique_ptr in the loop.
        std::function<IPacketTask*(CTaskBench&)> make;
        uint16_t request;
    };
    const std::vector<Case> cases = {
        {[](CTaskBench& b) { return new CThunderResetToFactory(b, kHost, kThunder); }, 0xA07C},
        {[](CTaskBench& b) { return new CThunderReset(b, kHost, kThunder); }, 0xA01C},
        {[](CTaskBench& b) { return new CGigleResetToFactory(b, kHost, kGigle); }, 0xA054},
        {[](CTaskBench& b) { return new CGigleReset(b, kHost, kGigle); }, 0xA020},
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        std::unique_ptr<IPacketTask> task(c.make(bench));
        EXPECT_EQ(bench.Run(*task), 1500u) << std::hex << c.request;
        EXPECT_FALSE(task->Successful());
        EXPECT_EQ(bench.Times(c.request), (std::vector<uint64_t>{0, 500, 1000}));
    }
}

TEST(ResetTasks, AnsweringAdaptersAreResetAndRestart) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    CThunderResetToFactory thunder(bench, kHost, kThunder);
    bench.Run(thunder);
    EXPECT_TRUE(thunder.Successful());
    CGigleResetToFactory gigle(bench, kHost, kGigle);
    bench.Run(gigle);
    EXPECT_TRUE(gigle.Successful());
    EXPECT_EQ(bench.sim.Find("thunder")->factoryResets, 1u);
    EXPECT_EQ(bench.sim.Find("gigle")->factoryResets, 1u);
    // Both tasks ran on the same bench, so two frames in all mean that each needed a single
    // request.
    EXPECT_EQ(bench.sent.size(), 2u);
}

TEST(ResetTasks, FailureStatusesAreLoggedAndTheScheduleGoesOn) {
    CTaskBench bench;
    int request = 0;
    bench.script = [&](const Bytes&) {
        // Only the first confirm carries status 5. It arrives at 50 ms and is passed over, the
        // next request leaves at its normal 500 ms, and the good confirm ends the task at 550 ms.
        return std::vector<CTaskBench::Answer>{{ThunderConfirm(0xA07D, ++request == 1 ? 5 : 0), 50}};
    };
    CThunderResetToFactory task(bench, kHost, kThunder);
    EXPECT_EQ(bench.Run(task), 550u);
    EXPECT_TRUE(task.Successful());
    EXPECT_NE(bench.log.Text().find("RX 00B052100001 AV ResetToFactory Cnf (5 Status 5)\n"),
              std::string::npos);

    // A station-restart confirm with a result other than 0 is not even logged.
    CTaskBench gigle;
    gigle.script = [](const Bytes&) {
        return std::vector<CTaskBench::Answer>{{GigleConfirm(0xA021, 2), 50}};
    };
    CGigleReset restart(gigle, kHost, kGigle);
    // Result 2 counts as no answer, so the task runs through all its beats.
    EXPECT_EQ(gigle.Run(restart), 1500u);
    EXPECT_FALSE(restart.Successful());
    EXPECT_EQ(gigle.log.Text().find("GigleStaRestart Cnf"), std::string::npos);

    // Any Gigle factory-reset confirm will do, whatever it holds.
    CTaskBench factory;
    factory.script = [](const Bytes&) {
        return std::vector<CTaskBench::Answer>{{GigleConfirm(0xA055, 0xFF), 50}};
    };
    CGigleResetToFactory reset(factory, kHost, kGigle);
    // Arrival alone decides here: the task ends at 50 ms although the byte given is 0xFF.
    EXPECT_EQ(factory.Run(reset), 50u);
    EXPECT_TRUE(reset.Successful());
}

TEST(LivenessTasks, WaitUntilAlivePollsEvery250Ms) {
    // Silent: 360 requests within 90 s, then failure; with no limit it goes on.
    CTaskBench silent;
    CThunderWaitUntilAlive limited(silent, kHost, kThunder, 90000);
    EXPECT_EQ(silent.Run(limited), 90000u);
    EXPECT_FALSE(limited.Successful());
    // Requests leave from 0 to 89750 ms, 90000 / 250 = 360 of them; the beat at 90000 ms ends the
    // task instead of sending.
    EXPECT_EQ(silent.sent.size(), 360u);

    CTaskBench endless;
    CGigleWaitUntilAlive unlimited(endless, kHost, kGigle, 0);
    // A limit of 0 means no limit, so it is the bench that stops the run after 200000 ms. Both
    // ends count here: 200000 / 250 + 1 = 801 requests, and the task is still open.
    EXPECT_GT(endless.Run(unlimited, 200000), 200000u);
    EXPECT_FALSE(unlimited.Complete());
    EXPECT_EQ(endless.sent.size(), 801u);

    // Failure statuses are ignored; the adapter is alive at its first good answer.
    CTaskBench bench;
    int request = 0;
    bench.script = [&](const Bytes&) {
        return std::vector<CTaskBench::Answer>{{ThunderConfirm(0xA001, ++request < 4 ? 1 : 0), 20}};
    };
    CThunderWaitUntilAlive alive(bench, kHost, kThunder, 90000);
    // Three failure answers use up the requests at 0, 250 and 500 ms; the fourth leaves at 750 and
    // is answered 20 ms later.
    EXPECT_EQ(bench.Run(alive), 770u);
    EXPECT_TRUE(alive.Successful());

    CTaskBench gigle;
    gigle.LoadSim(kConfig);
    CGigleWaitUntilAlive answered(gigle, kHost, kGigle, 90000);
    gigle.Run(answered);
    EXPECT_TRUE(answered.Successful());
    EXPECT_NE(gigle.log.Text().find("RX 001F84300001 AV GigleInfo Cnf (4660)\n"), std::string::npos);
}

TEST(LivenessTasks, IntervalOfZeroIsRefused) {
    CTaskBench bench;
    // The constructor itself throws, so no task with such an interval can be started.
    EXPECT_THROW(CThunderWaitUntilShutdown(bench, kHost, kThunder, 5000, 0), std::invalid_argument);
    EXPECT_THROW(CGigleGetParameter(bench, kHost, kGigle, 37, 5000, 0), std::invalid_argument);
}

TEST(LivenessTasks, ShutdownWaitSucceedsOnlyWhenTheAdapterFallsSilent) {
    CTaskBench answering;
    answering.LoadSim(kConfig);
    CThunderWaitUntilShutdown stays(answering, kHost, kThunder, 5000, 500);
    EXPECT_EQ(answering.Run(stays), 5000u);
    EXPECT_FALSE(stays.Successful());
    // As long as answers come the task goes on to its limit: ten requests from 0 to 4500 ms, then
    // failure at 5000.
    EXPECT_EQ(answering.sent.size(), 10u);

    // Two answers, then silence: success one interval after the second unanswered request.
    CTaskBench bench;
    int request = 0;
    bench.script = [&](const Bytes&) {
        std::vector<CTaskBench::Answer> answers;
        if (++request <= 2)
            answers.push_back({ThunderConfirm(0xA001, 0), 20});
        return answers;
    };
    CThunderWaitUntilShutdown wait(bench, kHost, kThunder, 5000, 500);
    // The requests at 0 and 500 ms are answered, those at 1000 and 1500 are not. One silent
    // request is not enough, and the second gets its full interval to be answered, so success
    // comes at 2000 ms.
    EXPECT_EQ(bench.Run(wait), 2000u);
    EXPECT_TRUE(wait.Successful());
    EXPECT_EQ(bench.Times(0xA000), (std::vector<uint64_t>{0, 500, 1000, 1500}));
}
