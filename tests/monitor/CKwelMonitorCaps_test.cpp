// The caps of the monitor's tables under stations that lie. Any host on the segment may
// answer as many invented adapters, each claiming to be local and naming many peers: every
// table stays at its cap, the entry unseen longest gives way (so a real adapter comes back
// once it answers again), an answer that changes nothing renews its station without calling
// the observer, and a real network of 64 adapters is still listed whole.
#include "GhnTestFrames.h"
#include "HpavTestFrames.h"
#include "KwelMonitorTestAccess.h"
#include "MonitorRig.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace monitortest;

namespace {

// Device id 3: network information in the 15-byte layout, up to 98 stations a frame.
const char kFirmware[] = "INT7400-MAC-5-2-5203";

CMACAddress Invented(size_t n, unsigned char tag = 0xEE) {
    return CMACAddress(0x02, tag, 0, 0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n));
}

const CMACAddress kLiving(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
const CMACAddress kKitchen(0x00, 0xB0, 0x52, 0x10, 0x00, 0x02);

void Version(MonitorRig& rig, const CMACAddress& station) {
    rig.Deliver(kNic1, MmeFrame(VersionConfirm(kNic1, station, 3, kFirmware)));
}

MmeFrame NetworkInfoNaming(const CMACAddress& station, const std::vector<CMACAddress>& peers,
                           unsigned tx = 100) {
    std::vector<Peer> records;
    for (const CMACAddress& peer : peers)
        records.push_back({peer, tx, 90, 0});
    return NetworkInfo(kNic1, station, records);
}

// One invented station: its version, the attributes answer with the local station's
// cookie, and network information naming `peers` of the stations invented before it.
void Claim(MonitorRig& rig, size_t n, size_t stations, size_t peers) {
    std::vector<CMACAddress> named;
    for (size_t k = 1; k <= peers; ++k)
        named.push_back(Invented((n + stations - k) % stations));
    Version(rig, Invented(n));
    rig.Deliver(kNic1, Attributes(kNic1, Invented(n), 0x2002, 0));
    rig.Deliver(kNic1, NetworkInfoNaming(Invented(n), named));
}

void Flood(MonitorRig& rig, size_t stations, size_t peers) {
    for (size_t n = 0; n < stations; ++n)
        Claim(rig, n, stations, peers);
}

// Whatever was answered: the published tables and the scan nodes within their caps, and
// the count of rate entries true to the nodes.
void ExpectWithinCaps(const MonitorRig& rig) {
    const CKwelMonitor::Limits& limits = rig.monitor->GetLimits();
    EXPECT_LE(rig.monitor->GetLocalDevices().size(), limits.locals);
    for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices()) {
        EXPECT_LE(local.GetRemoteDevices().size(), limits.remotes);
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            EXPECT_LE(remote.GetRemoteRates().size(), limits.stationRates);
    }
    const CKwelMonitor::NetwAdapter& nic = KwelMonitorTestAccess::Nic(*rig.monitor, kNic1);
    EXPECT_LE(nic.hpav.nodes.size(), limits.Nodes());
    EXPECT_LE(nic.hpav.locals.size(), limits.locals);
    size_t rates = 0;
    for (const auto& node : nic.hpav.nodes) {
        EXPECT_LE(node.second.peers.size(), limits.remotes);
        rates += node.second.rates.get().size();
    }
    EXPECT_EQ(rates, nic.hpav.rateEntries);
    EXPECT_LE(rates, limits.rates);
}

CKwelMonitor::Limits Small() {
    CKwelMonitor::Limits limits;
    limits.locals = 2;
    limits.remotes = 8;
    limits.stationRates = 8;
    limits.rates = 40;
    return limits;
}

// Configuration-layer reads among the frames sent.
size_t DetailReads(const std::vector<SentFrame>& frames) {
    size_t reads = 0;
    for (const SentFrame& frame : frames)
        if (EtherType(frame.bytes) == 0x22E3 && frame.bytes.size() > 22 && frame.bytes[22] == 3)
            ++reads;
    return reads;
}

size_t Count(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// A G.hn answer naming 63 peers fits one frame with the measured rates alone (the monitor
// reads unsegmented answers only): the configured ones are left short.
const char kGhnMeasuredRatesOnly[] = "  ghn-param DIDMNG.GENERAL.TX_BPS u8 0\n"
                                     "  ghn-param DIDMNG.GENERAL.RX_BPS u8 0\n";

// A network of 64 adapters of one family on the simulator: the first is local.
std::string HomeOf64(const std::string& family) {
    std::string config;
    for (unsigned n = 1; n <= 64; ++n) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:64:00:00:00:%02X", n);
        config += "adapter a" + std::to_string(n) + "\n  family " + family + "\n  mac " + mac + "\n";
        config += n == 1 ? "  local\n" : "";
        config += "  user-name Room " + std::to_string(n) + "\n";
        config += family == "thunder"
                      ? "  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B\n  device-id 3\n"
                      : "  ghn-key " + BuiltInKeyHex() + "\n" + kGhnMeasuredRatesOnly;
    }
    return config;
}

} // namespace

TEST(KwelMonitorCaps, InventedStationsThatClaimToBeLocalStayWithinTheCaps) {
    struct Case {
        size_t stations;
        size_t peers;
        CKwelMonitor::Limits limits;
        size_t locals;          // listed at the end: the last ones that claimed
        size_t remotesOfNewest; // of the last one
    } cases[] = {
        {3, 2, CKwelMonitor::Limits(), 3, 2},
        {10, 9, CKwelMonitor::Limits(), 4, 9},
        {100, 98, CKwelMonitor::Limits(), 4, 64},
        {400, 98, CKwelMonitor::Limits(), 4, 64},
        {30, 20, Small(), 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stations) + " stations, " + std::to_string(c.peers) + " peers");
        vxtest::CLogCapture log;
        // Every displacement line is counted: none is held back by the log's rate limit.
        vxtest::FakeClock logClock;
        CLogLimits everyLine;
        everyLine.outsideLines = 1000000;
        vxtest::CLogLimitsOnClock allLines(logClock, everyLine);
        MonitorRig rig(CKwelMonitor::eThunder, {kNic1}, CKwelMonitor::Timings(250, 20), CMACAddress::Null(),
                       c.limits);
        rig.Beat();
        Flood(rig, c.stations, c.peers);
        ExpectWithinCaps(rig);

        ASSERT_EQ(rig.monitor->GetLocalDevices().size(), c.locals);
        for (size_t n = c.stations - c.locals; n < c.stations; ++n)
            EXPECT_NE(rig.Local(Invented(n)), nullptr) << "the local claimed last stays";
        EXPECT_EQ(rig.Local(Invented(c.stations - 1))->GetRemoteDevices().size(), c.remotesOfNewest);

        const std::string text = log.Text();
        const std::string reached =
            "[kwel] ## HomePlug AV local stations on 020000000001 reached the cap of " +
            std::to_string(c.limits.locals) + "\n";
        EXPECT_EQ(Count(text, reached), c.stations > c.limits.locals ? 1u : 0u) << "logged once";
        EXPECT_EQ(Count(text, "[kwel] -- local device displaced: "), c.stations - c.locals);
        if (c.stations > c.limits.locals) {
            EXPECT_NE(text.find("[kwel] -- local device displaced: 02EE00000000\n"), std::string::npos)
                << "the first one unseen longest";
        }
    }
}

// With stations flooding the segment, a real adapter may lose its place for a while; it
// gets it back once it answers the next scan, whether the flood came before it or after.
TEST(KwelMonitorCaps, ARealAdapterDisplacedByAFloodComesBackWhenItAnswersAgain) {
    for (const bool floodFirst : {false, true}) {
        SCOPED_TRACE(floodFirst ? "flood first" : "adapter first");
        vxtest::CLogCapture log;
        MonitorRig rig(CKwelMonitor::eThunder);
        rig.port.Simulate(kNic1, std::string(kLivingRoomThunder) + R"(
adapter kitchen
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
)");
        if (floodFirst) {
            for (const char* adapter : {"living", "kitchen"})
                rig.port.simulators[kNic1]->Control(std::string("adapter ") + adapter + "\nsilent on\n");
            rig.Beat();
            Flood(rig, 400, 98);
            for (const char* adapter : {"living", "kitchen"})
                rig.port.simulators[kNic1]->Control(std::string("adapter ") + adapter + "\nsilent off\n");
        } else {
            rig.RunPeriods(3);
            ASSERT_NE(rig.Remote(kLiving, kKitchen), nullptr);
            Flood(rig, 400, 98);
            EXPECT_EQ(rig.Local(kLiving), nullptr);
            EXPECT_TRUE(log.Has("[kwel] -- local device displaced: 00B052100001\n"));
        }
        ExpectWithinCaps(rig);
        // The next scan starts at tick 15: at most 19 period starts away.
        for (int period = 0; period < 20 && !rig.Remote(kLiving, kKitchen); ++period)
            rig.RunPeriods(1);
        EXPECT_NE(rig.Remote(kLiving, kKitchen), nullptr);
        ExpectWithinCaps(rig);
    }
}

// What publication resets, an unchanged answer renews: its own station's unseen counter
// (and those of the remotes it lists), without the work and the observer call of a change.
TEST(KwelMonitorCaps, AnUnchangedAnswerRenewsItsStationButDoesNotCallTheObserver) {
    CKwelMonitor::Timings timings(250, 20);
    timings.localVanish = 10;
    timings.remoteVanish = 12;
    MonitorRig rig(CKwelMonitor::eThunder, {kNic1}, timings);
    rig.Beat();
    Version(rig, kLiving);
    Version(rig, kKitchen);
    rig.Deliver(kNic1, Attributes(kNic1, kLiving, 0x2002, 0));
    rig.Deliver(kNic1, NetworkInfoNaming(kLiving, {kKitchen}));
    ASSERT_NE(rig.Remote(kLiving, kKitchen), nullptr);

    // Period starts 2 to 9 (no full scan reset before tick 15).
    rig.RunPeriods(8);
    const int calls = rig.observer.calls;
    rig.Deliver(kNic1, NetworkInfoNaming(kLiving, {kKitchen}));
    EXPECT_EQ(rig.observer.calls, calls) << "nothing changed";
    rig.RunPeriods(8);
    EXPECT_NE(rig.Local(kLiving), nullptr) << "renewed 8 periods ago, its threshold is 10";
    EXPECT_NE(rig.Remote(kLiving, kKitchen), nullptr) << "listed by the renewing answer";

    // A changed rate is published, and told, at once.
    rig.Deliver(kNic1, NetworkInfoNaming(kLiving, {kKitchen}, 120));
    EXPECT_EQ(rig.observer.calls, calls + 1);
    EXPECT_EQ(rig.Remote(kLiving, kKitchen)->GetTxCodedRate(), 120.0);
}

// An observer that throws loses nothing: the change is told again at the next
// notification, and later changes are told as well.
TEST(KwelMonitorCaps, AnObserverThatThrewIsToldOfTheChangeAndOfLaterOnes) {
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.Beat();
    Version(rig, kLiving);
    Version(rig, kKitchen);
    rig.Deliver(kNic1, Attributes(kNic1, kLiving, 0x2002, 0));
    rig.Deliver(kNic1, NetworkInfoNaming(kLiving, {kKitchen}));
    bool fail = true;
    rig.observer.during = [&] {
        if (fail)
            throw std::runtime_error("observer failed");
    };
    const int calls = rig.observer.calls;
    EXPECT_THROW(rig.Deliver(kNic1, NetworkInfoNaming(kLiving, {kKitchen}, 120)), std::runtime_error);
    fail = false;
    rig.Deliver(kNic1, NetworkInfoNaming(kLiving, {kKitchen}, 120));
    EXPECT_EQ(rig.observer.calls, calls + 2) << "the unchanged answer tells the change the failed call lost";
    rig.Deliver(kNic1, NetworkInfoNaming(kLiving, {kKitchen}, 130));
    EXPECT_EQ(rig.observer.calls, calls + 3);
}

// One G.hn answer may name a whole invented domain: the scan asks, keeps and publishes the
// first ones up to the caps, and more stations claiming to be local displace the one
// heard from longest ago.
TEST(KwelMonitorCaps, AGhnScanOfAnInventedDomainStaysWithinTheCaps) {
    const CKwelMonitor::Limits limits = Small();
    MonitorRig rig(CKwelMonitor::eSpirit, {kNic1}, CKwelMonitor::Timings(250, 20), CMACAddress::Null(),
                   limits);
    rig.Beat();
    rig.TakeSent();
    const CMACAddress station = Invented(0, 0xDD);
    std::vector<CMACAddress> domain, peers;
    std::vector<uint32_t> rates;
    for (size_t n = 1; n <= 150; ++n)
        domain.push_back(Invented(n, 0xDD));
    for (size_t n = 1; n <= 60; ++n) {
        peers.push_back(Invented(n, 0xDD));
        rates.push_back(5000);
    }
    const CKwelMonitor::NetwAdapter& nic = KwelMonitorTestAccess::Nic(*rig.monitor, kNic1);

    rig.Deliver(kNic1, Topology(station, true, domain));
    EXPECT_EQ(nic.ghn.nodes.at(station).remoteTable.size(), limits.remotes);
    rig.TakeSent();
    rig.Deliver(kNic1, Details(station, Links(peers, rates, rates)));
    EXPECT_EQ(DetailReads(rig.TakeSent()), limits.Links()) << "only the peers kept are asked";
    EXPECT_EQ(nic.ghn.nodes.at(station).rates.size(), limits.Links());
    for (size_t n = 1; n <= limits.Links(); ++n)
        rig.Deliver(kNic1, Details(Invented(n, 0xDD), Links({station}, {5000}, {5000})));
    ASSERT_NE(rig.Local(station), nullptr);
    EXPECT_EQ(rig.Local(station)->GetRemoteDevices().size(), limits.remotes);
    EXPECT_LE(nic.ghn.nodes.size(), limits.Nodes());
    EXPECT_LE(nic.ghn.rateEntries, limits.rates);

    // Three more stations announce themselves as local and answer.
    for (size_t n = 100; n < 103; ++n) {
        rig.Deliver(kNic1, Announcement(Invented(n, 0xDD)));
        rig.Deliver(kNic1, Details(Invented(n, 0xDD), {}));
    }
    EXPECT_EQ(rig.monitor->GetLocalDevices().size(), limits.locals);
    EXPECT_EQ(nic.ghn.locals.size(), limits.locals);
    EXPECT_EQ(rig.Local(station), nullptr) << "heard from longest ago";
    EXPECT_NE(rig.Local(Invented(102, 0xDD)), nullptr);
}

TEST(KwelMonitorCaps, ARealNetworkOf64AdaptersIsListedWhole) {
    for (const char* family : {"thunder", "ghn"}) {
        SCOPED_TRACE(family);
        const bool thunder = std::string(family) == "thunder";
        MonitorRig rig(thunder ? CKwelMonitor::eThunder : CKwelMonitor::eSpirit);
        rig.port.Simulate(kNic1, HomeOf64(family));
        rig.RunPeriods(4);
        ASSERT_EQ(rig.monitor->GetLocalDevices().size(), 1u);
        const CKwelLocalDevice& local = rig.monitor->GetLocalDevices().front();
        ASSERT_EQ(local.GetRemoteDevices().size(), 63u);
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices()) {
            EXPECT_FALSE(remote.GetUserDeviceName().empty()) << remote.GetAddress().ToString(":");
            EXPECT_EQ(remote.GetRemoteRates().size(), 63u) << remote.GetAddress().ToString(":");
            EXPECT_GT(remote.GetTxCodedRate(), 0.0);
        }
    }
}
