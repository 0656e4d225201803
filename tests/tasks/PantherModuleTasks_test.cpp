// Panther module operations on a fake clock, against the simulator core.

#include "PibFixtures.h"
#include "SimFrame.h"
#include "TaskBench.h"
#include "tasks/CPantherSaveParameterBlock.h"
#include "tasks/CThunderModuleOperationRead.h"
#include "tasks/CThunderModuleOperationWrite.h"
#include "tasks/ParameterBlockLayout.h"

#include <gtest/gtest.h>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

// Message type of the requests. The confirms come as 0xA0B1 and carry the operation code at offset
// 29, not 25, which is where the tamper functions look for it.
const uint16_t kModOp = 0xA0B0;
// Operation codes of the module-operation requests (frame offset 25).
const uint16_t kRead = 0x0000, kStart = 0x0010, kWrite = 0x0011, kCommit = 0x0012;

const char* const kConfig = R"(
adapter panther
  family panther
  mac 00:B0:52:20:00:01
  local
  password HomePlugAV
  reboot-ms 1000
)";

util::CSecureBytes Str(const Bytes& b) {
    return util::CSecureBytes(b.begin(), b.end());
}

// The bytes go 7, 38, 69 and so on and repeat only after 256. Neither 1396 nor 1400 is a multiple
// of 256, so a chunk put in the wrong place or read twice changes the result.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
}

// Each test gets a fresh bench with one simulated adapter. Tests that go through several cases
// make a bench for each of them instead, so that frames and times start from nothing.
class PantherModule : public ::testing::Test {
protected:
    void SetUp() override { bench.LoadSim(kConfig); }
    sim::CSimAdapter& Adapter() { return *bench.sim.Find("panther"); }
    // The module-operation requests with one operation code, in order.
    std::vector<Sent> Ops(uint16_t code) const {
        // Requests sent again are included, so the number found also tells how often a phase was
        // tried.
        std::vector<Sent> ops;
        for (auto& s : bench.Frames(kModOp))
            if (sim::Get16(s.frame, 25) == code)
                ops.push_back(s);
        return ops;
    }

    CTaskBench bench;
};

} // namespace

TEST_F(PantherModule, UnknownLengthReadKeepsBackFourBytesOfEveryFullAnswer) {
    struct Case {
        size_t size;
        std::vector<uint32_t> offsets;
    };
    // Each request asks for 1400 bytes, and a full answer moves the offset on by 1396 only. With
    // 2796 bytes the answer at 1396 is still full, so the last 4 come from a third request at
    // 2792. With 1396 the first answer is already short and ends the read, and an empty block is a
    // success.
    for (Case c : {Case{3000, {0, 1396, 2792}}, Case{2796, {0, 1396, 2792}}, Case{1396, {0}}, Case{0, {0}}}) {
        CTaskBench run;
        run.LoadSim(kConfig);
        run.sim.Find("panther")->active = Pattern(c.size);
        CPantherReadParameterBlock read(run, kHost, kPanther);
        run.Run(read);
        EXPECT_TRUE(read.Successful()) << c.size;
        EXPECT_EQ(read.GetParameterBlock(), Str(Pattern(c.size))) << c.size;
        EXPECT_EQ(Offsets(run.Frames(kModOp), 39), c.offsets) << c.size;
        for (auto& s : run.Frames(kModOp))
            EXPECT_EQ(sim::Get16(s.frame, 37), 1400u);
    }
}

TEST_F(PantherModule, KnownLengthReadAsksOnlyWhatIsLeft) {
    Adapter().active = Pattern(5000);
    // Reads 1500 bytes from offset 100. As the length is known nothing is kept back: the first
    // request takes 1400 bytes, and the second starts at 1500 and asks for the 100 left.
    CThunderModuleOperationRead read(bench, kHost, kPanther, false, 0x7002, 0, 1500, 100, 1500);
    bench.Run(read);
    ASSERT_TRUE(read.Successful());
    EXPECT_EQ(read.GetModuleData(),
              Str(Bytes(Adapter().active.begin() + 100, Adapter().active.begin() + 1600)));
    EXPECT_EQ(Offsets(bench.Frames(kModOp), 39), (std::vector<uint32_t>{100, 1500}));
    EXPECT_EQ(sim::Get16(bench.sent[1].frame, 37), 100u);
}

TEST_F(PantherModule, RejectedAnswersAreAskedAgainAndSilenceFailsAtTheFourthBeat) {
    // Each fault spoils the first answer only; the chunk is asked again 500 ms later.
    const std::vector<std::function<void(Bytes&)>> faults = {
        [](Bytes& f) { sim::Put16(f, 29, 1); },                         // from the stored copy
        [](Bytes& f) { sim::Put16(f, 20, 1); },                         // failure status
        [](Bytes& f) { sim::Put16(f, 37, 0x7003); },                    // another module
        [](Bytes& f) { sim::Put32(f, 43, 4); },                         // another offset
        [](Bytes& f) { sim::Put16(f, 41, 1401), f.resize(47 + 1401); }, // longer than asked
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        CTaskBench run;
        run.LoadSim(kConfig);
        run.sim.Find("panther")->active = Pattern(600);
        bool first = true;
        // The bench passes every answer through here before the task sees it. Returning true lets
        // it through, changed or not; returning false would drop it.
        run.tamper = [&](Bytes& f) {
            if (first)
                faults[i](f);
            first = false;
            return true;
        };
        CPantherReadParameterBlock read(run, kHost, kPanther);
        run.Run(read);
        EXPECT_TRUE(read.Successful()) << i;
        EXPECT_EQ(read.GetParameterBlock(), Str(Pattern(600))) << i;
        // The 600 bytes fit in one answer, so the second request can only be the repeated one. Had
        // the spoilt answer been accepted there would be a single request at 0.
        EXPECT_EQ(run.Times(kModOp), (std::vector<uint64_t>{0, 500})) << i;
    }

    Adapter().silent = true;
    CPantherReadParameterBlock silent(bench, kHost, kPanther);
    // Requests go out at 0, 500 and 1000 ms; the beat at 1500 finds the three tries used up and
    // ends the read instead of asking again.
    EXPECT_EQ(bench.Run(silent), 1500u);
    EXPECT_FALSE(silent.Successful());
    EXPECT_EQ(bench.Times(kModOp), (std::vector<uint64_t>{0, 500, 1000}));
}

TEST_F(PantherModule, UnknownLengthReadGivesUpBeyondOneMebibyte) {
    // One hundred bytes above the limit must fail, and what was gathered must not exceed the
    // limit. The second half of the test shows that a block of exactly the limit is still read in
    // full.
    Adapter().active = Pattern(CThunderModuleOperationRead::cMaxUnknownLength + 100);
    CPantherReadParameterBlock read(bench, kHost, kPanther);
    bench.Run(read);
    EXPECT_TRUE(read.Complete());
    EXPECT_FALSE(read.Successful());
    EXPECT_LE(read.GetParameterBlock().size(), CThunderModuleOperationRead::cMaxUnknownLength);

    CTaskBench exact;
    exact.LoadSim(kConfig);
    exact.sim.Find("panther")->active = Pattern(CThunderModuleOperationRead::cMaxUnknownLength);
    CPantherReadParameterBlock fits(exact, kHost, kPanther);
    exact.Run(fits);
    EXPECT_TRUE(fits.Successful());
    EXPECT_EQ(fits.GetParameterBlock().size(), CThunderModuleOperationRead::cMaxUnknownLength);
}

TEST_F(PantherModule, SaveWritesTheChainInOneSessionAndAwaitsTheRestart) {
    // 2 headers, 512 and 2296 bytes of images: a 3000-byte file.
    Bytes block = PantherBlock(Key(9));
    block.resize(2296);
    const Bytes file = sim::CSimNvmChain::Build({{1, Pattern(512)}, {15, block}});
    ASSERT_EQ(file.size(), 3000u);
    CPantherSaveParameterBlock save(bench, kHost, kPanther, Str(file), true, false);
    bench.Run(save);
    ASSERT_TRUE(save.Successful());
    EXPECT_EQ(Adapter().stored, file);
    EXPECT_EQ(Adapter().reboots, 1u);

    // One start for the whole file. It announces module, length and checksum before any data is
    // sent, so the fields must describe the complete 3000 bytes.
    auto start = Ops(kStart);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(sim::Get32(start[0].frame, 33), CPantherSaveParameterBlock::cSessionId);
    EXPECT_EQ(sim::Get8(start[0].frame, 37), 1u) << "one module";
    EXPECT_EQ(sim::Get16(start[0].frame, 38), 0x7002u);
    EXPECT_EQ(sim::Get16(start[0].frame, 40), 0u);
    EXPECT_EQ(sim::Get32(start[0].frame, 42), 3000u);
    // The length here is counted in 32-bit words: 750 * 4 = 3000 bytes, the whole file.
    EXPECT_EQ(sim::Get32(start[0].frame, 46), sim::Checksum32(file, 0, 750));
    auto writes = Ops(kWrite);
    // Chunks of 1400, 1400 and 200 bytes. Unlike the read of unknown length, the writes follow
    // each other without overlap.
    EXPECT_EQ(Offsets(writes, 44), (std::vector<uint32_t>{0, 1400, 2800}));
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(sim::Get16(writes[2].frame, 42), 200u);
    auto commits = Ops(kCommit);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(sim::Get32(commits[0].frame, 37), 0u) << "commit action";
    EXPECT_FALSE(bench.Frames(0xA000).empty()) << "the restart was awaited";
}

TEST_F(PantherModule, EveryPhaseHasItsOwnTriesAndInterval) {
    // The confirms of one operation are dropped and the requests of that operation are timed.
    // Start and write get three tries 500 ms apart, the commit five tries a second apart.
    struct Case {
        uint16_t droppedOp; // confirms of this operation never come
        uint16_t op;
        std::vector<uint64_t> times;
    };
    for (Case c : {Case{kStart, kStart, {0, 500, 1000}}, Case{kWrite, kWrite, {0, 500, 1000}},
                   Case{kCommit, kCommit, {0, 1000, 2000, 3000, 4000}}}) {
        CTaskBench run;
        run.LoadSim(kConfig);
        // Returning false drops the confirm. Those of the other operations pass, so the save gets
        // as far as the phase under test and stops there.
        run.tamper = [&](Bytes& f) { return sim::Get16(f, 29) != c.droppedOp; };
        CPantherSaveParameterBlock save(run, kHost, kPanther, Str(PantherChain(Key(2))), false, false);
        run.Run(save);
        EXPECT_FALSE(save.Successful());
        std::vector<uint64_t> times;
        uint64_t first = 0;
        for (auto& s : run.Frames(kModOp))
            if (sim::Get16(s.frame, 25) == c.op) {
                // Times count from the first request of the phase, since writing and committing
                // begin only after the phases before them were confirmed.
                first = times.empty() ? s.at : first;
                times.push_back(s.at - first);
            }
        EXPECT_EQ(times, c.times) << c.op;
    }
}

TEST_F(PantherModule, StartConfirmWithAnotherModuleCountIsIgnored) {
    bool first = true;
    bench.tamper = [&](Bytes& f) {
        // Only the first start confirm is changed, to claim two modules where the request named
        // one. The frame is lengthened along with the count, so that it is not refused merely for
        // being too short.
        if (sim::Get16(f, 29) == kStart && first) {
            sim::Put8(f, 41, 2);
            f.resize(50, 0);
            first = false;
        }
        return true;
    };
    CPantherSaveParameterBlock save(bench, kHost, kPanther, Str(PantherChain(Key(2))), false, false);
    bench.Run(save);
    EXPECT_TRUE(save.Successful());
    // The task does not fail on the odd confirm but goes on waiting, then sends the start again
    // and gets a proper answer.
    EXPECT_EQ(Ops(kStart).size(), 2u);
}

TEST_F(PantherModule, EmptyModuleGoesStraightToTheCommitAndAnInvalidFileIsNeverSent) {
    // The simulated adapter is silenced so that the script alone answers, which allows a session
    // with an empty module.
    bench.sim.Control("adapter panther\nsilent on\n");
    bool answered = false;
    bench.script = [&](const Bytes& f) {
        std::vector<CTaskBench::Answer> answers;
        // Only the first start is answered. The commit gets no reply, so the test looks at the
        // order of the requests and not at the outcome of the write.
        if (sim::Get16(f, 25) == kStart && !answered) {
            Bytes cnf = sim::HpavVsHeader(kHost, kPanther, 0xA0B1);
            cnf.resize(46, 0);
            sim::Put8(cnf, 28, 1);
            sim::Put16(cnf, 29, kStart);
            sim::Put16(cnf, 31, 17);
            // The session number must be the one given to the write task below, and the module
            // count further on must be one as in its request, or the confirm would not be taken.
            sim::Put32(cnf, 37, 0x1234);
            sim::Put8(cnf, 41, 1);
            answers.push_back({cnf, 5});
            answered = true;
        }
        return answers;
    };
    CThunderModuleOperationWrite write(bench, kHost, kPanther, 0x1234, 0x7002, 0, util::CSecureBytes(), 1500,
                                       5000, 0);
    bench.Run(write);
    auto ops = bench.Frames(kModOp);
    // At least two and not exactly two, because the unanswered commit may be sent again.
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(sim::Get16(ops[1].frame, 25), kCommit);
    EXPECT_TRUE(Ops(kWrite).empty());

    CTaskBench other;
    CPantherSaveParameterBlock invalid(other, kHost, kPanther, Str(Pattern(3000)), true, false);
    // The file is no valid chain, so the save ends at time 0 without a frame. The bench has no
    // simulator configuration loaded and needs none, as nothing is sent.
    EXPECT_EQ(other.Run(invalid), 0u);
    EXPECT_FALSE(invalid.Successful());
    EXPECT_TRUE(other.sent.empty());
}

TEST_F(PantherModule, ChainsTheServiceChecksAreTheOnesChknvmAccepts) {
    const Bytes good = PantherChain(Key(4));
    Bytes broken = good;
    // A single flipped bit; the length and everything else stay as in the good file.
    broken[700] ^= 1; // image checksum no longer matches
    for (const Bytes& file : {good, broken}) {
        int status = Tool("chknvm -q", file);
        // An exit status of 0 is the tool's yes. The service's own check has to give the same
        // answer as the tool for both files.
        EXPECT_EQ(CheckNVM2File(Str(file)), status == 0);
    }
    // The empty file is tested against the service's check alone, which must refuse it.
    EXPECT_FALSE(CheckNVM2File(util::CSecureBytes()));
}
