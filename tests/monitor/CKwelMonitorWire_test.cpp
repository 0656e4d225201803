// The monitor over the real raw Ethernet port, in the worker loop of the test driver, on
// two veth pairs with a simulator behind each: Thunder and Panther local adapters with
// their remotes; G.hn and Gigle networks.
#include "CSimTestBed.h"
#include "MonitorRig.h"
#include "SimSamples.h"
#include "support/CMonitorDriver.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <regex>

using monitortest::BuiltInKeyHex;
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
const std::string kThunderWire = std::string(monitortest::kLivingRoomThunder) + R"(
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
  mft-hfid vorlix Flux 1200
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
    // The Panther adapter's serial number comes with the last stage of its identity read.
    EXPECT_TRUE(driver.WaitFor(
        [](const std::list<CKwelLocalDevice>& devices) {
            const CKwelLocalDevice* office = Find(devices, "00:B0:52:20:00:01");
            return office && office->GetSerialNumber() == "SN-0001";
        },
        seconds(10)));
    std::list<CKwelLocalDevice> locals = driver.LocalDevices();
    const CKwelLocalDevice* living = Find(locals, "00:B0:52:10:00:01");
    const CKwelLocalDevice* office = Find(locals, "00:B0:52:20:00:01");
    ASSERT_TRUE(living && office);
    EXPECT_EQ(living->GetNICAddress(), CMACAddress(bed.NearMac(0)));
    EXPECT_EQ(office->GetNICAddress(), CMACAddress(bed.NearMac(1)));
    const CKwelRemoteDevice& kitchen = living->GetRemoteDevices().front();
    EXPECT_EQ(kitchen.GetTxCodedRate(), 160);
    EXPECT_EQ(kitchen.GetRxCodedRate(), 150);

    // plc-utils asks the local adapter of the same wire for its network: the same stations.
    // It shares the NIC's address with the monitor, so it may take a remote's answer to the
    // monitor (which lists the local adapter) for its own: it asks up to three times.
    std::set<std::string> listed;
    for (const CKwelRemoteDevice& remote : living->GetRemoteDevices())
        listed.insert(Text(remote.GetAddress()));
    std::set<std::string> stations;
    std::string network;
    for (int attempt = 0; attempt < 3 && stations != listed; ++attempt) {
        network = bed.Near("int6k -i " + bed.NearName(0) + " -m 00:B0:52:10:00:01");
        stations.clear();
        const std::regex station("station->MAC = ([0-9A-F:]{17})");
        for (std::sregex_iterator it(network.begin(), network.end(), station), end; it != end; ++it)
            stations.insert((*it)[1]);
    }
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

namespace {

// A G.hn local adapter with a remote under its own password and one on the built-in key.
std::string GhnWire() {
    return std::string(monitortest::kStudyGhn) + R"(
  ghn-password study-pw
  station 00:13:9D:00:00:02 320 256
adapter attic
  family ghn
  mac 00:13:9D:00:00:02
  user-name Attic
  ghn-password attic-pw
  cco
adapter cellar
  family ghn
  mac 00:13:9D:00:00:03
  user-name Cellar
  ghn-key )" +
           BuiltInKeyHex() + "\n";
}

// A Gigle local adapter with a remote; a G.hn local adapter whose password the service has
// wrong, with a remote on the built-in key behind it.
std::string GigleWire() {
    return std::string(simsample::kGigleDenAndHall) + R"(
adapter locked
  family ghn
  mac 00:13:9D:00:00:11
  local
  network locked
  user-name Locked
  ghn-password real-pw
adapter behind
  family ghn
  mac 00:13:9D:00:00:12
  network locked
  user-name Behind
  ghn-key )" +
           BuiltInKeyHex() + "\n";
}

const CKwelRemoteDevice* RemoteOf(const std::list<CKwelLocalDevice>& locals, const std::string& local,
                                  const std::string& remote) {
    const CKwelLocalDevice* device = Find(locals, local);
    if (!device)
        return nullptr;
    auto it = device->FindRemoteDevice(CMACAddress(remote));
    return it == device->GetRemoteDevices().end() ? nullptr : &*it;
}

bool GhnAndGigleListed(const std::list<CKwelLocalDevice>& locals) {
    const CKwelLocalDevice* study = Find(locals, "00:13:9D:00:00:01");
    const CKwelLocalDevice* den = Find(locals, "00:1F:84:00:00:01");
    const CKwelLocalDevice* locked = Find(locals, "00:13:9D:00:00:11");
    const CKwelRemoteDevice* attic = RemoteOf(locals, "00:13:9D:00:00:01", "00:13:9D:00:00:02");
    const CKwelRemoteDevice* cellar = RemoteOf(locals, "00:13:9D:00:00:01", "00:13:9D:00:00:03");
    const CKwelRemoteDevice* hall = RemoteOf(locals, "00:1F:84:00:00:01", "00:1F:84:00:00:02");
    const CKwelRemoteDevice* behind = RemoteOf(locals, "00:13:9D:00:00:11", "00:13:9D:00:00:12");
    return study && den && locked && attic && cellar && hall && behind &&
           study->GetUserDeviceName() == "Study" && attic->GetUserDeviceName() == "Attic" &&
           cellar->GetUserDeviceName() == "Cellar" && !den->GetManufacturingString().empty() &&
           !hall->GetManufacturingString().empty() && !hall->GetVersion().empty() &&
           behind->GetUserDeviceName() == "Behind" && locked->GetSecurityLevel() == 1;
}

} // namespace

TEST(KwelMonitorWire, ListsGhnAndGigleNetworksAndAGhnAdapterBehindAWrongPassword) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed(2);
    ASSERT_TRUE(bed.Start(0, GhnWire())) << bed.Output(0);
    ASSERT_TRUE(bed.Start(1, GigleWire())) << bed.Output(1);
    vxtest::CMonitorDriver::Options options;
    options.interfaces = bed.NearNames();
    options.ns = &bed.NearNamespace();
    options.timings = CKwelMonitor::Timings(kPeriod.count(), 5);
    options.passwords = {{CMACAddress(std::string("00:13:9D:00:00:01")), "study-pw"},
                         {CMACAddress(std::string("00:13:9D:00:00:02")), "attic-pw"},
                         {CMACAddress(std::string("00:13:9D:00:00:11")), "an old password"}};
    vxtest::CMonitorDriver driver(options);
    ASSERT_TRUE(driver.Start()) << driver.Error();

    ASSERT_TRUE(driver.WaitFor(GhnAndGigleListed, seconds(10)));
    std::list<CKwelLocalDevice> locals = driver.LocalDevices();
    EXPECT_EQ(locals.size(), 3u);
    const CKwelLocalDevice& study = *Find(locals, "00:13:9D:00:00:01");
    EXPECT_EQ(study.GetNICAddress(), CMACAddress(bed.NearMac(0)));
    EXPECT_EQ(study.GetType(), CKwelDevice::eTypeSpirit);
    EXPECT_EQ(study.GetVersion(), "SPIRIT 2.3.7_20200212");
    EXPECT_EQ(study.GetManufacturingString(), "vorlix Flux 1200");
    EXPECT_EQ(study.GetSecurityLevel(), 0);
    EXPECT_EQ(study.GetCCoAddress(), CMACAddress(std::string("00:13:9D:00:00:02")));
    EXPECT_EQ(study.GetRemoteDevices().size(), 2u);
    const CKwelRemoteDevice& attic = *RemoteOf(locals, "00:13:9D:00:00:01", "00:13:9D:00:00:02");
    EXPECT_EQ(attic.GetSecurityLevel(), 0);
    EXPECT_EQ(attic.GetTxCodedRate(), 320);
    EXPECT_EQ(attic.GetRxCodedRate(), 256);
    EXPECT_EQ(RemoteOf(locals, "00:13:9D:00:00:01", "00:13:9D:00:00:03")->GetSecurityLevel(), 0);

    const CKwelLocalDevice& den = *Find(locals, "00:1F:84:00:00:01");
    EXPECT_EQ(den.GetNICAddress(), CMACAddress(bed.NearMac(1)));
    EXPECT_EQ(den.GetType(), CKwelDevice::eTypeGigle);
    EXPECT_EQ(den.GetVersion(), "3.1.25");
    EXPECT_EQ(den.GetManufacturingString(), "vorlix Flux 1200+");
    EXPECT_EQ(den.GetUserDeviceName(), "Den");
    const CKwelRemoteDevice& hall = *RemoteOf(locals, "00:1F:84:00:00:01", "00:1F:84:00:00:02");
    EXPECT_EQ(hall.GetVersion(), "2.4.1");
    EXPECT_EQ(hall.GetManufacturingString(), "vorlix Flux 500+");
    EXPECT_EQ(hall.GetUserDeviceName(), "Hall");
    EXPECT_GT(hall.GetTxRate(), 0);

    const CKwelLocalDevice& locked = *Find(locals, "00:13:9D:00:00:11");
    EXPECT_EQ(locked.GetNICAddress(), CMACAddress(bed.NearMac(1)));
    EXPECT_EQ(locked.GetUserDeviceName(), "");
    const CKwelRemoteDevice& behind = *RemoteOf(locals, "00:13:9D:00:00:11", "00:13:9D:00:00:12");
    EXPECT_EQ(behind.GetSecurityLevel(), 0);
    EXPECT_EQ(behind.GetTxRate(), 0) << "no rates without the local adapter's own answer";

    // The adapter behind the wrong password stays listed well past the local vanish time.
    const auto past = (20 + 60) * kPeriod * 3 / 2;
    EXPECT_FALSE(driver.WaitFor(
        [](const std::list<CKwelLocalDevice>& devices) {
            const CKwelLocalDevice* device = Find(devices, "00:13:9D:00:00:11");
            return !device || device->GetSecurityLevel() != 1 ||
                   !RemoteOf(devices, "00:13:9D:00:00:11", "00:13:9D:00:00:12");
        },
        std::chrono::duration_cast<milliseconds>(past)));
}
