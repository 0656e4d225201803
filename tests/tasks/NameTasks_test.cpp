// Gigle parameters and the rename tasks of every chip family, on a fake clock against
// the simulator core; renamed blocks checked with chkpib and chknvm.

#include "PibFixtures.h"
#include "SimFrame.h"
#include "TaskBench.h"
#include "tasks/CGigleGetParameter.h"
#include "tasks/CGigleSetDeviceName.h"
#include "tasks/CPantherSetDeviceName.h"
#include "tasks/CThunderSetDeviceName.h"
#include "tasks/ParameterBlockLayout.h"

#include <gtest/gtest.h>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

const uint16_t kSetParamReq = 0xA058, kInfoReq = 0xA04C;

// The mac lines must match kThunder, kPanther and kGigle. In a raw string the \n in the boot
// message stays a backslash and an n, which keeps the setting on one line.
const char* const kConfig = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  user-name Hall
  reboot-ms 1000
adapter panther
  family panther
  mac 00:B0:52:20:00:01
  local
  user-name Desk
  reboot-ms 1000
adapter gigle
  family gigle
  mac 00:1F:84:30:00:01
  local
  boot-message Gigle boot\nVersion 2.1.0\n
  gigle-param 12 twelve
)";

} // namespace

TEST(NameTasks, NameFieldIsTheFirst64BytesPaddedWithZeros) {
    const std::string seventy(70, 'x');
    // 63 letters and a two-byte character make 65 bytes. The cut after 64 keeps the first half of
    // that character, because the field is measured in bytes and not in characters.
    const std::string umlauts = std::string(63, 'a') + "\xC3\xA4"; // cut inside the character
    struct Case {
        std::string name;
        std::string field;
    };
    // The zeros are built with a count since a literal would stop at its first null: "Den" needs
    // 61 of them to reach 64.
    for (const Case& c : {Case{seventy, std::string(64, 'x')}, Case{"Den", "Den" + std::string(61, '\0')},
                          Case{"", std::string(64, '\0')}, Case{umlauts, umlauts.substr(0, 64)}}) {
        const HomePlugAvMMEs::ByteString field = ParameterBlockLayout::NameField(c.name);
        EXPECT_EQ(std::string(field.begin(), field.end()), c.field);
    }
}

TEST(NameTasks, ThunderRenameShowsInChkpibAndRestarts) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    CThunderSetDeviceName rename(bench, kHost, kThunder, "Workshop", true);
    bench.Run(rename);
    ASSERT_TRUE(rename.Successful());
    const Bytes& saved = bench.sim.Find("thunder")->stored;
    // The block contains its own checksum, so summing all its 32-bit words, that field included,
    // has to give zero.
    EXPECT_EQ(sim::Checksum32(saved, 0, saved.size() / 4), 0u) << "the checksum covers the whole block";
    std::string report;
    EXPECT_EQ(Tool("chkpib -v", saved, &report), 0) << report;
    EXPECT_NE(report.find("USR Workshop\n"), std::string::npos) << report;
    EXPECT_EQ(bench.sim.Find("thunder")->reboots, 1u);
    // `stored` above shows what was written, while `active` shows that the adapter is running with
    // the new name after its one restart.
    EXPECT_EQ(sim::GetText(bench.sim.Find("thunder")->active, kUserNameAt, 64), "Workshop");

    // A block whose length field differs from what was read is not written.
    CTaskBench other;
    other.LoadSim(kConfig);
    // The read succeeds here, so the refusal must come from the task checking the block before it
    // sends a write.
    other.sim.Find("thunder")->active = ThunderBlock(13200, 1, 0, 16352, Key(1));
    CThunderSetDeviceName refused(other, kHost, kThunder, "Workshop", true);
    other.Run(refused);
    EXPECT_TRUE(refused.Complete());
    EXPECT_FALSE(refused.Successful());
    EXPECT_TRUE(other.Frames(0xA020).empty());
}

TEST(NameTasks, PantherRenamePassesChknvm) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    // With 70 characters the name fills the whole 64-byte field, leaving no terminating zero;
    // readers of the field must not rely on one.
    const std::string name(70, 'N');
    CPantherSetDeviceName rename(bench, kHost, kPanther, name, false);
    bench.Run(rename);
    ASSERT_TRUE(rename.Successful());
    const Bytes& saved = bench.sim.Find("panther")->stored;
    std::string report;
    EXPECT_EQ(Tool("chknvm -q", saved, &report), 0) << report;
    std::vector<sim::CSimNvmChain::Image> images;
    // Parsing the chain again shows that both images survived the rename; the name is in the
    // second one.
    ASSERT_TRUE(sim::CSimNvmChain::Parse(saved, images));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(sim::GetRange(images[1].data, kUserNameAt, 64), Bytes(64, 'N'));
    EXPECT_TRUE(bench.Frames(0xA000).empty()) << "no restart wait without the flag";
}

TEST(NameTasks, GigleNameParameterDependsOnTheFirmwareVersion) {
    struct Case {
        std::string bootMessage;
        uint16_t parameter;
    };
    // Version 2.1.0 selects parameter 75 and 3.0 selects 37. A message without a version is
    // treated like the newer firmware, but "Version x", where no number follows, like the older.
    // The doubled backslashes produce the same two characters as the raw string in kConfig.
    for (const Case& c : {Case{"Gigle boot\\nVersion 2.1.0\\n", 75}, Case{"Version 3.0", 37},
                          Case{"no version here", 37}, Case{"Version x", 75}}) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        bench.sim.Control("adapter gigle\nboot-message " + c.bootMessage + "\n");
        CGigleSetDeviceName rename(bench, kHost, kGigle, "Cellar", true);
        bench.Run(rename);
        ASSERT_TRUE(rename.Successful()) << c.bootMessage;
        EXPECT_EQ(sim::GetText(bench.sim.Find("gigle")->gigleParams[c.parameter], 0, 64), "Cellar");
        auto sets = bench.Frames(kSetParamReq);
        ASSERT_EQ(sets.size(), 1u);
        const Bytes& request = sets[0].frame;
        EXPECT_EQ(sim::Get8(request, 22), c.parameter & 0xFF);
        EXPECT_EQ(sim::Get16(request, 23), c.parameter);
        EXPECT_EQ(sim::Get8(request, 25), 1u) << "element size";
        EXPECT_EQ(sim::Get16(request, 26), 64u) << "element count";
        // 28 bytes come before the value and the name is sent as its full 64-byte field, so the
        // frame has 92 bytes even for the short "Cellar".
        EXPECT_EQ(request.size(), 28u + 64);
    }
}

TEST(NameTasks, GigleTasksIgnoreOtherMessageIdsAndGiveUpAfterTenRequests) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    bool first = true;
    // Changes the message id at offset 22 in the first set confirm and lets the frame through. The
    // task must not take it as its answer, so it repeats the request 500 ms later and accepts the
    // untouched second confirm.
    bench.tamper = [&](Bytes& f) {
        if (sim::Get16(f, 15) == 0xA059 && first) {
            sim::Put8(f, 22, 0x99);
            first = false;
        }
        return true;
    };
    CGigleSetDeviceName rename(bench, kHost, kGigle, "Cellar", true);
    bench.Run(rename);
    EXPECT_TRUE(rename.Successful());
    auto sets = bench.Times(kSetParamReq);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1] - sets[0], 500u);

    CTaskBench silent;
    silent.LoadSim(kConfig);
    silent.sim.Control("adapter gigle\nsilent on\n");
    CGigleSetDeviceName never(silent, kHost, kGigle, "Cellar", true);
    // Ten information requests 500 ms apart make 5000 ms. The firmware version decides which
    // parameter holds the name, so without an answer no set request may follow.
    EXPECT_EQ(silent.Run(never), 5000u);
    EXPECT_FALSE(never.Successful());
    EXPECT_EQ(silent.Times(kInfoReq).size(), 10u);
    EXPECT_TRUE(silent.Frames(kSetParamReq).empty());

    CTaskBench reader;
    reader.LoadSim(kConfig);
    // Parameter 12 is the one kConfig presets with "twelve".
    CGigleGetParameter get(reader, kHost, kGigle, 12, 2000, 250);
    reader.Run(get);
    ASSERT_TRUE(get.Successful());
    EXPECT_EQ(get.GetValueString(), "twelve");
}

TEST(NameTasks, NamesReachTheLogEscapedAndBounded) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    // The text before the z run is 38 bytes long, so a cut at 64 leaves 26 of the 60 letters and a
    // run of 30 cannot appear. The line break must be logged as a backslash and an n, or the rest
    // would look like a log record of its own.
    const std::string name = "Bad\n[2099-01-01 00:00:00.000] RX faked" + std::string(60, 'z');
    CGigleSetDeviceName rename(bench, kHost, kGigle, name, true);
    bench.Run(rename);
    const std::string log = bench.log.TextWithoutTimes();
    EXPECT_NE(log.find("TX 001F84300001 AV GigleSetParam Req (75: Bad\\n[2099-01-01 00:00:00.000] RX faked"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(std::string(30, 'z')), std::string::npos) << "cut at 64 bytes";
}
