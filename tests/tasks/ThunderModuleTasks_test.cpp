// Reading and saving Thunder modules on a fake clock, against the simulator core.

#include "PibFixtures.h"
#include "SimFrame.h"
#include "TaskBench.h"
#include "tasks/CThunderCommitModules.h"
#include "tasks/CThunderReadModule.h"
#include "tasks/CThunderSaveParameterBlock.h"
#include "tasks/CThunderWaitUntilReboot.h"
#include "tasks/CThunderWriteModule.h"

#include <gtest/gtest.h>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

// Checks how Thunder modules are read, written and committed, and how the restart afterwards is
// awaited. Each task runs on a CTaskBench whose simulated adapter holds an active and a stored
// block, and the tests compare these with what the task returned or sent. Requests are decoded by
// offset: module at 20, length at 22 and position at 24. A confirm's type is that of its request
// plus one. Tests with several cases build a bench for each, so that the clock, the recorded
// frames and the adapter start anew.
const uint16_t kReadReq = 0xA024, kWriteReq = 0xA020, kCommitReq = 0xA028, kVersionReq = 0xA000;

const char* const kConfig = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  password HomePlugAV
  reboot-ms 1500
)";

class ThunderModule : public ::testing::Test {
protected:
    void SetUp() override { bench.LoadSim(kConfig); }
    // Gives the adapter inside the bench's simulator, not a copy, so a change made through it
    // alters the device the task talks to. It relies on SetUp having loaded the configuration.
    sim::CSimAdapter& Adapter() { return *bench.sim.Find("thunder"); }
    util::CSecureBytes Str(const Bytes& b) { return util::CSecureBytes(b.begin(), b.end()); }

    CTaskBench bench;
};

// A version confirm from the device with the given status.
Bytes VersionConfirm(uint8_t status) {
    Bytes f = sim::HpavVsHeader(kHost, kThunder, 0xA001);
    // Growing the frame fills it with zeros, so the fields not set below read as 0.
    f.resize(313, 0);
    sim::Put8(f, 20, status);
    sim::PutText(f, 23, "INT6000-MAC-4-1-4102", 64);
    return f;
}

} // namespace

TEST_F(ThunderModule, ParameterBlockLengthComesFromItsHeader) {
    struct Case {
        uint8_t major, minor;
        uint16_t lengthField;
        size_t size;
    };
    // Version 1.0 yields 13200 bytes and 1.3 yields 6276, both with a length field of 0. Version
    // 1.5 follows the field, but 512 still gives the 1024 bytes of the first chunk. Version 1.1
    // also stops at 1024, whatever its field says.
    for (Case c : {Case{1, 0, 0, 13200}, Case{1, 3, 0, 6276}, Case{1, 5, 16352, 16352},
                   Case{1, 1, 16352, 1024}, Case{1, 5, 512, 1024}}) {
        CTaskBench run;
        run.LoadSim(kConfig);
        run.sim.Find("thunder")->active = ThunderBlock(20000, c.major, c.minor, c.lengthField, Key(1));
        CThunderReadParameterBlock read(run, kHost, kThunder);
        run.Run(read);
        ASSERT_TRUE(read.Successful()) << c.size;
        EXPECT_EQ(read.GetParameterBlock(), Str(Bytes(run.sim.Find("thunder")->active.begin(),
                                                      run.sim.Find("thunder")->active.begin() + c.size)));
        auto requests = run.Frames(kReadReq);
        // Rounds up to whole chunks: 13200 bytes take 13 requests, the last for 912 bytes at
        // position 12288.
        ASSERT_EQ(requests.size(), (c.size + 1023) / 1024);
        EXPECT_EQ(sim::Get16(requests.front().frame, 22), 1024u);
        EXPECT_EQ(sim::Get16(requests.back().frame, 22), c.size - 1024 * (requests.size() - 1));
        EXPECT_EQ(sim::Get32(requests.back().frame, 24), 1024 * (requests.size() - 1));
    }
}

TEST_F(ThunderModule, PlainReadsOfNoBytesAndOfTheNetworkKey) {
    // The arguments after the module are the length and then the position. A length of 0 succeeds
    // at once without a request.
    CThunderReadModule nothing(bench, kHost, kThunder, 2, 0, 0);
    EXPECT_EQ(bench.Run(nothing), 0u);
    EXPECT_TRUE(nothing.Successful());
    EXPECT_TRUE(bench.sent.empty());

    CThunderReadModule key(bench, kHost, kThunder, 2, 16, 100);
    bench.Run(key);
    ASSERT_TRUE(key.Successful());
    EXPECT_EQ(key.GetModuleData(), Str(sim::NmkFromPassword("HomePlugAV")));
    ASSERT_EQ(bench.sent.size(), 1u);
    EXPECT_EQ(sim::Get8(bench.sent[0].frame, 20), 2u);
    EXPECT_EQ(sim::Get16(bench.sent[0].frame, 22), 16u);
    EXPECT_EQ(sim::Get32(bench.sent[0].frame, 24), 100u);
}

TEST_F(ThunderModule, UnansweredChunkIsAskedSixTimesThenTheReadFails) {
    // A silent device, a device answering with a failure status, answers from another
    // device and answers whose data checksum is wrong all leave the chunk unanswered.
    const std::vector<std::function<void(CTaskBench&)>> faults = {
        [](CTaskBench& b) { b.sim.Control("adapter thunder\nsilent on\n"); },
        [](CTaskBench& b) { b.sim.Control("adapter thunder\nstatus 1\n"); },
        [](CTaskBench& b) {
            // The comma expression changes the frame and still returns true, which keeps the bench
            // from dropping it.
            b.tamper = [](Bytes& f) { return sim::PutMac(f, 6, CMACAddress(2, 0, 0, 0, 0, 9)), true; };
        },
        [](CTaskBench& b) {
            b.tamper = [](Bytes& f) { return sim::Put32(f, 32, sim::Get32(f, 32) ^ 1), true; };
        },
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        CTaskBench run;
        run.LoadSim(kConfig);
        faults[i](run);
        CThunderReadParameterBlock read(run, kHost, kThunder);
        EXPECT_EQ(run.Run(read), 6000u) << i;
        EXPECT_FALSE(read.Successful());
        // Three waits of 500 ms are followed by three of 1500 ms, the last one after the request
        // at 4500, which gives the end at 6000.
        EXPECT_EQ(run.Times(kReadReq), (std::vector<uint64_t>{0, 500, 1000, 1500, 3000, 4500})) << i;
        EXPECT_EQ(Offsets(run.Frames(kReadReq), 24), std::vector<uint32_t>(6, 0));
        EXPECT_TRUE(read.GetParameterBlock().empty());
    }
}

TEST_F(ThunderModule, BadChecksumIsAskedAgainAndFailureKeepsTheChunksRead) {
    bool first = true;
    bench.tamper = [&](Bytes& f) {
        // Spoils the first answer for the second chunk and lets the repeated one through.
        if (sim::Get16(f, 15) == 0xA025 && sim::Get32(f, 28) == 1024 && first) {
            f[40] ^= 0xFF; // data no longer matches its checksum
            first = false;
        }
        // Dropping the later answers makes the third chunk fail, so the read ends without success
        // but with two full chunks, 2048 bytes, in hand.
        return sim::Get32(f, 28) < 2048; // nothing beyond the second chunk comes
    };
    CThunderReadParameterBlock read(bench, kHost, kThunder);
    bench.Run(read);
    EXPECT_FALSE(read.Successful());
    auto offsets = Offsets(bench.Frames(kReadReq), 24);
    ASSERT_GE(offsets.size(), 3u);
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_EQ(offsets[1], 1024u);
    EXPECT_EQ(offsets[2], 1024u) << "the chunk with the bad checksum is asked again";
    EXPECT_EQ(read.GetParameterBlock(),
              Str(Bytes(Adapter().active.begin(), Adapter().active.begin() + 2048)));
}

TEST_F(ThunderModule, BlockIsWrittenInChunksCommittedAndTheRestartAwaited) {
    Adapter().rebootMs = 1500;
    const Bytes block = ThunderBlock(13200, 1, 0, 13200, Key(7), "Attic");
    // The first flag asks the save to wait for the restart. The second stays off, so the commit
    // carries module 2 without the extra bit.
    CThunderSaveParameterBlock save(bench, kHost, kThunder, Str(block), true, false);
    bench.Run(save);
    ASSERT_TRUE(save.Successful());
    EXPECT_EQ(Adapter().stored, block);
    EXPECT_EQ(Adapter().active, block) << "running after the restart";

    auto writes = bench.Frames(kWriteReq);
    ASSERT_EQ(writes.size(), 13u);
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(sim::Get32(writes[i].frame, 24), 1024 * i);
        // Twelve full chunks cover 12288 bytes, and the last carries the remaining 912.
        EXPECT_EQ(sim::Get16(writes[i].frame, 22), i < 12 ? 1024u : 912u);
    }
    auto commits = bench.Frames(kCommitReq);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(sim::Get8(commits[0].frame, 20), 2u) << "module 2 without flag";
    EXPECT_EQ(sim::Get8(commits[0].frame, 21), 1u) << "option 1";
    // The adapter is silent for 1500 ms after the commit: gone down at the third request,
    // back at the first answer after its restart.
    auto versions = bench.Times(kVersionReq);
    ASSERT_GE(versions.size(), 7u);
    // Version requests go out every 250 ms without a pause in between, however many the restart
    // takes.
    EXPECT_EQ(versions.back() - versions.front(), 250 * (versions.size() - 1));
    EXPECT_GE(versions.back() - commits[0].at, 1500u);
}

TEST_F(ThunderModule, WithoutTheWaitTheSaveEndsAtTheCommitAndAnEmptyBlockIsOnlyCommitted) {
    // With no bytes to write the task goes straight to the commit, and without the wait it sends
    // no version request.
    CThunderSaveParameterBlock save(bench, kHost, kThunder, util::CSecureBytes(), false, false);
    bench.Run(save);
    EXPECT_TRUE(save.Successful());
    EXPECT_TRUE(bench.Frames(kWriteReq).empty());
    EXPECT_EQ(bench.Frames(kCommitReq).size(), 1u);
    EXPECT_TRUE(bench.Frames(kVersionReq).empty());
}

TEST_F(ThunderModule, WriteConfirmOfAnotherLengthIsIgnoredAndTheChunkSentAgain) {
    bool first = true;
    bench.tamper = [&](Bytes& f) {
        if (sim::Get16(f, 15) == 0xA021 && first) {
            // The confirm now reports 1000 bytes for a chunk of 1024, so the task does not count
            // it and repeats the chunk once its wait is over.
            sim::Put16(f, 23, 1000);
            first = false;
        }
        return true;
    };
    const Bytes block = ThunderBlock(2048, 1, 5, 2048, Key(3));
    CThunderWriteModule write(bench, kHost, kThunder, 2, Str(block), 0);
    bench.Run(write);
    EXPECT_TRUE(write.Successful());
    // The repeat at 500 is confirmed at once, so the second chunk leaves in the same millisecond.
    EXPECT_EQ(bench.Times(kWriteReq), (std::vector<uint64_t>{0, 500, 500}));
    EXPECT_EQ(Offsets(bench.Frames(kWriteReq), 24), (std::vector<uint32_t>{0, 0, 1024}));
}

TEST_F(ThunderModule, UnconfirmedWritesAndCommitsGiveUpAfterThreeRequests) {
    bench.sim.Control("adapter thunder\nsilent on\n");
    CThunderWriteModule write(bench, kHost, kThunder, 2, Str(Bytes(100, 1)), 0);
    EXPECT_EQ(bench.Run(write), 1500u);
    EXPECT_FALSE(write.Successful());
    EXPECT_EQ(bench.Times(kWriteReq), (std::vector<uint64_t>{0, 500, 1000}));

    CTaskBench other;
    other.LoadSim(kConfig);
    other.sim.Control("adapter thunder\nsilent on\n");
    CThunderCommitModules commit(other, kHost, kThunder, 2, true, 1);
    // A commit waits 5000 ms for each of its three requests, ten times as long as a write.
    EXPECT_EQ(other.Run(commit), 15000u);
    EXPECT_FALSE(commit.Successful());
    EXPECT_EQ(other.Times(kCommitReq), (std::vector<uint64_t>{0, 5000, 10000}));
    // Module 2 with bit 4, worth 0x10, gives 0x12.
    EXPECT_EQ(sim::Get8(other.sent[0].frame, 20), 0x12u) << "the flag sets bit 4";
}

TEST_F(ThunderModule, RebootWaitNeedsTheAdapterToGoDownAndComeBack) {
    // Answers the first three version requests, then none for three, then every one.
    int request = 0;
    // The simulator is silenced so that the script alone decides which requests are answered.
    bench.sim.Control("adapter thunder\nsilent on\n");
    bench.script = [&](const Bytes& f) {
        ++request;
        std::vector<CTaskBench::Answer> answers;
        if (sim::Get16(f, 15) == kVersionReq && (request <= 3 || request > 6))
            answers.push_back({VersionConfirm(0), 10});
        return answers;
    };
    CThunderWaitUntilReboot wait(bench, kHost, kThunder, 40000);
    // The seventh request leaves after six intervals, at 1500 ms, and its answer takes 10 ms more.
    EXPECT_EQ(bench.Run(wait), 6 * 250 + 10u) << "back at the answer to the seventh request";
    EXPECT_TRUE(wait.Successful());
    EXPECT_EQ(bench.sent.size(), 7u);

    // An adapter that always answers never went down: the wait ends after 160 requests.
    CTaskBench always;
    always.LoadSim(kConfig);
    CThunderWaitUntilReboot stays(always, kHost, kThunder, 40000);
    EXPECT_EQ(always.Run(stays), 40000u);
    EXPECT_FALSE(stays.Successful());
    // One request every 250 ms over the limit of 40000 ms makes 160.
    EXPECT_EQ(always.sent.size(), 160u);
}
