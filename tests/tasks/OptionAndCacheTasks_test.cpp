// The parameter-block option tasks and the always-fresh parameter-block cache, on a fake
// clock against the simulator core.

#include "PibFixtures.h"
#include "TaskBench.h"
#include "messages/CDeviceOperationStatus.h"
#include "packet/CFunctionTask.h"
#include "tasks/CAlwaysFreshPibTask.h"
#include "tasks/CPibOptionTask.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

using namespace tasktest;

namespace {

// These strings are repeated in the firmware lines of kConfig. The tasks get the version as an
// argument, so both places must change together.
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

// What a task leaves behind in a test: the events it queued, and a copy of each block its callback
// received. It must outlive the task, which is given the queue and a callback that refers to this
// object.
struct Outcome {
    NetworkEventQueue events;
    std::vector<Bytes> written;
    // Reads the front event without checking that there is one, so the tests first assert that the
    // queue holds one event.
    const CDeviceOperationStatus& Status() const {
        return *events.front()->GetXmlMessage().getMessage<CDeviceOperationStatus>();
    }
};

} // namespace

TEST(OptionTasks, ThunderOptionIsWrittenWithTheRestartAndReported) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    // Puts the bytes in place that the option needs to find in the block. Without a fitting patch
    // the simulator's block matches no row, which the failure test below relies on.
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
    // The whole stored block is compared, so a callback that got only the changed bytes, or the
    // block as it was before the change, would fail here.
    EXPECT_EQ(o.written[0], thunder.stored) << "the callback gets the block as written";
    EXPECT_EQ(sim::Get8(thunder.stored, 0x2A89), 0) << "the standby byte for \"1\"";
    std::string report;
    EXPECT_EQ(Tool("chkpib -q", thunder.stored, &report), 0) << report;
}

TEST(OptionTasks, PantherCallbackGetsTheWholeChainFile) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    // Clears 1832 bytes from 0x760 up to 0xE88, so the 1 found at 0x764 at the end must have been
    // written by the task.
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
    // The stored data is a whole chain file, so PibOf picks the parameter block out of it first;
    // the offset 0x764 counts from the start of that block, not of the file.
    EXPECT_EQ(sim::Get8(bench.sim.Find("panther")->PibOf(stored), 0x760 + 4), 1);
}

TEST(OptionTasks, FailuresReportFailedAndWriteNothing) {
    // One way to fail. The flag `reads` says whether the task is expected to send anything at all
    // before it gives up: for the Gigle adapter it must fail without a single frame.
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
        // These two patches are made in every case but matter only to the last one, where the VDSL
        // option must not find the bytes it expects. The other cases look at the Thunder adapter's
        // block.
        bench.sim.Find("panther")->PatchPib(0x10C2, {0});
        bench.sim.Find("panther")->PatchPib(0x25AF, {0});
        // The copy has to be taken after the patches, or they would look like a write by the task.
        // For the Gigle case it is the Thunder adapter's block that is compared, which must not
        // change either.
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
        // A failure is still reported by exactly one event: its status is "complete" and only the
        // result word says "failed".
        ASSERT_EQ(o.events.size(), 1u) << c.what;
        EXPECT_EQ(o.Status().getStatus(), "complete");
        EXPECT_EQ(o.Status().getResult(), "failed") << c.what;
        EXPECT_TRUE(o.written.empty()) << c.what;
        EXPECT_EQ(!bench.sent.empty(), c.reads) << c.what;
        const char* adapter = c.type == CKwelDevice::eTypePanther ? "panther" : "thunder";
        EXPECT_EQ(bench.sim.Find(adapter)->stored, before) << c.what << ": nothing written";
        // The stored block could be equal after the same bytes were written back, so the commits
        // are counted as well.
        EXPECT_EQ(bench.sim.Find(adapter)->commits, 0u) << c.what;
        // The request is logged with option and value even though the operation then fails.
        if (c.type == CKwelDevice::eTypePanther) {
            EXPECT_TRUE(bench.log.Has("[network] set metaoption requested vdsl_compat=siso_full\n"));
        }
    }
}

TEST(AlwaysFreshPib, ReadsAgainAfterThePauseAndKeepsItsBlockWhenARefreshFails) {
    struct Case {
        CAlwaysFreshPibTask::Policy policy;
        unsigned long pause;
    };
    // Without a policy the task pauses 60000 ms between reads; with one it takes the pause from
    // the policy, here 5000 ms. The budget of 1 << 24 bytes is large enough to play no part in
    // this test.
    const Case cases[] = {{nullptr, 60000}, {std::make_shared<CPibCachePolicy>(1u << 24, 5000), 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pause);
        CTaskBench bench;
        bench.LoadSim(kConfig);
        struct Read {
            uint64_t at;
            size_t size;
            uint64_t generation;
        };
        std::vector<Read> reads; // at each callback
        // Declared before it is filled because the callback refers to it by reference. The
        // callback may therefore run only after the assignment, which holds as the task does
        // nothing until the bench runs it.
        std::unique_ptr<CAlwaysFreshPibTask> task;
        task = std::make_unique<CAlwaysFreshPibTask>(
            bench, kHost, Device(kThunder, CKwelDevice::eTypeThunder),
            [&] {
                reads.push_back(
                    {bench.clock.Now(), task->GetParameterBlock().size(), task->GetBlockGeneration()});
                // From the second callback on the adapter no longer answers, so the third and
                // fourth reads fail. The callback comes after failed reads too, which is why four
                // entries are expected.
                if (reads.size() == 2)
                    bench.sim.Control("adapter thunder\nsilent on\n");
            },
            c.policy);
        EXPECT_TRUE(task->GetParameterBlock().empty());
        const uint64_t start = bench.clock.Now();
        // Three pauses fit in, and 20000 ms more for the reads themselves. The bench returns one
        // past the limit for a task still running: with a pause of 5000 the limit is 35000 and the
        // result 35001.
        EXPECT_EQ(bench.Run(*task, 3 * c.pause + 20000), 3 * c.pause + 20001) << "it never completes";
        EXPECT_FALSE(task->Complete());
        ASSERT_EQ(reads.size(), 4u);
        EXPECT_EQ(reads[0].size, bench.sim.Find("thunder")->stored.size());
        for (size_t i = 1; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].size, reads[0].size)
                << "an unchanged block, then failed reads, keep the block";
            // The generation changes only with the content. The second read brings the same bytes
            // and the later ones bring none, so all four callbacks must see the same number.
            EXPECT_EQ(reads[i].generation, reads[0].generation) << "and the tree sees no change";
        }
        // The next read starts a pause after the callback of the last.
        const auto frames = bench.Frames(0xA024);
        // The last callback is left out because the run ends before its next read. Frame times
        // count from the start of the run while the callbacks noted the clock itself, hence the
        // subtraction of `start`.
        for (size_t i = 0; i + 1 < reads.size(); ++i) {
            const uint64_t next = reads[i].at - start + c.pause;
            EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const Sent& s) {
                return s.at == next;
            })) << i;
            // The pause must also be quiet: no read request may go out after a callback and before
            // the next one is due.
            EXPECT_FALSE(std::any_of(frames.begin(), frames.end(), [&](const Sent& s) {
                return s.at > reads[i].at - start && s.at < next;
            })) << i;
        }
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
    // Looks at the task when its first frame goes out, which is already in `sent` by then: the
    // seed must still be there and no callback made. The empty list of answers leaves the reply to
    // the simulator.
    bench.script = [&](const Bytes&) {
        if (bench.sent.size() == 1)
            seedKept = task.GetParameterBlock() == seed && callbacks == 0;
        return std::vector<CTaskBench::Answer>();
    };
    bench.Run(task, 70000);
    ASSERT_FALSE(bench.sent.empty());
    // No policy is given, so the default pause of 60000 ms passes before the first read, as if the
    // seed had just been read.
    EXPECT_EQ(bench.sent.front().at, 60000u);
    EXPECT_TRUE(seedKept);
    // The run of 70000 ms has time for the read at 60000 but not for another one a full pause
    // later.
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(Bytes(task.GetParameterBlock().begin(), task.GetParameterBlock().end()),
              bench.sim.Find("panther")->stored)
        << "a Panther adapter's whole chain file";
}

namespace {

const size_t kThunderBlock = 16352; // the simulator's Thunder block (its header says so)
const std::string kNotCached = "not cached until a later read finds room";
const std::string kKept = "the block read before is kept";

// The number becomes the last byte of the address, so addresses differ for 0 to 255 and repeat
// beyond that.
CMACAddress Numbered(size_t n) {
    return CMACAddress(0x00, 0xB0, 0x52, 0x40, 0x00, static_cast<unsigned char>(n));
}

// Local Thunder adapters t0, t1, ... of the simulator.
std::string Thunders(size_t count) {
    std::string config;
    for (size_t n = 0; n < count; ++n)
        config += "adapter t" + std::to_string(n) + "\n  family thunder\n  mac " + Numbered(n).ToString(":") +
                  "\n  local\n  firmware " + kInt7400 + "\n";
    return config;
}

// Cache tasks of several adapters sharing one policy, side by side on one bench.
class CCacheTasks {
public:
    // The bench is kept by reference and must outlive this object, so the tests declare it first.
    CCacheTasks(CTaskBench& bench, CAlwaysFreshPibTask::Policy policy)
        : m_bench(bench), m_policy(std::move(policy)) {}
    // The bench was handed the tasks by reference, so each is stopped there before the vector
    // destroys it.
    ~CCacheTasks() {
        for (auto& task : m_tasks)
            m_bench.Stop(*task);
    }

    CAlwaysFreshPibTask& Add(const CMACAddress& mac, CKwelDevice::teType type, uint64_t rank) {
        m_tasks.push_back(
            std::make_unique<CAlwaysFreshPibTask>(m_bench, kHost, Device(mac, type), nullptr, m_policy));
        // The rank is set before the task is started. Its second part is the number of tasks added
        // so far, so two tasks given the same first number still differ, the earlier one having
        // the smaller pair.
        m_tasks.back()->SetRank({rank, m_tasks.size()});
        m_bench.Add(*m_tasks.back());
        // The reference stays good when more tasks are added: the vector holds pointers, and
        // growing it moves these and not the tasks.
        return *m_tasks.back();
    }
    // Lets the fake clock run `ms` with every task running.
    void RunFor(uint64_t ms) {
        // The cache tasks never complete, so the run needs a task of its own to wait for; the
        // others go on beside it on the same clock. The limit is one more than the time wanted.
        CFunctionTask idle(ms, [] { return true; });
        m_bench.Run(idle, ms + 1);
    }
    CAlwaysFreshPibTask& operator[](size_t n) { return *m_tasks.at(n); }
    // A task counts as cached when it holds a block at all, whether or not its latest refresh
    // worked.
    size_t Cached() const {
        return static_cast<size_t>(std::count_if(
            m_tasks.begin(), m_tasks.end(), [](const auto& t) { return !t->GetParameterBlock().empty(); }));
    }

private:
    CTaskBench& m_bench;
    CAlwaysFreshPibTask::Policy m_policy;
    std::vector<std::unique_ptr<CAlwaysFreshPibTask>> m_tasks;
};

bool Holds(const util::CSecureBytes& block, const std::string& text) {
    return std::search(block.begin(), block.end(), text.begin(), text.end()) != block.end();
}

} // namespace

TEST(AlwaysFreshPib, ABudgetOfExactlyNBlocksHoldsThemAndAFullCacheStillRefreshesThem) {
    // Half of a small budget is held back for one refresh in flight; the rest holds the
    // blocks, counted by their exact length.
    const size_t n = 3;
    struct Case {
        uint64_t budget;
        size_t cached;
    };
    // The first budget is 6 * 16352 = 98112 bytes. Half is held back and the other 49056 hold
    // exactly three blocks. With 2 bytes less the halves are 49055 each, one byte short of the
    // third block, so only two are cached.
    const Case cases[] = {{2 * n * kThunderBlock, n}, {2 * n * kThunderBlock - 2, n - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        CTaskBench bench;
        bench.LoadSim(Thunders(n));
        auto policy = std::make_shared<CPibCachePolicy>(c.budget, 60000, bench.clock.AsFunction());
        ASSERT_EQ(policy->Budget()->HeldBack(), c.budget / 2);
        CCacheTasks tasks(bench, policy);
        for (size_t k = 0; k < n; ++k)
            tasks.Add(Numbered(k), CKwelDevice::eTypeThunder, k);
        tasks.RunFor(20000);
        EXPECT_EQ(tasks.Cached(), c.cached);
        // Only the blocks kept may count once the reads are over; room claimed for a read must
        // have been given back, also by the adapter that was refused.
        EXPECT_EQ(policy->Budget()->Used(), c.cached * kThunderBlock);
        EXPECT_EQ(bench.log.Has(kNotCached), c.cached < n);
        // The rest needs all three blocks in the cache, so the case with one left out ends here.
        if (c.cached < n)
            continue;

        // No room is left besides the held-back part, yet every adapter's changed block
        // comes in over the next pauses, one refresh at a time.
        for (size_t k = 0; k < n; ++k)
            bench.sim.Control("adapter t" + std::to_string(k) + "\nuser-name Renamed " + std::to_string(k) +
                              "\n");
        tasks.RunFor(3 * 60000);
        for (size_t k = 0; k < n; ++k) {
            EXPECT_TRUE(Holds(tasks[k].GetParameterBlock(), "Renamed " + std::to_string(k))) << k;
            // The first read made generation 1 and the new name generation 2. Further reads in
            // these three pauses find the same block and must not raise it.
            EXPECT_EQ(tasks[k].GetBlockGeneration(), 2u) << k;
        }
        EXPECT_EQ(policy->Budget()->Used(), n * kThunderBlock);
        EXPECT_FALSE(bench.log.Has(kKept));

        // A written block to seed a task with finds no room either.
        CAlwaysFreshPibTask seeded(bench, kHost, Device(Numbered(9), CKwelDevice::eTypeThunder), nullptr,
                                   tasks[0].GetParameterBlock(), policy);
        EXPECT_TRUE(seeded.GetParameterBlock().empty());
    }
}

TEST(AlwaysFreshPib, RoomForNewBlocksGoesByRankAndNothingHeldIsDropped) {
    // Room for one block besides the held-back part: which of two adapters is cached.
    struct Case {
        const char* name;
        bool juniorCachedFirst; // the junior's read is over before the senior comes
        bool seniorListedFirst;
        bool seniorCached;
    };
    const Case cases[] = {
        {"a block held stays", true, false, false},
        {"a senior's first read takes the room of a junior's in flight", false, false, true},
        {"the same when the senior comes first", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTaskBench bench;
        bench.LoadSim(Thunders(2));
        // The budget is 2 * 17375 = 34750 bytes, half of it held back. The other 17375 take one
        // block of 16352 and leave 1023 bytes, too few for a second.
        auto policy =
            std::make_shared<CPibCachePolicy>(2 * (kThunderBlock + 1023), 60000, bench.clock.AsFunction());
        CCacheTasks tasks(bench, policy);
        const CMACAddress senior = Numbered(0), junior = Numbered(1);
        if (c.seniorListedFirst)
            tasks.Add(senior, CKwelDevice::eTypeThunder, 1);
        tasks.Add(junior, CKwelDevice::eTypeThunder, 2);
        // Long enough for the junior's read to end and its block to be held. Otherwise both reads
        // are under way together and the rank decides, where the smaller number is the senior.
        if (c.juniorCachedFirst)
            tasks.RunFor(10000);
        if (!c.seniorListedFirst)
            tasks.Add(senior, CKwelDevice::eTypeThunder, 1);
        // The index follows the order of adding, which depends on the case, so the two tasks are
        // looked up once here.
        CAlwaysFreshPibTask& seniorTask = tasks[c.seniorListedFirst ? 0 : 1];
        CAlwaysFreshPibTask& juniorTask = tasks[c.seniorListedFirst ? 1 : 0];
        // The outcome holds over several pauses: the one left out tries again and again.
        for (int round = 0; round < 3; ++round) {
            // The first round covers the first reads; each later one lasts a whole pause, so the
            // task left out gets another try in it.
            tasks.RunFor(round == 0 ? 10000 : 60000);
            EXPECT_EQ(seniorTask.GetParameterBlock().size(), c.seniorCached ? kThunderBlock : 0u) << round;
            EXPECT_EQ(juniorTask.GetParameterBlock().size(), c.seniorCached ? 0u : kThunderBlock) << round;
            // One block taken in altogether, by either task. A sum of 2 would mean that the other
            // adapter's block had been in the cache at some time as well.
            EXPECT_EQ(seniorTask.GetBlockGeneration() + juniorTask.GetBlockGeneration(), 1u) << round;
        }
        EXPECT_TRUE(bench.log.Has(kNotCached));
    }
}

TEST(AlwaysFreshPib, ARefreshThatDoesNotFitKeepsTheBlockUntilThereIsRoom) {
    CTaskBench bench;
    const std::string panther =
        "adapter panther\nfamily panther\nmac 00:B0:52:20:00:01\nlocal\nfirmware " + kQca7500 + "\n";
    bench.LoadSim(panther);
    auto policy = std::make_shared<CPibCachePolicy>(2u << 20, 60000, bench.clock.AsFunction());
    // What blocks may use besides the part held back for a refresh; the claims below are measured
    // against it.
    const uint64_t room = policy->Budget()->Limit() - policy->Budget()->HeldBack();
    CCacheTasks tasks(bench, policy);
    CAlwaysFreshPibTask& task = tasks.Add(kPanther, CKwelDevice::eTypePanther, 0);
    tasks.RunFor(30000);
    // A copy, not a reference, because it is compared with the task's block after later reads.
    const util::CSecureBytes first = task.GetParameterBlock();
    ASSERT_FALSE(first.empty());

    // Others hold all but the room for the refresh of a block of that length, and the
    // held-back part; the adapter's chain grows to four times its length.
    util::CByteBudget::Claim others(policy->Budget());
    // With F for the length of the first block, the others take room - 2F and the task itself
    // holds F, so F bytes stay free. That is enough to read a block of the old length again, but
    // not one of four times that.
    ASSERT_TRUE(others.Resize(room - 2 * first.size()));
    util::CByteBudget::Claim turn(policy->Budget());
    // A claim of a single byte is enough to occupy the held-back part, which serves one refresh at
    // a time, so the task cannot turn to it for the longer chain.
    ASSERT_TRUE(turn.TakeHeldBack(1));
    // The adapter is replaced by one with the same address and firmware and a larger memory, so to
    // the task it is the same adapter whose chain has grown.
    ASSERT_EQ(bench.sim.Control("remove panther\n" + panther + "nvm-size " +
                                std::to_string(4 * first.size()) + "\n"),
              "ok\n");
    tasks.RunFor(60000);
    EXPECT_EQ(task.GetParameterBlock(), first);
    // The block is kept unchanged, so its generation must stay too, although a longer chain was
    // there to be read.
    EXPECT_EQ(task.GetBlockGeneration(), 1u);
    EXPECT_TRUE(bench.log.Has(kKept));

    // With the held-back part free the chain is read there, but the block still has no
    // room; once the others are gone it has.
    turn.Resize(0);
    tasks.RunFor(60000);
    EXPECT_EQ(task.GetParameterBlock(), first);
    others.Resize(0);
    tasks.RunFor(60000);
    EXPECT_EQ(task.GetParameterBlock().size(), bench.sim.Find("panther")->stored.size());
    EXPECT_GE(task.GetParameterBlock().size(), 4 * first.size());
    EXPECT_EQ(task.GetBlockGeneration(), 2u);
    // Only the new block counts now: the room of the old one and that claimed for the reading have
    // both been given back.
    EXPECT_EQ(policy->Budget()->Used(), task.GetParameterBlock().size());
}

TEST(PibCachePolicy, BlocksWithoutRoomAreLoggedOncePerWindowWithTheirCount) {
    vxtest::FakeClock clock(0);
    CPibCachePolicy policy(1024, 60000, clock.AsFunction(), 10000);
    vxtest::CLogCapture log;
    // (time, whether it writes a line, the count that line gives)
    const std::vector<std::tuple<uint64_t, bool, int>> refusals = {
        {0, true, 1},     {1000, false, 0},  {9999, false, 0},
        {10000, true, 3}, {10001, false, 0}, {30000, true, 2},
    };
    size_t lines = 0;
    for (const auto& [at, writes, count] : refusals) {
        clock.Set(at);
        // With false the line ends in kNotCached, as the last check shows. The call only reports:
        // it claims nothing, so that line still says 0 bytes held.
        policy.NoRoom(kThunder, kHost, false);
        // The capture holds all the lines so far, not only the latest. The three expected counts
        // differ, so a line written earlier cannot pass for the new one.
        const std::string text = log.TextWithoutTimes();
        if (writes) {
            ++lines;
            EXPECT_NE(text.find("(" + std::to_string(count) + " such since the last line)\n"),
                      std::string::npos)
                << at << text;
        }
        // Counting the line ends also catches a line written when none was due, which the search
        // for the count would miss.
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), lines) << at;
    }
    EXPECT_NE(
        log.TextWithoutTimes().find("[network] no room in the parameter-block cache (0 of 1024 bytes held) "
                                    "for the block of 00B052100001@020000000001: " +
                                    kNotCached),
        std::string::npos);
}
