// Device tasks over a real raw Ethernet port against the adapter simulator on the far end
// of a veth pair, driven by a scheduler loop like the network worker's.

#include "SimKeys.h"
#include "VethTaskTest.h"
#include "tasks/CAddRemote.h"
#include "tasks/CReadParameterBlock.h"
#include "tasks/CResetToFactory.h"
#include "tasks/CSaveParameterBlock.h"
#include "tasks/CSetDeviceName.h"
#include "tasks/CSetKey.h"
#include "tasks/ParameterBlockLayout.h"

#include <gtest/gtest.h>
#include <memory>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

// Runs whole device tasks over a real port and the real clock, with simulated adapters answering
// at the far end. The fixture hands this adapter list to its base. A test then builds a task on
// the port, lets the loop drive it and reads the outcome back from the simulator with Shown.
// Completion and success are separate results: a task that gave up is also complete, so Run and
// Successful are checked one after the other. The addresses of the three local adapters have to
// equal kThunder, kPanther and kGigle, since the tasks are aimed at those constants.
const char* const kAdapters = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  password HomePlugAV
  user-name Hall
  reboot-ms 600
adapter panther
  family panther
  mac 00:B0:52:20:00:01
  local
  password Panther network
  user-name Desk
  reboot-ms 600
adapter remote
  family thunder
  mac 00:B0:52:10:00:09
  password Somebody else
  security-id QQQQ-RRRR-SSSS-TTTT
adapter gigle
  family gigle
  mac 00:1F:84:30:00:01
  local
  boot-message Gigle\nVersion 3.2.1\n
  reboot-ms 600
)";

// Googletest builds a new fixture object for each test, so the adapter list is handed over afresh
// before every one.
class SimulatorVeth : public CVethTaskTest {
protected:
    SimulatorVeth() : CVethTaskTest(kAdapters) {}
};

} // namespace

TEST_F(SimulatorVeth, ThunderAndPantherBlocksAreReadChangedAndSavedWithTheRestart) {
    struct Case {
        const char* adapter;
        CKwelDevice device;
    };
    // Both cases share one port and one loop. The counters are looked up per adapter, so an
    // expected "1" holds for the Panther even after the Thunder has restarted.
    for (const Case& c : {Case{"thunder", Device(kThunder, CKwelDevice::eTypeThunder)},
                          Case{"panther", Device(kPanther, CKwelDevice::eTypePanther)}}) {
        CReadParameterBlock read(*port, host, c.device);
        ASSERT_TRUE(loop->Run(read)) << c.adapter;
        ASSERT_TRUE(read.Successful()) << c.adapter;

        util::CSecureBytes changed = read.GetParameterBlock();
        // The two families need different edits: the Thunder block is changed in place and sealed
        // afterwards, while the Panther block is a part of a larger file.
        if (c.device.GetType() == CKwelDevice::eTypeThunder) {
            ASSERT_TRUE(ParameterBlockLayout::IsChangeableThunderBlock(changed));
            ParameterBlockLayout::PutUserName(changed, "Attic");
            ParameterBlockLayout::SealThunderBlock(changed);
        } else {
            ASSERT_TRUE(ParameterBlockLayout::IsChangeablePantherFile(changed));
            // The name goes into a separate block object, so it has to be put back into the file.
            // Without the replacement below, the save would write the file as it was read.
            util::CSecureBytes block = ParameterBlockLayout::PantherBlock(changed);
            ParameterBlockLayout::PutUserName(block, "Attic");
            ASSERT_TRUE(ParameterBlockLayout::ReplacePantherBlock(changed, block));
        }
        CSaveParameterBlock save(*port, host, c.device, changed, true);
        // The save includes a restart of the adapter in real time, hence a longer limit than the
        // 20 s that CTaskLoop::Run allows by default.
        ASSERT_TRUE(loop->Run(save, std::chrono::seconds(45))) << c.adapter;
        EXPECT_TRUE(save.Successful()) << c.adapter;
        EXPECT_EQ(Shown(c.adapter, "reboots"), "1") << "the save waited for the restart";
        EXPECT_EQ(Shown(c.adapter, "user-name"), "Attic");
        EXPECT_EQ(Shown(c.adapter, "commits"), "1");
    }
}

TEST_F(SimulatorVeth, KeyIsSetAndARemoteIsAddedWithItsDeviceAccessKey) {
    CSetKey setKey(*port, host, Device(kThunder, CKwelDevice::eTypeThunder), std::string("Fresh network"),
                   5000);
    ASSERT_TRUE(loop->Run(setKey));
    EXPECT_TRUE(setKey.Successful());
    // The expected key is derived from the same password with the simulator's own function, so the
    // comparison needs no key written out in the test.
    const std::string fresh = sim::ToHex(sim::NmkFromPassword("Fresh network"));
    EXPECT_EQ(Shown("thunder", "nmk", fresh), fresh);

    // The security id is the one given to the remote in kAdapters. The task is addressed to the
    // local Panther, and the remote has to end up with the Panther's network key, not with the one
    // just set on the Thunder.
    CAddRemote addRemote(*port, host, Device(kPanther, CKwelDevice::eTypePanther), "QQQQ-RRRR-SSSS-TTTT",
                         60000);
    ASSERT_TRUE(loop->Run(addRemote));
    EXPECT_TRUE(addRemote.Successful());
    const std::string panther = sim::ToHex(sim::NmkFromPassword("Panther network"));
    EXPECT_EQ(Shown("remote", "nmk"), panther);
}

TEST_F(SimulatorVeth, FactoryResetAndGigleRename) {
    CResetToFactory reset(*port, host, Device(kThunder, CKwelDevice::eTypeThunder));
    ASSERT_TRUE(loop->Run(reset));
    EXPECT_TRUE(reset.Successful());
    EXPECT_EQ(Shown("thunder", "factory-resets"), "1");

    CSetDeviceName rename(*port, host, Device(kGigle, CKwelDevice::eTypeGigle), "Cellar", true);
    ASSERT_TRUE(loop->Run(rename));
    EXPECT_TRUE(rename.Successful());
    EXPECT_EQ(Shown("gigle", "gigle-param 37", "Cellar"), "Cellar");
}

TEST_F(SimulatorVeth, SilentAdapterFailsTheTaskInItsTime) {
    // The reply is checked because an adapter that had not gone silent would answer the reset, and
    // the timing below would then prove nothing.
    EXPECT_EQ(bed->Control("adapter thunder\nsilent on\n"), "ok\n");
    const auto start = std::chrono::steady_clock::now();
    CResetToFactory reset(*port, host, Device(kThunder, CKwelDevice::eTypeThunder));
    // Run still returns true: the task completes by giving up, and only Successful tells that
    // apart from a reset that worked.
    ASSERT_TRUE(loop->Run(reset));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(reset.Successful());
    // The lower bound shows that the task waited for an answer before it failed. The upper one is
    // loose because the real clock and the scheduling of the machine add to the time.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
}
