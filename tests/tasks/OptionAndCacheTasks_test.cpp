// The parameter-block option tasks and the always-fresh parameter-block cache, on a fake
// clock against the simulator core.

#include "PibFixtures.h"
#include "TaskBench.h"
#include "messages/CDeviceOperationStatus.h"
#include "tasks/CAlwaysFreshPibTask.h"
#include "tasks/CPibOptionTask.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tasktest;

namespace {

const std::string kInt7400 = "INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B";
const std::string kQca7500 = "MAC-QCA7500-2.8.0.30-01-20190614-CS";

const char* const kConfig = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B
  reboot-ms 1000
adapter panther
  family panther
  mac 00:B0:52:20:00:01
  local
  firmware MAC-QCA7500-2.8.0.30-01-20190614-CS
  reboot-ms 1000
adapter gigle
  family gigle
  mac 00:1F:84:30:00:01
  local
  boot-message Gigle\nVersion 3.2.1\n
)";

struct Outcome {
    NetworkEventQueue events;
    std::vector<Bytes> written;
    const CDeviceOperationStatus& Status() const {
        return *events.front()->GetXmlMessage().getMessage<CDeviceOperationStatus>();
    }
};

} // namespace

TEST(OptionTasks, ThunderOptionIsWrittenWithTheRestartAndReported) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    bench.sim.Find("thunder")->PatchPib(0x2A88, ThunderStandbyOff());
    Outcome o;
    auto task = std::make_shared<CDisableStandbyTask>(
        o.events, [&o](const util::CSecureBytes& b) { o.written.emplace_back(b.begin(), b.end()); }, bench,
        kHost, Device(kThunder, CKwelDevice::eTypeThunder), kInt7400, "disable_standby", true);
    bench.Run(*task);
    ASSERT_EQ(o.events.size(), 1u);
    EXPECT_EQ(o.events.front()->GetType(), INetworkEvent::eDisableStandby);
    EXPECT_EQ(o.Status().getStatus(), "complete");
    EXPECT_EQ(o.Status().getResult(), "ok");
    const sim::CSimAdapter& thunder = *bench.sim.Find("thunder");
    EXPECT_EQ(thunder.reboots, 1u) << "reported after the restart";
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.written[0], thunder.stored) << "the callback gets the block as written";
    EXPECT_EQ(sim::Get8(thunder.stored, 0x2A89), 0) << "the standby byte for \"1\"";
    std::string report;
    EXPECT_EQ(Tool("chkpib -q", thunder.stored, &report), 0) << report;
}

TEST(OptionTasks, PantherCallbackGetsTheWholeChainFile) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    bench.sim.Find("panther")->PatchPib(0x760, Bytes(1832, 0));
    Outcome o;
    auto task = std::make_shared<CDisableTrafficTask>(
        o.events, [&o](const util::CSecureBytes& b) { o.written.emplace_back(b.begin(), b.end()); }, bench,
        kHost, Device(kPanther, CKwelDevice::eTypePanther), kQca7500, "disable_traffic", true);
    bench.Run(*task);
    ASSERT_EQ(o.events.size(), 1u);
    EXPECT_EQ(o.Status().getResult(), "ok");
    ASSERT_EQ(o.written.size(), 1u);
    const Bytes& stored = bench.sim.Find("panther")->stored;
    EXPECT_EQ(o.written[0], stored);
    std::string report;
    EXPECT_EQ(Tool("chknvm -q", stored, &report), 0) << report;
    EXPECT_EQ(sim::Get8(bench.sim.Find("panther")->PibOf(stored), 0x760 + 4), 1);
}

TEST(OptionTasks, FailuresReportFailedAndWriteNothing) {
    struct Case {
        const char* what;
        CMACAddress mac;
        CKwelDevice::teType type;
        std::string firmware;
        const char* fault;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"block matching no row", kThunder, CKwelDevice::eTypeThunder, kInt7400, nullptr, true},
        {"silent adapter", kThunder, CKwelDevice::eTypeThunder, kInt7400, "adapter thunder\nsilent on\n",
         true},
        {"Gigle adapter", kGigle, CKwelDevice::eTypeGigle, kInt7400, nullptr, false},
        {"VDSL profile without its bytes", kPanther, CKwelDevice::eTypePanther, kQca7500, nullptr, true},
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        if (c.fault)
            bench.sim.Control(c.fault);
        bench.sim.Find("panther")->PatchPib(0x10C2, {0});
        bench.sim.Find("panther")->PatchPib(0x25AF, {0});
        const Bytes before =
            bench.sim.Find(c.type == CKwelDevice::eTypePanther ? "panther" : "thunder")->stored;
        Outcome o;
        auto callback = [&o](const util::CSecureBytes& b) { o.written.emplace_back(b.begin(), b.end()); };
        std::shared_ptr<IPacketTask> task;
        if (c.type == CKwelDevice::eTypePanther)
            task = std::make_shared<CSetVDSLCompatibilityTask>(o.events, callback, bench, kHost,
                                                               Device(c.mac, c.type), c.firmware,
                                                               "vdsl_compat", "siso_full");
        else
            task = std::make_shared<CDisableLEDsTask>(o.events, callback, bench, kHost, Device(c.mac, c.type),
                                                      c.firmware, "disable_leds", true);
        bench.Run(*task);
        ASSERT_EQ(o.events.size(), 1u) << c.what;
        EXPECT_EQ(o.Status().getStatus(), "complete");
        EXPECT_EQ(o.Status().getResult(), "failed") << c.what;
        EXPECT_TRUE(o.written.empty()) << c.what;
        EXPECT_EQ(!bench.sent.empty(), c.reads) << c.what;
        const char* adapter = c.type == CKwelDevice::eTypePanther ? "panther" : "thunder";
        EXPECT_EQ(bench.sim.Find(adapter)->stored, before) << c.what << ": nothing written";
        EXPECT_EQ(bench.sim.Find(adapter)->commits, 0u) << c.what;
        if (c.type == CKwelDevice::eTypePanther) {
            EXPECT_TRUE(bench.log.Has("[network] set metaoption requested vdsl_compat=siso_full\n"));
        }
    }
}

TEST(AlwaysFreshPib, ReadsAgain60000msAfterEachRead) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    std::vector<std::pair<uint64_t, size_t>> reads; // (time, block size) at each callback
    std::unique_ptr<CAlwaysFreshPibTask> task;
    task =
        std::make_unique<CAlwaysFreshPibTask>(bench, kHost, Device(kThunder, CKwelDevice::eTypeThunder), [&] {
            reads.emplace_back(bench.clock.Now(), task->GetParameterBlock().size());
            if (reads.size() == 2)
                bench.sim.Control("adapter thunder\nsilent on\n");
        });
    EXPECT_TRUE(task->GetParameterBlock().empty());
    const uint64_t start = bench.clock.Now();
    EXPECT_EQ(bench.Run(*task, 200000), 200001u) << "it never completes";
    EXPECT_FALSE(task->Complete());
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].second, bench.sim.Find("thunder")->stored.size());
    EXPECT_EQ(reads[1].second, reads[0].second);
    EXPECT_EQ(reads[2].second, 0u) << "a failed read leaves no block, not the old one";
    // The next read starts 60000 ms after the callback of the last.
    const auto frames = bench.Frames(0xA024);
    for (size_t i = 0; i + 1 < reads.size(); ++i) {
        const uint64_t next = reads[i].first - start + 60000;
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const Sent& s) { return s.at == next; }))
            << i;
        EXPECT_FALSE(std::any_of(frames.begin(), frames.end(), [&](const Sent& s) {
            return s.at > reads[i].first - start && s.at < next;
        })) << i;
    }
}

TEST(AlwaysFreshPib, SeededTaskWaitsBeforeItsFirstRead) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    const util::CSecureBytes seed(300, 0x42);
    int callbacks = 0;
    CAlwaysFreshPibTask task(
        bench, kHost, Device(kPanther, CKwelDevice::eTypePanther), [&] { ++callbacks; }, seed);
    bool seedKept = false;
    bench.script = [&](const Bytes&) {
        if (bench.sent.size() == 1)
            seedKept = task.GetParameterBlock() == seed && callbacks == 0;
        return std::vector<CTaskBench::Answer>();
    };
    bench.Run(task, 70000);
    ASSERT_FALSE(bench.sent.empty());
    EXPECT_EQ(bench.sent.front().at, 60000u);
    EXPECT_TRUE(seedKept);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(Bytes(task.GetParameterBlock().begin(), task.GetParameterBlock().end()),
              bench.sim.Find("panther")->stored)
        << "a Panther adapter's whole chain file";
}

TEST(AlwaysFreshPib, BlocksAndReadsOnTheirWayAreCountedAgainstTheSharedBudget) {
    const std::string overBudget =
        "[network] parameter block of 00B052200001@020000000001 is over the cache budget of ";
    size_t chainSize = 0;
    {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        chainSize = bench.sim.Find("panther")->stored.size();
    }
    ASSERT_GT(chainSize, 4096u);

    struct Case {
        const char* name;
        uint64_t budget;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"room for the block (and the buffer while it grows)", 4 * chainSize, true},
        {"the read outgrows the budget", chainSize / 2, false},
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        auto budget = std::make_shared<util::CByteBudget>(c.budget);
        int callbacks = 0;
        CAlwaysFreshPibTask task(
            bench, kHost, Device(kPanther, CKwelDevice::eTypePanther), [&] { ++callbacks; }, budget);
        bench.Run(task, 30000);
        EXPECT_EQ(callbacks, 1) << c.name;
        EXPECT_EQ(task.GetParameterBlock().size(), c.kept ? chainSize : 0u) << c.name;
        EXPECT_EQ(budget->Used(), task.GetParameterBlock().size()) << c.name;
        EXPECT_EQ(bench.log.Has(overBudget), !c.kept) << c.name;
        if (!c.kept) { // given up as soon as it passed the budget, not at the end of the chain
            EXPECT_LT(bench.Frames(0xA0B0).size() * 1400, chainSize) << c.name;
        }
    }

    // Two adapters share one budget: the second block is not cached while the first
    // holds it, and a seed that does not fit is not kept either.
    CTaskBench bench;
    bench.LoadSim(kConfig);
    auto budget = std::make_shared<util::CByteBudget>(chainSize * 3 / 2);
    {
        CAlwaysFreshPibTask first(bench, kHost, Device(kPanther, CKwelDevice::eTypePanther), nullptr, budget);
        bench.Run(first, 30000);
        ASSERT_EQ(first.GetParameterBlock().size(), chainSize);
        const util::CSecureBytes seed(chainSize, 0x42);
        CAlwaysFreshPibTask second(bench, kHost, Device(kPanther, CKwelDevice::eTypePanther), nullptr, seed,
                                   budget);
        EXPECT_TRUE(second.GetParameterBlock().empty());
        EXPECT_EQ(budget->Used(), chainSize);
    }
    EXPECT_EQ(budget->Used(), 0u) << "every claim ends with its task";
}
