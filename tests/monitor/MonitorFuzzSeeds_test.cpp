// The seed corpus of fuzz_Monitor: conversations of the monitor with the simulator core,
// recorded by the test rig. The committed seeds must reach every answer handler when the
// fuzz harness replays them. With VX_WRITE_MONITOR_SEEDS=1 the test records them afresh
// into the source tree first (after a change of the simulator or of the monitor's
// requests).
#include "MonitorFuzzHarness.h"
#include "MonitorRig.h"
#include "SimSamples.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

using namespace monitortest;

namespace {

// The text continues the sample it is appended to: the lines before the first "adapter" belong to
// the adapter that the sample ends with. They must therefore stay ahead of the new adapters. The
// station named there is the kitchen adapter defined next.
const std::string kHome = std::string(kLivingRoomThunder) + R"(
  network-name Home
  station 00:B0:52:10:00:03 300 280 0x21
adapter kitchen
  family panther
  mac 00:B0:52:10:00:03
  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS
  device-id 32
  user-name Kitchen
  serial SN-4711
  ethernet down 100 full
  bridged 00:11:22:33:44:55
adapter cellar
  family thunder
  mac 00:B0:52:10:00:04
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
  user-name Cellar
)";

// The magic answer tells the level of the local adapter before its details are asked.
const char* const kSecured = R"(
adapter secured
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
  security-level 3
  manufacturer vorlix Flux 500 secured
adapter attic
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
)";

// Both adapters are local. The second runs the boot loader, so it answers with its version and
// nothing else.
const char* const kOldAndBooting = R"(
adapter old
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-1-0-1234-00-0000-20070101-FINAL-B
  device-id 1
  user-name Old
adapter booting
  family panther
  mac 00:B0:52:10:00:02
  local
  firmware BootLoader
  device-id 6
)";

// G.hn stations on the built-in key (the harness keeps no passwords) and one behind a
// password of its own; the remote reports a peer nobody knows.
const std::string kGhn = std::string(kStudyGhn) + R"(
  ip 192.168.1.7
  coex-ms 250
  ghn-key BUILT-IN
  ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS text Orbel 2
  ghn-param SYSTEM.PRODUCTION.HW_PRODUCT u32 0xABC
  ghn-param SYSTEM.PRODUCTION.HW_REVISION u32 0x1F
  ghn-param VORLIX.GENERAL.FLAGS u32 2
adapter attic
  family ghn
  mac 00:13:9D:00:00:02
  user-name Attic
  cco
  station 00:13:9D:00:00:09 100 100
  ghn-key BUILT-IN
adapter cellar
  family ghn
  mac 00:13:9D:00:00:03
  user-name Cellar
  ghn-password cellar-pw
)";

// The added radio has a stream to offer; the test below expects a Tarvo hello and an audio device
// in the log.
const std::string kFirstGeneration = std::string(simsample::kFirstGeneration) + R"(
adapter radio
  family tarvo
  mac 00:0E:0D:00:00:01
  ip 192.168.1.40
  stream-file /live.mp3
)";

// The name is also the file name in the seed directory. The variant becomes the first byte of the
// file, so it has to fit into eight bits.
struct Seed {
    const char* name;
    CKwelMonitor::Mode variant;
    std::string adapters;
};
// The home and G.hn configurations are recorded twice, with and without deferred updates, because
// the variant changes the mode in which the monitor runs.
const Seed kSeeds[] = {
    {"home", 0, kHome},
    {"home-deferred", CKwelMonitor::eDeferUpdates, kHome},
    {"old-and-booting", 0, kOldAndBooting},
    {"secured", 0, kSecured},
    {"ghn", 0, kGhn},
    {"ghn-deferred", CKwelMonitor::eDeferUpdates, kGhn},
    {"gigle", 0, simsample::kGigleDenAndHall},
    {"first-generation", 0, kFirstGeneration},
};

// The directory comes from a macro that the build has to define.
std::string SeedDir() {
    return VX_MONITOR_SEEDS;
}

// The configuration with "BUILT-IN" replaced by the built-in G.hn key.
std::string WithBuiltInKey(std::string config) {
    const std::string hex = BuiltInKeyHex();
    // Each round replaces one placeholder, eight characters long, until none is left. The loop
    // ends because the hexadecimal key can't contain the placeholder itself.
    for (size_t at; (at = config.find("BUILT-IN")) != std::string::npos;)
        config.replace(at, 8, hex);
    return config;
}

Bytes Record(const Seed& seed) {
    // The transcript opens with the mode byte that Replay() reads first; the rig appends its
    // records after it. It is declared before the rig, which holds a pointer to it, and so
    // outlives the rig.
    Bytes transcript{static_cast<unsigned char>(seed.variant)};
    // The same families, variant and host NIC as in Replay(), so that the recorded answers meet a
    // monitor that is set up alike.
    MonitorRig rig(monitorfuzz::cFamilies | seed.variant, {monitorfuzz::Host()});
    rig.port.Simulate(monitorfuzz::Host(), WithBuiltInKey(seed.adapters));
    rig.transcript = &transcript;
    rig.RunPeriods(4);
    return transcript;
}

} // namespace

TEST(MonitorFuzzSeeds, ReachEveryAnswerHandler) {
    // Only whether the variable is set matters, not its value. Recording comes first, so the
    // checks below then run on the new files.
    if (std::getenv("VX_WRITE_MONITOR_SEEDS")) {
        for (const Seed& seed : kSeeds) {
            const Bytes bytes = Record(seed);
            // Binary mode keeps the bytes as they are on every platform. The stream is a
            // temporary, so the file is closed at the end of the statement, before it is read back
            // below.
            std::ofstream(SeedDir() + "/" + seed.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    }
    // The capture starts after the recording, so the conversations with the simulator can't
    // satisfy the checks; only the replay of the files can.
    vxtest::CLogCapture log;
    bool secured = false;
    for (const Seed& seed : kSeeds) {
        const std::string text = vxtest::ReadFile(SeedDir() + "/" + seed.name);
        // An empty input would make Replay() return at once, and the test would then fail later
        // without naming the file.
        ASSERT_FALSE(text.empty()) << SeedDir() << "/" << seed.name;
        ASSERT_LE(text.size(), 65536u) << "the fuzz target skips longer inputs";
        monitorfuzz::Replay(
            reinterpret_cast<const uint8_t*>(text.data()), text.size(), [&](const CKwelMonitor& m) {
                // The monitor lives only inside Replay(), so its devices have to be looked at
                // here. The result is kept across the seeds, since one seed with this string is
                // enough.
                for (const CKwelLocalDevice& local : m.GetLocalDevices())
                    secured = secured || local.GetManufacturingString() == "vorlix Flux 500 secured";
            });
    }
    // One log covers all the seeds, so each handler has to be reached by at least one of them and
    // not by every one.
    const std::string text = log.Text();
    // The endings keep similar lines apart: "NetworkInfo " with its space doesn't match the V1
    // line, and "GetDeviceAttributes " doesn't match the one followed by "(Magic)". The TX entries
    // check that the monitor also sent the requests concerned.
    for (const char* handled : {"RX Thunder GetVersion",
                                "RX Thunder NetworkInfo ",
                                "TX Thunder NetworkInfoV1",
                                "RX Thunder NetworkInfoV1",
                                "RX Thunder ReadModData(Magic)",
                                "RX Thunder ReadModData(PibUserData)",
                                "RX Thunder ModOpRead(NvmHeader2)",
                                "RX Thunder ModOpRead(PibUserData@",
                                "RX Thunder ModOpRead(PibSerialNo@",
                                "RX Thunder EthPhySettings",
                                "TX Thunder EthPhySettings (0x10)",
                                "RX Thunder GetDeviceAttributes(Magic)",
                                "RX Thunder GetDeviceAttributes ",
                                "RX Thunder BridgingInformation",
                                "++ local device found",
                                "++ remote device found",
                                "RX Gigle Discovery",
                                "RX Gigle NetwStats",
                                "RX Gigle Info",
                                "RX Gigle GetParam",
                                "RX Gigle NetwInfo",
                                "RX SpiritHpavCoexDiscover",
                                "RX Spirit LCMP HgfReadTopoTable response",
                                "RX Spirit LCMP ReadCfgLayerCnf 00139D000001 (",
                                "RX Spirit LCMP ReadCfgLayerCnf 00139D000003 (wrong key",
                                "TX Spirit LCMP HgfTopoTable",
                                "RX StatRsp",
                                "RX Int51 NetStat",
                                "RX Turbo DevDsc R",
                                "RX Turbo DevDsc L",
                                "RX Turbo ChannelCapacitiesTx",
                                "RX Tarvo Hello",
                                "++ audio device found"})
        EXPECT_NE(text.find(handled), std::string::npos) << handled;
    // This answer is proved by the string stored in the device and not by a log line.
    EXPECT_TRUE(secured) << "the manufacturing-string answer was stored";
}
