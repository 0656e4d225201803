// The monitor over the real raw Ethernet port, in the worker loop of the test driver, on
// two veth pairs with a simulator behind each: a Thunder and a Panther local adapter with
// their remotes.
#include "CSimTestBed.h"
#include "support/CMonitorDriver.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>

using namespace std::chrono;

namespace {

const auto kPeriod = milliseconds(25);

struct Expected {
    std::string version;
    std::string userName;
    std::string networkName;
    std::set<std::string> bridged;
};

// Per wire: the configuration and what the monitor should publish for each adapter.
const char* const kThunderWire = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  device-id 1
  mft-hfid vorlix dLAN 200 AV
  user-name Living room
  network-name Home network
  bridged 02:11:22:33:44:01
  station 00:B0:52:10:00:02 160 150 0x21
  station 00:B0:52:10:00:03 300 280 0x00
adapter kitchen
  family panther
  mac 00:B0:52:10:00:02
  firmware MAC-QCA7420-1.1.0.727-04-20130310-CS
  device-id 32
  user-name Kitchen
  network-name Home network
  bridged 02:11:22:33:44:02
adapter garage
  family thunder
  mac 00:B0:52:10:00:03
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
  user-name Garage
  network-name Home network
  bridged 02:11:22:33:44:03
  bridged 02:11:22:33:44:04
)";

const char* const kPantherWire = R"(
adapter office
  family panther
  mac 00:B0:52:20:00:01
  local
  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS
  device-id 32
  mft-hfid vorlix dLAN 1200
  user-name Office
  network-name Work network
  serial SN-0001
  password Work
adapter attic
  family thunder
  mac 00:B0:52:20:00:02
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  device-id 1
  user-name Attic
  network-name Work network
  password Work
  bridged 02:11:22:33:55:02
)";

const std::map<std::string, Expected> kExpected = {
    {"00:B0:52:10:00:01",
     {"INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B", "Living room", "Home network", {"02:11:22:33:44:01"}}},
    {"00:B0:52:10:00:02",
     {"MAC-QCA7420-1.1.0.727-04-20130310-CS", "Kitchen", "Home network", {"02:11:22:33:44:02"}}},
    {"00:B0:52:10:00:03",
     {"INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B",
      "Garage",
      "Home network",
      {"02:11:22:33:44:03", "02:11:22:33:44:04"}}},
    {"00:B0:52:20:00:01", {"MAC-QCA7500-2.10.0.0032-00-20190101-CS", "Office", "Work network", {}}},
    {"00:B0:52:20:00:02",
     {"INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B", "Attic", "Work network", {"02:11:22:33:55:02"}}},
};

std::string Text(const CMACAddress& mac) {
    return mac.ToString(":");
}

bool Matches(const CKwelInternDevice& device) {
    auto it = kExpected.find(Text(device.GetAddress()));
    if (it == kExpected.end())
        return false;
    std::set<std::string> bridged;
    for (const CMACAddress& mac : device.GetBridgedAddresses())
        bridged.insert(Text(mac));
    return device.GetVersion() == it->second.version && device.GetUserDeviceName() == it->second.userName &&
           device.GetUserNetworkName() == it->second.networkName && bridged == it->second.bridged;
}

// Every adapter listed with its details, and every remote with the rates its local
// adapter reports.
bool AllComplete(const std::list<CKwelLocalDevice>& locals) {
    size_t count = 0;
    for (const CKwelLocalDevice& local : locals) {
        if (!Matches(local))
            return false;
        ++count;
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices()) {
            if (!Matches(remote) || remote.GetTxRate() <= 0 || remote.GetRxCodedRate() <= 0)
                return false;
            ++count;
        }
    }
    return count == kExpected.size();
}

const CKwelLocalDevice* Find(const std::list<CKwelLocalDevice>& locals, const std::string& mac) {
    for (const CKwelLocalDevice& local : locals)
        if (Text(local.GetAddress()) == mac)
            return &local;
    return nullptr;
}

bool Lists(const std::list<CKwelLocalDevice>& locals, const std::string& local, const std::string& remote) {
    const CKwelLocalDevice* device = Find(locals, local);
    return device && device->FindRemoteDevice(CMACAddress(remote)) != device->GetRemoteDevices().end();
}

} // namespace

TEST(KwelMonitorWire, FindsEveryAdapterAndDropsTheSilentOnes) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed(2);
    ASSERT_TRUE(bed.Start(0, kThunderWire)) << bed.Output(0);
    ASSERT_TRUE(bed.Start(1, kPantherWire)) << bed.Output(1);
    vxtest::CMonitorDriver::Options options;
    options.interfaces = bed.NearNames();
    options.ns = &bed.NearNamespace();
    options.timings = CKwelMonitor::Timings(kPeriod.count(), 5);
    vxtest::CMonitorDriver driver(options);
    ASSERT_TRUE(driver.Start()) << driver.Error();

    ASSERT_TRUE(driver.WaitFor(AllComplete, seconds(10)));
    std::list<CKwelLocalDevice> locals = driver.LocalDevices();
    const CKwelLocalDevice* living = Find(locals, "00:B0:52:10:00:01");
    const CKwelLocalDevice* office = Find(locals, "00:B0:52:20:00:01");
    ASSERT_TRUE(living && office);
    EXPECT_EQ(living->GetNICAddress(), CMACAddress(bed.NearMac(0)));
    EXPECT_EQ(office->GetNICAddress(), CMACAddress(bed.NearMac(1)));
    EXPECT_EQ(office->GetSerialNumber(), "SN-0001");
    const CKwelRemoteDevice& kitchen = living->GetRemoteDevices().front();
    EXPECT_EQ(kitchen.GetTxCodedRate(), 160);
    EXPECT_EQ(kitchen.GetRxCodedRate(), 150);

    // plc-utils asks the local adapter of the same wire for its network: the same stations.
    const std::string network = bed.Near("int6k -i " + bed.NearName(0) + " -m 00:B0:52:10:00:01");
    std::set<std::string> stations;
    const std::regex station("station->MAC = ([0-9A-F:]{17})");
    for (std::sregex_iterator it(network.begin(), network.end(), station), end; it != end; ++it)
        stations.insert((*it)[1]);
    std::set<std::string> listed;
    for (const CKwelRemoteDevice& remote : living->GetRemoteDevices())
        listed.insert(Text(remote.GetAddress()));
    EXPECT_EQ(stations, listed) << network;

    // A remote and a local adapter fall silent: each vanishes within one cycle of 20 ticks
    // plus its threshold (120 and 60 periods). Presence is confirmed by the answers to the
    // broadcast of each cycle, so a counter may already stand at up to one cycle when the
    // adapter falls silent: the vanishing comes no earlier than the threshold less a cycle.
    ASSERT_EQ(bed.Control(0, "adapter garage\nsilent on\n"), "ok\n");
    ASSERT_EQ(bed.Control(1, "adapter office\nsilent on\n"), "ok\n");
    const auto silent = steady_clock::now();
    auto gone = [](const std::list<CKwelLocalDevice>& devices, const std::string& local,
                   const std::string& remote) {
        return remote.empty() ? !Find(devices, local) : !Lists(devices, local, remote);
    };
    struct Case {
        const char* local;
        const char* remote;
        int threshold;
    } cases[] = {{"00:B0:52:20:00:01", "", 60}, {"00:B0:52:10:00:01", "00:B0:52:10:00:03", 120}};
    for (const Case& c : cases) {
        const auto limit = (20 + c.threshold) * kPeriod;
        // The schedule counts periods; a loaded machine stretches them a little.
        ASSERT_TRUE(driver.WaitFor([&](const auto& devices) { return gone(devices, c.local, c.remote); },
                                   limit * 3 / 2 + seconds(1)))
            << c.local << " " << c.remote;
        const auto took = steady_clock::now() - silent;
        EXPECT_GE(took, (c.threshold - 20) * kPeriod * 9 / 10) << c.local << " " << c.remote;
    }
    locals = driver.LocalDevices();
    EXPECT_TRUE(Lists(locals, "00:B0:52:10:00:01", "00:B0:52:10:00:02")) << "the others stay";
    EXPECT_GT(driver.Updates(), 0);
}
