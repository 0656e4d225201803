// The simulator against a real client: Debian's plc-utils tools on the near end of a
// veth pair read what the simulated adapters were configured with.

#include "CSimTestBed.h"
#include "SimSamples.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The tool calls below address the adapters by these MACs. The station line of remote2 repeats the
// Panther's, so changing that address means changing it in both places.
const char* const kThunder = "00:B0:52:10:00:01";
const char* const kPanther = "00:B0:52:20:00:01";

// The shared Thunder and Panther adapters and the Thunder's remote, with more details of
// the Panther adapter and two Panther remotes of this test's own.
const std::string kAdapters = std::string(simsample::kLivingRoomThunder) + simsample::kOfficePanther + R"(
  mft-hfid vorlix Quendra 550
  network-name Home network
  security-level 1
)" + simsample::kKitchenRemote +
                              R"(
adapter remote2
  family panther
  mac 00:B0:52:20:00:04
  user-name Bedroom
  password HomePlugAV
  station 00:B0:52:20:00:01 300 280

adapter remote3
  family panther
  mac 00:B0:52:20:00:05
  user-name Garage
  password HomePlugAV
)";

class PlcUtils : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts with its own bed
    // and none sees the keys, names or rates another one changed. The root check stands ahead of
    // everything that builds the bed. A failed ASSERT_TRUE here keeps the test body from running,
    // and the bed's output then goes into the message.
    void SetUp() override {
        VX_REQUIRE_ROOT();
        bed = std::make_unique<simtest::CSimTestBed>();
        ASSERT_TRUE(bed->Start(kAdapters)) << bed->Output();
    }
    // Builds the command line as tool, interface, options, MAC, for example "int6k -i IFACE -m
    // MAC", and runs it on the near end. Options that take a file name have to carry it in the
    // same string. The exit status is wanted by a few callers, so the pointer may stay null.
    std::string Tool(const std::string& tool, const std::string& options, const char* mac,
                     int* status = nullptr) {
        return bed->Near(tool + " -i " + bed->NearName() + " " + options + " " + mac, status);
    }
    std::unique_ptr<simtest::CSimTestBed> bed;
};

TEST_F(PlcUtils, Int6kReadsThunderVersionNetworkIdentityAndAttributes) {
    int status = -1;
    std::string version = Tool("int6k", "-r", kThunder, &status);
    EXPECT_EQ(0, status);
    // The leading INT6000 is the device name and the rest is the firmware string, the same one
    // that Finish gives a Thunder configured without firmware.
    EXPECT_NE(std::string::npos, version.find("INT6000 INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B"))
        << version;

    std::string network = Tool("int6k", "-m", kThunder);
    EXPECT_NE(std::string::npos, network.find("NID = B0:F2:E6:95:66:6B:03")) << network; // of "HomePlugAV"
    EXPECT_NE(std::string::npos, network.find("ROLE = 0x02 (CCO)")) << network;
    EXPECT_NE(std::string::npos, network.find("STATIONS = 4")) << network;
    EXPECT_NE(std::string::npos, network.find("station->MAC = 00:B0:52:10:00:03")) << network;
    EXPECT_NE(std::string::npos, network.find("station->BDA = 00:11:22:33:44:55")) << network;
    EXPECT_NE(std::string::npos, network.find("AvgPHYDR_TX = 160 mbps")) << network;
    EXPECT_NE(std::string::npos, network.find("AvgPHYDR_RX = 150 mbps")) << network;

    std::string identity = Tool("int6k", "-I", kThunder);
    // BuildThunderPib writes 1 and 5 into the first two bytes and its size, 16352, into the length
    // field, which is what the tool prints here.
    EXPECT_NE(std::string::npos, identity.find("PIB 1-5 16352 bytes")) << identity;
    EXPECT_NE(std::string::npos, identity.find("MAC 00:B0:52:10:00:01")) << identity;
    // hpavkey -D AAAA-BBBB-CCCC-DDDD
    EXPECT_NE(std::string::npos, identity.find("DAK E9:09:E2:C7:FA:13:FD:DA:B9:25:F5:1E:CE:C5:28:67"))
        << identity;
    // The key that the password HomePlugAV hashes to. The NID expected above is derived from this
    // key, so a change of password moves both values.
    EXPECT_NE(std::string::npos, identity.find("NMK 50:D3:E4:93:3F:85:5B:70:40:78:4D:F8:15:AA:8D:B7"))
        << identity;
    EXPECT_NE(std::string::npos, identity.find("NET Home network")) << identity;
    EXPECT_NE(std::string::npos, identity.find("MFG vorlix Quendra 200 AV")) << identity;
    EXPECT_NE(std::string::npos, identity.find("USR Living room")) << identity;

    std::string attributes = Tool("int6k", "-a", kThunder);
    // Here device and firmware are joined by a hyphen, not a space, and the expected text stops
    // after 3679, so the date and the suffix stay unchecked.
    EXPECT_NE(std::string::npos, attributes.find("INT6000-INT6000-MAC-4-1-4102-00-3679")) << attributes;
}

TEST_F(PlcUtils, PlctoolReadsPantherVersionNetworkAttributesAndIdentity) {
    std::string version = Tool("plctool", "-r", kPanther);
    // As with the Thunder, a device name comes first and then the firmware string, which equals
    // the default that Finish has for the Panther family.
    EXPECT_NE(std::string::npos, version.find("QCA7420 MAC-QCA7420-1.1.0.727-04-20130310-CS")) << version;

    std::string network = Tool("plctool", "-m", kPanther);
    EXPECT_NE(std::string::npos, network.find("ROLE = 0x00 (STA)")) << network;
    EXPECT_NE(std::string::npos, network.find("CCO_DA = 00:B0:52:10:00:01")) << network;
    EXPECT_NE(std::string::npos, network.find("STATIONS = 4")) << network;
    // remote2 names its rates towards panther1; panther1 reports them mirrored
    EXPECT_NE(std::string::npos, network.find("AvgPHYDR_TX = 280 mbps")) << network;
    // The figures come from remote2's line "300 280": its first number, what it sends, is what
    // panther1 receives, and its second is what panther1 sends.
    EXPECT_NE(std::string::npos, network.find("AvgPHYDR_RX = 300 mbps")) << network;

    std::string attributes = Tool("plctool", "-a", kPanther);
    EXPECT_NE(std::string::npos, attributes.find("QCA7420-MAC-QCA7420-1.1.0.727-04")) << attributes;

    std::string identity = Tool("plctool", "-I", kPanther);
    EXPECT_NE(std::string::npos, identity.find("MAC 00:B0:52:20:00:01")) << identity;
    EXPECT_NE(std::string::npos, identity.find("NID B0:F2:E6:95:66:6B:03")) << identity;
    EXPECT_NE(std::string::npos, identity.find("MFG vorlix Quendra 550")) << identity;
    EXPECT_NE(std::string::npos, identity.find("USR Office")) << identity;
}

// Takes a parameter block through the whole cycle: read it into a file, edit the file, write it
// back and commit, then read the adapter again. The new name and key show up because a restart
// copies the stored block over the active one, from which both are read.
TEST_F(PlcUtils, ParameterBlockWrittenAndCommittedIsReadBackAfterTheRestart) {
    std::string pib = bed->Dir().File("thunder.pib");
    std::string read = Tool("int6k", "-p " + pib, kThunder);
    // The later steps work on this file, so the test stops here if the tool did not report it as
    // read.
    ASSERT_NE(std::string::npos, read.find("Read " + pib)) << read;
    int status = -1;
    // This edits the file and talks to no adapter, so it goes through Near directly: Tool would
    // add an interface and a MAC to the command.
    bed->Near("modpib -U Attic -N 00112233445566778899AABBCCDDEEFF " + pib, &status);
    ASSERT_EQ(0, status);

    std::string flash = Tool("int6k", "-P " + pib + " -C pib", kThunder, &status);
    EXPECT_EQ(0, status) << flash;
    std::string identity = Tool("int6k", "-I", kThunder);
    EXPECT_NE(std::string::npos, identity.find("USR Attic")) << identity;
    EXPECT_NE(std::string::npos, identity.find("NMK 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF"))
        << identity;
    // FinishReboot raises this counter when it makes the stored block the active one, so 1 means
    // exactly one restart was completed.
    EXPECT_NE(std::string::npos, bed->Control("show thunder1\n").find("reboots 1")) << flash;

    // With its new key the adapter has left the others' network.
    std::string network = Tool("int6k", "-m", kThunder);
    EXPECT_NE(std::string::npos, network.find("STATIONS = 1")) << network;
}

TEST_F(PlcUtils, ControlSocketSilencesAdaptersAndChangesTheNetwork) {
    EXPECT_EQ("ok\n", bed->Control("adapter thunder1\nsilent on\n"));
    // The shorter timeout of 200 ms keeps the wait for an answer that must not come brief. The
    // check looks for the missing version text, not for a particular exit status.
    std::string silent = Tool("int6k", "-r -t 200", kThunder);
    EXPECT_EQ(std::string::npos, silent.find("INT6000-MAC")) << silent;
    // One script may address several adapters: the keys after an "adapter" line go to that
    // adapter. The station line names a MAC that thunder1 already lists, so its rates are replaced
    // and no second entry appears. The new remote4 has the common password and so joins the same
    // network.
    EXPECT_EQ("ok\n",
              bed->Control("adapter thunder1\nsilent off\nstation 00:B0:52:10:00:03 420 410\n"
                           "adapter remote4\nfamily thunder\nmac 00:B0:52:10:00:09\npassword HomePlugAV\n"
                           "remove remote3\n"));
    std::string network = Tool("int6k", "-m", kThunder);
    // 255 is the largest value one byte holds and 420 does not fit. The plctool call below asks
    // the same adapter and gets the full 420.
    EXPECT_NE(std::string::npos, network.find("AvgPHYDR_TX = 255 mbps")) << network; // capped in version 0
    EXPECT_NE(std::string::npos, network.find("00:B0:52:10:00:09")) << network;
    EXPECT_EQ(std::string::npos, network.find("00:B0:52:20:00:05")) << network;
    EXPECT_NE(std::string::npos, Tool("plctool", "-m", kThunder).find("AvgPHYDR_TX = 420 mbps")); // version 1

    // Comparing find with 0 requires the reply to begin with the error. The script ends without a
    // mac line, which Finish refuses for a new adapter.
    EXPECT_EQ(0u, bed->Control("adapter nobody\nsilent on\n").find("error: adapter nobody has no mac"));
    int status = -1;
    // Uses the simulator program itself as the client of the control socket, with the script on
    // its standard input. The doubled backslash reaches the shell as \n, which printf turns into a
    // line feed.
    std::string shown = vxtest::RunCommand("printf 'show remote4\\n' | " +
                                               vxtest::BuiltProgram("tests/simulator/vx_adapter_sim") +
                                               " --tell " + bed->Dir().File("control"),
                                           &status);
    EXPECT_EQ(0, status) << shown;
    EXPECT_NE(std::string::npos, shown.find("mac 00:B0:52:10:00:09\n")) << shown;
    // An adapter that exists still refuses a key Apply has no branch for, and the message names
    // that key.
    EXPECT_EQ(0u, bed->Control("adapter thunder1\nwobble 3\n").find("error: unknown key: wobble"));
}

TEST_F(PlcUtils, WrongStatusDelayAndReloadOnHangup) {
    // With answers held back 400 ms, a client waiting 100 ms gives up while one waiting 1500 ms
    // gets its reply, so the pair shows that the answer is late and not lost.
    bed->Control("adapter panther1\ndelay-ms 400\n");
    std::string late = Tool("plctool", "-r -t 100", kPanther);
    EXPECT_EQ(std::string::npos, late.find("QCA7420 MAC-")) << late;
    std::string waited = Tool("plctool", "-r -t 1500", kPanther);
    EXPECT_NE(std::string::npos, waited.find("QCA7420 MAC-")) << waited;

    bed->Control("adapter thunder1\nstatus 1\n");
    int status = 0;
    std::string refused = Tool("int6k", "-r", kThunder, &status);
    EXPECT_EQ(std::string::npos, refused.find("INT6000 INT6000-MAC")) << refused;

    std::string changed = kAdapters;
    // The 11 is the length of "Living room". If the shared sample lost that name, find would
    // return npos and replace would throw, ending the test at this point.
    changed.replace(changed.find("Living room"), 11, "Hall");
    bed->Rewrite(changed);
    bed->Signal(SIGHUP);
    // The signal returns before the reload is done, so the test polls the output, at most 100
    // times 10 ms, about a second. Running out of tries is not an error by itself; the check of
    // the new name below then fails.
    for (int i = 0; i < 100 && bed->Output().find("reloaded") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string identity = Tool("int6k", "-I", kThunder);
    EXPECT_NE(std::string::npos, identity.find("USR Hall")) << identity;
}

} // namespace
