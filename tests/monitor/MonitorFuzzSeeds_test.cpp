// The seed corpus of fuzz_Monitor: conversations of the monitor with the simulator core,
// recorded by the test rig. The committed seeds must reach every answer handler when the
// fuzz harness replays them. With VX_WRITE_MONITOR_SEEDS=1 the test records them afresh
// into the source tree first (after a change of the simulator or of the monitor's
// requests).
#include "MonitorFuzzHarness.h"
#include "MonitorRig.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

using namespace monitortest;

namespace {

const char* const kHome = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  device-id 1
  mft-hfid vorlix dLAN 200 AV
  user-name Living room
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
  manufacturer vorlix dLAN 500 secured
adapter attic
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
)";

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

struct Seed {
    const char* name;
    CKwelMonitor::Mode variant;
    const char* adapters;
};
const Seed kSeeds[] = {
    {"home", 0, kHome},
    {"home-deferred", CKwelMonitor::eDeferUpdates, kHome},
    {"old-and-booting", 0, kOldAndBooting},
    {"secured", 0, kSecured},
};

std::string SeedDir() {
    return VX_MONITOR_SEEDS;
}

Bytes Record(const Seed& seed) {
    Bytes transcript{static_cast<unsigned char>(seed.variant)};
    MonitorRig rig(monitorfuzz::cFamilies | seed.variant, {monitorfuzz::Host()});
    rig.port.Simulate(monitorfuzz::Host(), seed.adapters);
    rig.transcript = &transcript;
    rig.RunPeriods(4);
    return transcript;
}

} // namespace

TEST(MonitorFuzzSeeds, ReachEveryAnswerHandler) {
    if (std::getenv("VX_WRITE_MONITOR_SEEDS")) {
        for (const Seed& seed : kSeeds) {
            const Bytes bytes = Record(seed);
            std::ofstream(SeedDir() + "/" + seed.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    }
    vxtest::CLogCapture log;
    bool secured = false;
    for (const Seed& seed : kSeeds) {
        const std::string text = vxtest::ReadFile(SeedDir() + "/" + seed.name);
        ASSERT_FALSE(text.empty()) << SeedDir() << "/" << seed.name;
        ASSERT_LE(text.size(), 65536u) << "the fuzz target skips longer inputs";
        monitorfuzz::Replay(
            reinterpret_cast<const uint8_t*>(text.data()), text.size(), [&](const CKwelMonitor& m) {
                for (const CKwelLocalDevice& local : m.GetLocalDevices())
                    secured = secured || local.GetManufacturingString() == "vorlix dLAN 500 secured";
            });
    }
    const std::string text = log.Text();
    for (const char* handled :
         {"RX Thunder GetVersion", "RX Thunder NetworkInfo ", "TX Thunder NetworkInfoV1",
          "RX Thunder NetworkInfoV1", "RX Thunder ReadModData(Magic)", "RX Thunder ReadModData(PibUserData)",
          "RX Thunder ModOpRead(NvmHeader2)", "RX Thunder ModOpRead(PibUserData@",
          "RX Thunder ModOpRead(PibSerialNo@", "RX Thunder EthPhySettings",
          "TX Thunder EthPhySettings (0x10)", "RX Thunder GetDeviceAttributes(Magic)",
          "RX Thunder GetDeviceAttributes ", "RX Thunder BridgingInformation", "++ local device found",
          "++ remote device found"})
        EXPECT_NE(text.find(handled), std::string::npos) << handled;
    EXPECT_TRUE(secured) << "the manufacturing-string answer was stored";
}
