// The parameter-block front-ends and the key change through the parameter block, checked
// against plc-utils (modpib, chkpib, chknvm) on the same blocks.

#include "PibFixtures.h"
#include "TaskBench.h"
#include "mme/CThunderNvmChain2.h"
#include "tasks/CPantherSetKeyViaPib.h"
#include "tasks/CReadParameterBlock.h"
#include "tasks/CSaveParameterBlock.h"
#include "tasks/CThunderSetKeyViaPib.h"

#include <gtest/gtest.h>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

// Defines the two simulated adapters. The tests look them up by the names given here, so renaming
// one means changing each Find and Adapter call that uses it.
const char* const kConfig = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  password HomePlugAV
adapter panther
  family panther
  mac 00:B0:52:20:00:01
  local
  password HomePlugAV
)";

// Converts to the byte type the service code takes and returns, so its results can be compared
// directly with simulator bytes.
util::CSecureBytes Str(const Bytes& b) {
    return util::CSecureBytes(b.begin(), b.end());
}

// Writes a key as upper-case hex pairs with the separator between them, not at the ends: the bytes
// 40 and 51 with ":" give "40:51".
std::string HexPairs(const Bytes& key, const std::string& separator) {
    std::string text;
    // Room for two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (size_t i = 0; i < key.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02X", key[i]);
        text += (i ? separator : "") + pair;
    }
    return text;
}

// Each test gets a new fixture, and with it a bench whose simulator has just been loaded from
// kConfig. Tests that loop over cases build a separate bench per case instead of using this one.
class ParameterBlock : public ::testing::Test {
protected:
    void SetUp() override { bench.LoadSim(kConfig); }
    // Dereferences the lookup result unchecked, so the name must be one defined in kConfig.
    sim::CSimAdapter& Adapter(const char* name) { return *bench.sim.Find(name); }

    CTaskBench bench;
};

} // namespace

TEST_F(ParameterBlock, ThunderKeyChangeIsByteIdenticalToModpib) {
    const Bytes block = ThunderBlock(13200, 1, 0, 13200, Key(1));
    Adapter("thunder").active = block;
    const Bytes key = Key(0x40);
    // The key bytes come from a longer buffer: exactly 16 are taken.
    Bytes buffer = key;
    // The tail is filled with 0xEE, so a byte read past the sixteenth would show up as a
    // difference from the block modpib produces.
    buffer.resize(32, 0xEE);
    CThunderSetKeyViaPib change(bench, kHost, kThunder, buffer.data(), 5000);
    bench.Run(change);
    ASSERT_TRUE(change.Successful());
    const Bytes& saved = Adapter("thunder").stored;
    ASSERT_EQ(saved.size(), 13200u);
    EXPECT_TRUE(bench.Frames(0xA000).empty()) << "no restart wait";

    Bytes expected;
    // Tool writes the original block to a temporary file, lets modpib edit it in place and reads
    // it back, so the comparison covers the whole block, including the checksum and the bytes that
    // must stay as they were.
    ASSERT_EQ(Tool("modpib -N " + HexPairs(key, ":"), block, nullptr, &expected), 0);
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(Tool("chkpib -q", saved), 0);

    // Neither the block nor the key reached the log.
    const std::string log = bench.log.Text();
    // Shows that the write was logged at all. Without it the searches for the key below would also
    // pass on an empty log.
    EXPECT_NE(log.find("AV WriteMod Req"), std::string::npos);
    for (const char* separator : {"", ":", " "})
        EXPECT_EQ(log.find(HexPairs(key, separator)), std::string::npos);
}

// The expected key and identifier come from the simulator's own derivation, so an error in the
// service's derivation cannot cancel itself out here.
TEST_F(ParameterBlock, PasswordFormDerivesTheNetworkKey) {
    Adapter("thunder").active = ThunderBlock(6276, 1, 3, 6276, Key(1));
    CThunderSetKeyViaPib change(bench, kHost, kThunder, std::string("Secret network"), 0);
    bench.Run(change);
    ASSERT_TRUE(change.Successful());
    const Bytes& saved = Adapter("thunder").stored;
    const Bytes key = sim::NmkFromPassword("Secret network");
    EXPECT_EQ(sim::GetRange(saved, kNmkAt, 16), key);
    EXPECT_EQ(sim::GetRange(saved, kNidAt, 7), sim::NidFromNmk(key));
}

TEST_F(ParameterBlock, BlocksOfAnotherShapeAreNeitherChangedNorSavedAndTheChangeFails) {
    // A Thunder block whose length field differs from what was read; Panther chains with
    // one or three images, a parameter block of another type or one that is too short.
    sim::CSimNvmChain::Image config{1, Bytes(512, 1)};
    sim::CSimNvmChain::Image pib{15, PantherBlock(Key(1))};
    sim::CSimNvmChain::Image otherType{14, PantherBlock(Key(1))};
    // The network identifier occupies bytes 248 to 254, so a block of 252 bytes ends in the middle
    // of it.
    sim::CSimNvmChain::Image shortPib{15, Bytes(252, 0)};
    struct Case {
        const char* adapter;
        Bytes memory;
    };
    // Only the length field is off in the Thunder case: it says 13204 while the block has 13200
    // bytes. The Panther cases each break one property of the chain: the number of images, the
    // type of image 1 or its size.
    for (const Case& c : {Case{"thunder", ThunderBlock(13200, 1, 0, 13204, Key(1))},
                          Case{"panther", sim::CSimNvmChain::Build({pib})},
                          Case{"panther", sim::CSimNvmChain::Build({config, pib, config})},
                          Case{"panther", sim::CSimNvmChain::Build({config, otherType})},
                          Case{"panther", sim::CSimNvmChain::Build({config, shortPib})}}) {
        // A bench per case keeps the sent frames and commit counts of one case out of the checks
        // of the next.
        CTaskBench run;
        run.LoadSim(kConfig);
        run.sim.Find(c.adapter)->active = c.memory;
        const bool thunder = std::string(c.adapter) == "thunder";
        std::unique_ptr<IPacketTask> change;
        if (thunder)
            change = std::make_unique<CThunderSetKeyViaPib>(run, kHost, kThunder, Key(5).data(), 5000);
        else
            change = std::make_unique<CPantherSetKeyViaPib>(run, kHost, kPanther, Key(5).data(), 5000);
        run.Run(*change);
        // The task must end by itself and report failure. Checking only for failure would also
        // accept a task that never finishes.
        EXPECT_TRUE(change->Complete());
        EXPECT_FALSE(change->Successful()) << c.adapter << " " << c.memory.size();
        EXPECT_TRUE(run.Frames(0xA020).empty());
        EXPECT_EQ(run.sim.Find(c.adapter)->commits, 0u);
    }
}

TEST_F(ParameterBlock, PantherKeyChangeRewritesImageOneAndTheChainPassesChknvm) {
    const Bytes file = PantherChain(Key(1), "Desk");
    Adapter("panther").active = file;
    const Bytes key = Key(0x61);
    CPantherSetKeyViaPib change(bench, kHost, kPanther, key.data(), 5000);
    bench.Run(change);
    ASSERT_TRUE(change.Successful());
    const Bytes& saved = Adapter("panther").stored;
    std::string report;
    // The tool's output is captured so that a rejected chain prints the reason with the failed
    // check.
    EXPECT_EQ(Tool("chknvm -v", saved, &report), 0) << report;

    const util::CSecureBytes savedFile = Str(saved);
    auto chain = HomePlugAvTools::ThunderNvmChain2(savedFile);
    // Stops the test here if the count is wrong, because images 0 and 1 are read below.
    ASSERT_EQ(chain.GetImageCount(), 2u);
    Bytes before = PantherBlock(Key(1), "Desk");
    const util::CSecureBytes image = chain.GetImageData(1);
    const Bytes after(image.begin(), image.end());
    ASSERT_EQ(after.size(), before.size());
    // The expected image is the old one with two ranges replaced, and it is deliberately not
    // sealed again: the word at 8 must still hold the value computed for the old key.
    sim::PutBytes(before, kNmkAt, key);
    sim::PutBytes(before, kNidAt, sim::NidFromNmk(key));
    EXPECT_EQ(after, before) << "only the key and the identifier change; the image checksum is the chain's";
    // The configuration image in front of the parameter block must come through the rewrite
    // unchanged.
    EXPECT_EQ(chain.GetImageData(0), Str(Bytes(512, 0x5A)));
}

TEST_F(ParameterBlock, FrontEndsChooseByChipFamily) {
    // Thunder and Panther blocks are read and saved back; every other family fails at
    // its first beat with an empty block and sends nothing.
    for (int type = 0; type <= 7; ++type) {
        CTaskBench run;
        run.LoadSim(kConfig);
        // The other families get the Thunder adapter's address, so the device type is the only
        // thing that differs from the Thunder case that succeeds.
        const CMACAddress mac = type == CKwelDevice::eTypePanther ? kPanther : kThunder;
        const CKwelDevice device(mac, static_cast<CKwelDevice::teType>(type), CKwelDevice::eTopologyLocal);
        CReadParameterBlock read(run, kHost, device);
        run.Run(read);
        const bool av = type == CKwelDevice::eTypeThunder || type == CKwelDevice::eTypePanther;
        EXPECT_EQ(read.Successful(), av) << type;
        if (!av) {
            EXPECT_TRUE(read.GetParameterBlock().empty());
            EXPECT_TRUE(run.sent.empty());
            // The block passed in is not empty, so the failure cannot be put down to having
            // nothing to save.
            CSaveParameterBlock save(run, kHost, device, util::CSecureBytes(300, 1), true);
            EXPECT_EQ(run.Run(save), 0u);
            EXPECT_FALSE(save.Successful());
            EXPECT_TRUE(run.sent.empty());
            continue;
        }
        // Held by reference, so the counters checked at the end are those after the save, not a
        // copy from before it.
        const sim::CSimAdapter& adapter =
            *run.sim.Find(type == CKwelDevice::eTypePanther ? "panther" : "thunder");
        EXPECT_EQ(read.GetParameterBlock(), Str(adapter.active));
        // Saves exactly what was read. The counts below then require one commit and one restart,
        // so a save that repeats either step fails as well.
        CSaveParameterBlock save(run, kHost, device, read.GetParameterBlock(), true);
        run.Run(save);
        EXPECT_TRUE(save.Successful());
        EXPECT_EQ(adapter.commits, 1u);
        EXPECT_EQ(adapter.reboots, 1u);
    }
}
