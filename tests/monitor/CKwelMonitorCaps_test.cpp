// The caps of the monitor's tables under stations that lie. Any host on the segment may
// answer as many invented adapters, each claiming to be local and naming many peers: every
// table stays at its cap, a full table refuses newcomers while the network that keeps
// answering keeps its places (and a station of greater standing, one that returns or one
// that a new monitor hears late, gets one back), an answer that changes nothing renews its
// station without calling the observer, and real networks of 64 adapters or 16 local ones
// are listed whole.
#include "GhnTestFrames.h"
#include "HpavTestFrames.h"
#include "KwelMonitorTestAccess.h"
#include "MonitorRig.h"
#include "monitor/MonitorLog.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdexcept>

using namespace monitortest;
using KwelMonitorDetail::LogMac;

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
    std::map<CKwelMonitor::Family, size_t> locals;
    for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices())
        ++locals[CKwelMonitor::FamilyOf(local.GetType())];
    for (const auto& family : locals)
        EXPECT_LE(family.second, limits.locals);
    for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices()) {
        EXPECT_LE(local.GetRemoteDevices().size(), limits.remotes);
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            EXPECT_LE(remote.GetRemoteRates().size(), limits.stationRates);
    }
    const CKwelMonitor::NetwAdapter& nic = KwelMonitorTestAccess::Nic(*rig.monitor, kNic1);
    EXPECT_LE(nic.hpav.nodes.size(), limits.nodes);
    EXPECT_LE(nic.hpav.locals.size(), limits.locals);
    size_t rates = 0;
    for (const auto& node : nic.hpav.nodes) {
        EXPECT_LE(node.second.peers.size(), limits.remotes);
        rates += node.second.rates.get().size();
    }
    EXPECT_EQ(rates, nic.hpav.rateEntries);
    EXPECT_LE(rates, limits.rates);
}

// The log's rate limit on a clock of its own for one flood, counting afresh afterwards, so
// that the flood's lines hold back nothing of the tests after it.
class FloodLog {
public:
    FloodLog() : m_limits(m_clock, CLogLimits()) {}
    const vxtest::CLogCapture& Capture() const { return m_capture; }

private:
    vxtest::CLogCapture m_capture;
    vxtest::FakeClock m_clock;
    vxtest::CLogLimitsOnClock m_limits;
};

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

// The first claimants that the scan table holds: those that found the places free.
std::set<CMACAddress> FirstClaimants(const MonitorRig& rig, size_t stations, size_t places) {
    const CKwelMonitor::NetwAdapter& nic = KwelMonitorTestAccess::Nic(*rig.monitor, kNic1);
    std::set<CMACAddress> first;
    for (size_t n = 0; n < stations && first.size() < places; ++n)
        if (nic.hpav.nodes.count(Invented(n)))
            first.insert(Invented(n));
    return first;
}

std::set<CMACAddress> ListedLocals(const MonitorRig& rig) {
    std::set<CMACAddress> listed;
    for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices())
        listed.insert(local.GetAddress());
    return listed;
}

} // namespace

// Invented stations that name each other as peers claim to be local in one burst: the first
// claimants the scan table holds get the places, and as a burst earns no standing, nobody
// gives way, then or in a second round of the same claims.
TEST(KwelMonitorCaps, InventedStationsThatClaimToBeLocalStayWithinTheCaps) {
    struct Case {
        size_t stations;
        size_t peers;
        CKwelMonitor::Limits limits;
        size_t locals;         // listed at the end
        size_t remotesOfFirst; // of the first one
    } cases[] = {
        {3, 2, CKwelMonitor::Limits(), 3, 2},
        {20, 19, CKwelMonitor::Limits(), 16, 19},
        {100, 98, CKwelMonitor::Limits(), 16, 64},
        {400, 98, CKwelMonitor::Limits(), 16, 0}, // its peers came after the scan table filled
        {30, 20, Small(), 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stations) + " stations, " + std::to_string(c.peers) + " peers");
        FloodLog flood;
        const vxtest::CLogCapture& log = flood.Capture();
        MonitorRig rig(CKwelMonitor::eThunder, {kNic1}, CKwelMonitor::Timings(250, 20), CMACAddress::Null(),
                       c.limits);
        rig.Beat();
        // Each station claims twice: its second answers change nothing.
        Flood(rig, c.stations, c.peers);
        Flood(rig, c.stations, c.peers);
        ExpectWithinCaps(rig);

        ASSERT_EQ(rig.monitor->GetLocalDevices().size(), c.locals);
        EXPECT_EQ(ListedLocals(rig), FirstClaimants(rig, c.stations, c.locals));
        ASSERT_NE(rig.Local(Invented(0)), nullptr) << "the first one found a place free";
        EXPECT_EQ(rig.Local(Invented(0))->GetRemoteDevices().size(), c.remotesOfFirst);

        const std::string text = log.Text();
        EXPECT_EQ(Count(text, "[kwel] ## HomePlug AV local stations on 020000000001 is full: "),
                  c.stations > c.limits.locals ? 1u : 0u)
            << "one line in the window";
        EXPECT_EQ(Count(text, "[kwel] -- local device displaced: "), 0u);
        EXPECT_EQ(Count(text, "[kwel] ++ local device found: "), c.locals) << "one line each";
    }
}

namespace {

const CMACAddress kStudy(0x00, 0x13, 0x9D, 0x00, 0x00, 0x01);
const CMACAddress kAttic(0x00, 0x13, 0x9D, 0x00, 0x00, 0x02);

// A real network of both families on one NIC: a Thunder adapter with a remote, and a G.hn
// adapter with a remote under the built-in key.
std::string RealNetwork() {
    return std::string(kLivingRoomThunder) + R"(
adapter kitchen
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
adapter study
  family ghn
  mac 00:13:9D:00:00:01
  local
  ghn-key )" +
           BuiltInKeyHex() +
           R"(
adapter attic
  family ghn
  mac 00:13:9D:00:00:02
  ghn-key )" +
           BuiltInKeyHex() + "\n";
}

// The real network as the monitor publishes it: each local with its remote.
bool RealNetworkListed(const MonitorRig& rig) {
    return rig.Remote(kLiving, kKitchen) && rig.Remote(kStudy, kAttic);
}

// The standing of the real network's adapters now.
std::map<CMACAddress, uint64_t> StandingsOf(const MonitorRig& rig) {
    std::map<CMACAddress, uint64_t> standings;
    for (const CMACAddress& mac : {kLiving, kKitchen})
        standings[mac] = rig.ranks->Of(kNic1, CKwelMonitor::eFamilyHpav).Standing(mac);
    for (const CMACAddress& mac : {kStudy, kAttic})
        standings[mac] = rig.ranks->Of(kNic1, CKwelMonitor::eFamilyGhn).Standing(mac);
    return standings;
}

// One round of a flood shape, sent between two beats.
using FloodRound = std::function<void(MonitorRig&, int round)>;

// Invented HomePlug AV stations that each claim to be local and name peers among them.
FloodRound HpavClaims(size_t stations, size_t peers) {
    return [=](MonitorRig& rig, int) { Flood(rig, stations, peers); };
}

// Invented stations that answer the version broadcast from their boot loaders, new ones
// every round.
FloodRound BootLoaders(size_t perRound) {
    return [=](MonitorRig& rig, int round) {
        for (size_t n = 0; n < perRound; ++n)
            rig.Deliver(kNic1, MmeFrame(VersionConfirm(kNic1, Invented(round * perRound + n, 0xBB), 6,
                                                       "BootLoader")));
    };
}

// Invented G.hn stations that announce themselves and answer the topology read as local
// stations with a domain of invented remotes: no key is needed for either.
FloodRound GhnAnnouncements(size_t stations) {
    return [=](MonitorRig& rig, int) {
        for (size_t n = 0; n < stations; ++n) {
            std::vector<CMACAddress> domain;
            for (size_t k = 1; k <= 60; ++k)
                domain.push_back(Invented(1000 + n * 60 + k, 0xDD));
            rig.Deliver(kNic1, Announcement(Invented(n, 0xDD)));
            rig.Deliver(kNic1, Topology(Invented(n, 0xDD), true, domain));
        }
    };
}

} // namespace

// A real network listed before a flood stays in every publication during it, full scan
// resets included, whatever shape the flood takes; the invented stations only fill the
// places the real network leaves free, and stand below it.
TEST(KwelMonitorCaps, ARealNetworkListedBeforeAFloodIsInEveryPublicationDuringIt) {
    struct Shape {
        const char* name;
        FloodRound round;
        int periodsPerRound;
    } shapes[] = {
        {"trickle: 20 claiming locals, 4 peers each, every second", HpavClaims(20, 4), 4},
        {"burst: 1024 claiming locals, 98 peers each", HpavClaims(1024, 98), 4},
        {"boot loaders: 300 new ones every period", BootLoaders(300), 1},
        {"G.hn announcements and topology answers, 30 a second", GhnAnnouncements(30), 4},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        FloodLog flood;
        const vxtest::CLogCapture& log = flood.Capture();
        MonitorRig rig(0x540);
        rig.port.Simulate(kNic1, RealNetwork());
        rig.RunPeriods(8);
        ASSERT_TRUE(RealNetworkListed(rig));
        const std::map<CMACAddress, uint64_t> before = StandingsOf(rig);
        const uint64_t floodStart = rig.port.now;

        // Checked at every observer call and every period start.
        int publications = 0, missing = 0;
        auto check = [&] {
            ++publications;
            missing += !RealNetworkListed(rig);
        };
        rig.observer.during = check;
        // 80 periods: four full scan resets.
        for (int period = 0; period < 80; ++period) {
            if (period % shape.periodsPerRound == 0)
                shape.round(rig, period / shape.periodsPerRound);
            rig.RunPeriods(1);
            check();
        }
        EXPECT_EQ(missing, 0) << "of " << publications << " publications";
        ASSERT_TRUE(RealNetworkListed(rig));
        const std::map<CMACAddress, uint64_t> after = StandingsOf(rig);
        uint64_t lowest = UINT64_MAX;
        for (const auto& standing : after) {
            EXPECT_EQ(standing.second, before.at(standing.first) + rig.port.now - floodStart)
                << "listed through the scan resets, it earned the whole time";
            lowest = std::min(lowest, standing.second);
        }
        for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices()) {
            if (local.GetAddress() == kLiving || local.GetAddress() == kStudy)
                continue;
            EXPECT_LT(local.GetStanding(), lowest) << "an invented station stands below the real network";
        }
        ExpectWithinCaps(rig);
        EXPECT_TRUE(log.Has(" is full: ")) << "the flood was refused, and counted";
        for (const auto& real : after)
            EXPECT_FALSE(log.Has(" displaced: " + LogMac(real.first))) << "nothing gives way to the flood";
    }
}

// A refresh makes a new monitor that knows nothing of what the old one held but keeps its
// standing in the same registers: when a flood that began after the real network was listed
// fills its tables before the real network answers, the real network gets its places back
// within a scan, with the standing it had, and keeps them in every publication after.
TEST(KwelMonitorCaps, ANewMonitorOnTheSameRegistersGivesTheRealNetworkItsPlacesBackDuringAFlood) {
    FloodLog flood;
    const CKwelMonitor::Timings timings(250, 20);
    vxtest::FakeClock standingTime(0);
    auto ranks = std::make_shared<CStationRanks>(
        CKwelMonitor::Limits().Ranks(), std::make_shared<util::CStandingClock>(standingTime.AsFunction()));
    auto floodRound = [](MonitorRig& rig, int round) {
        HpavClaims(20, 4)(rig, round);
        GhnAnnouncements(30)(rig, round);
    };
    std::map<CMACAddress, uint64_t> before;
    {
        MonitorRig rig(0x540, {kNic1}, timings, CMACAddress::Null(), CKwelMonitor::Limits(), ranks);
        rig.standingTime = &standingTime;
        rig.port.Simulate(kNic1, RealNetwork());
        rig.RunPeriods(40);
        ASSERT_TRUE(RealNetworkListed(rig));
        for (int round = 0; round < 5; ++round) {
            floodRound(rig, round);
            rig.RunPeriods(4);
        }
        ASSERT_TRUE(RealNetworkListed(rig));
        before = StandingsOf(rig);
    }

    MonitorRig rig(0x540, {kNic1}, timings, CMACAddress::Null(), CKwelMonitor::Limits(), ranks);
    rig.standingTime = &standingTime;
    rig.port.Simulate(kNic1, RealNetwork());
    // The real network's answers to the first scans are lost: the flood fills the tables.
    bool lost = true;
    rig.port.drop = [&](const CMACAddress&, const Bytes&) { return lost; };
    rig.Beat();
    for (int round = 0; round < 2; ++round) {
        floodRound(rig, round);
        rig.RunPeriods(4);
    }
    ASSERT_FALSE(RealNetworkListed(rig));
    const CKwelMonitor::NetwAdapter& nic = KwelMonitorTestAccess::Nic(*rig.monitor, kNic1);
    ASSERT_EQ(nic.localStations[CKwelMonitor::eFamilyHpav].Size(), 16u) << "both families' locals are full";
    ASSERT_EQ(nic.localStations[CKwelMonitor::eFamilyGhn].Size(), 16u);
    lost = false;
    int listedAt = -1, publications = 0, missing = 0;
    rig.observer.during = [&] {
        if (listedAt < 0)
            return;
        ++publications;
        missing += !RealNetworkListed(rig);
    };
    for (int period = 0; period < 80; period += 4) {
        floodRound(rig, 2 + period / 4);
        rig.RunPeriods(4);
        if (listedAt < 0 && RealNetworkListed(rig))
            listedAt = period + 4;
        rig.observer.during();
    }
    ASSERT_GE(listedAt, 0) << "the real network gets its places back";
    EXPECT_LE(listedAt, 28) << "within the first full scan after its answers get through";
    EXPECT_EQ(missing, 0) << "of " << publications << " publications after it was listed";
    for (const auto& standing : StandingsOf(rig))
        EXPECT_GT(standing.second, before.at(standing.first))
            << "the standing it had under the old monitor, and more";
    ExpectWithinCaps(rig);
}

namespace {

// Two places among the HomePlug AV locals, the real local listed in one of them, and a log of
// its own for the flood that follows.
struct TwoLocalPlaces {
    static CKwelMonitor::Limits Limits() {
        CKwelMonitor::Limits limits;
        limits.locals = 2;
        return limits;
    }
    TwoLocalPlaces()
        : rig(CKwelMonitor::eThunder, {kNic1}, CKwelMonitor::Timings(250, 20), CMACAddress::Null(),
              Limits()) {
        rig.port.Simulate(kNic1, std::string(kLivingRoomThunder) + "\n");
        rig.RunPeriods(4);
    }

    FloodLog flood;
    MonitorRig rig;
};

} // namespace

// A full table refuses newcomers; an adapter that was listed and comes back stands higher
// than the newcomer that took its place meanwhile, and takes that place back, so a real
// adapter unplugged during a flood returns to the tree.
TEST(KwelMonitorCaps, AFullTableRefusesANewcomerAndAReturningAdapterOfGreaterStandingTakesTheLowestPlace) {
    TwoLocalPlaces two;
    const vxtest::CLogCapture& log = two.flood.Capture();
    MonitorRig& rig = two.rig;
    ASSERT_NE(rig.Local(kLiving), nullptr);
    const CMACAddress first = Invented(1), second = Invented(2);
    auto claim = [&](const CMACAddress& station) {
        Version(rig, station);
        rig.Deliver(kNic1, Attributes(kNic1, station, 0x2002, 0));
    };
    // Both keep claiming, one round a second.
    auto claimFor = [&](int periods) {
        for (int period = 0; period < periods; period += 4) {
            claim(first);
            claim(second);
            rig.RunPeriods(4);
        }
    };
    claim(first);
    claim(second);
    EXPECT_NE(rig.Local(first), nullptr);
    EXPECT_EQ(rig.Local(second), nullptr) << "refused: the table is full";
    EXPECT_TRUE(
        log.Has("[kwel] ## HomePlug AV local stations on 020000000001 is full: 1 newcomers refused\n"));

    // Unplugged: the adapter vanishes at its own age, and the newcomer gets its place.
    rig.port.simulators[kNic1]->Control("adapter living\nsilent on\n");
    claimFor(80);
    EXPECT_EQ(rig.Local(kLiving), nullptr);
    EXPECT_NE(rig.Local(second), nullptr);
    EXPECT_TRUE(log.Has("[kwel] -- local device vanished: 00B052100001\n"));

    // Plugged back during the flood: it takes the place of the lowest one.
    rig.port.simulators[kNic1]->Control("adapter living\nsilent off\n");
    claimFor(24);
    EXPECT_NE(rig.Local(kLiving), nullptr);
    EXPECT_NE(rig.Local(first), nullptr) << "the senior one keeps its place";
    EXPECT_EQ(rig.Local(second), nullptr);
    EXPECT_TRUE(log.Has("[kwel] -- local device displaced: 02EE00000002\n"));
}

// The frames the kernel drops may be the real network's answers: in a period with drops,
// every station listed on the interface earns its standing as if heard. So a local whose
// answers a flood keeps dropping stands above the invented stations listed after it, however
// long the loss lasts, and none of them takes its place.
TEST(KwelMonitorCaps, ALocalWhoseAnswersAreLostKeepsItsStandingAndItsPlace) {
    TwoLocalPlaces two;
    const vxtest::CLogCapture& log = two.flood.Capture();
    MonitorRig& rig = two.rig;
    ASSERT_NE(rig.Local(kLiving), nullptr);
    rig.port.drop = [](const CMACAddress&, const Bytes& answer) { return sim::GetMac(answer, 6) == kLiving; };
    // For 40 s an invented local with an invented remote answer once a second, and the kernel
    // drops frames in every period.
    const CMACAddress local = Invented(1), remote = Invented(2);
    for (int second = 0; second < 40; ++second) {
        Version(rig, local);
        rig.Deliver(kNic1, Attributes(kNic1, local, 0x2002, 0));
        Version(rig, remote);
        rig.Deliver(kNic1, NetworkInfoNaming(local, {remote}));
        for (int period = 0; period < 4; ++period) {
            rig.port.kernelDrops[kNic1] += 1000;
            rig.RunPeriods(1);
        }
    }
    ASSERT_NE(rig.Remote(local, remote), nullptr) << "the remote earned standing as one";
    Version(rig, remote);
    rig.Deliver(kNic1, Attributes(kNic1, remote, 0x2002, 0));
    rig.RunPeriods(1);
    EXPECT_NE(rig.Local(kLiving), nullptr);
    EXPECT_EQ(rig.Local(remote), nullptr) << "refused: it stands no higher than the locals";
    EXPECT_FALSE(log.Has(" displaced: " + LogMac(kLiving)));
}

namespace {

// A station named by a letter; it claims to be local (its version, then the attributes
// answer with the local station's cookie).
CMACAddress Lettered(char letter) {
    return Invented(static_cast<unsigned char>(letter), 0xAA);
}

void ClaimLocal(MonitorRig& rig, char letter) {
    Version(rig, Lettered(letter));
    rig.Deliver(kNic1, Attributes(kNic1, Lettered(letter), 0x2002, 0));
}

// The lettered stations listed as locals.
std::string ListedLetters(const MonitorRig& rig) {
    std::string listed;
    for (char letter : std::string("ABCD"))
        if (rig.Local(Lettered(letter)))
            listed += letter;
    return listed;
}

} // namespace

// Two places among the locals, stations claiming once a second. A full table admits a
// station only in place of its lowest entry, and only when the station stands higher: its
// standing is what it earned while listed, kept for the expire age once it vanished, then
// lost second by second. However stations come and go, no two push each other out in turn,
// and every publication of the last phase shows the locals it ends with.
TEST(KwelMonitorCaps, AFullTableAdmitsOnlyGreaterStandingInPlaceOfTheLowest) {
    struct Phase {
        std::string answering; // the stations claiming, once a second
        int periods;
    };
    struct Case {
        const char* name;
        size_t nodes; // the scan table's cap
        std::vector<Phase> phases;
        std::string listed;    // at the end
        std::string displaced; // the stations that gave way, once each
    } cases[] = {
        // A earned 15 s, vanished, and C took its place: back 5 s later, A stands higher.
        {"a station listed longer returns and displaces the lowest",
         256,
         {{"ABC", 4}, {"BC", 80}, {"ABC", 24}},
         "AB",
         "C"},
        // A's 15 s are gone 90 s after it vanished: it has no standing left.
        {"a station away longer than its standing and the grace is refused",
         256,
         {{"ABC", 4}, {"BC", 440}, {"ABC", 24}},
         "BC",
         ""},
        // C finds the scan table full: it is never listed, and earns nothing.
        {"a station without standing is refused", 2, {{"AB", 4}, {"ABC", 24}}, "AB", ""},
        // A and B both vanish while C holds a place, then return together: their 19 s stand
        // above the 15 s that C earned meanwhile.
        {"two stations returning together: the ones listed longer keep their places",
         256,
         {{"ABC", 20}, {"C", 120}, {"ABC", 40}},
         "AB",
         "C"},
        // C and D trickle for 20 s before A and B are plugged in at 45 s, and come back at
        // 120 s with what is left of their 35 s: below A's and B's 75 s.
        {"a burst heard once before the real stations does not outrank them later",
         256,
         {{"CD", 80}, {"", 100}, {"AB", 300}, {"ABCD", 80}},
         "AB",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloodLog flood;
        CKwelMonitor::Limits limits;
        limits.locals = 2;
        limits.nodes = c.nodes;
        MonitorRig rig(CKwelMonitor::eThunder, {kNic1}, CKwelMonitor::Timings(250, 20), CMACAddress::Null(),
                       limits);
        rig.Beat();
        // From the first publication of the last phase that shows the final locals, every
        // one shows them.
        bool settled = false;
        int unsettled = 0;
        auto check = [&] {
            const bool final = ListedLetters(rig) == c.listed;
            unsettled += settled && !final;
            settled = settled || final;
        };
        for (size_t phase = 0; phase < c.phases.size(); ++phase) {
            const bool last = phase + 1 == c.phases.size();
            if (last)
                rig.observer.during = check;
            for (int period = 0; period < c.phases[phase].periods; period += 4) {
                for (char letter : c.phases[phase].answering)
                    ClaimLocal(rig, letter);
                rig.RunPeriods(4);
                if (last)
                    check();
            }
        }
        EXPECT_EQ(ListedLetters(rig), c.listed);
        EXPECT_TRUE(settled);
        EXPECT_EQ(unsettled, 0) << "no two stations push each other out in turn";
        const std::string text = flood.Capture().Text();
        for (char letter : std::string("ABCD"))
            EXPECT_EQ(Count(text, "[kwel] -- local device displaced: " + LogMac(Lettered(letter)) + "\n"),
                      c.displaced.find(letter) == std::string::npos ? 0u : 1u)
                << letter;
        if (c.nodes == 2) {
            EXPECT_EQ(rig.ranks->Of(kNic1, CKwelMonitor::eFamilyHpav).Standing(Lettered('C')), 0u);
            EXPECT_TRUE(flood.Capture().Has("[kwel] ## HomePlug AV scan nodes on 020000000001 is full: "));
        }
    }
}

// Sixteen adapters on one NIC, each heading a network of its own with one remote (behind a
// switch): all of them are listed, and stay listed through the scans.
TEST(KwelMonitorCaps, SixteenLocalsOnOneNicAreAllListed) {
    std::string config;
    for (unsigned n = 1; n <= 16; ++n) {
        char local[32], remote[32];
        std::snprintf(local, sizeof local, "02:16:00:00:%02X:01", n);
        std::snprintf(remote, sizeof remote, "02:16:00:00:%02X:02", n);
        const std::string password = "  password Network-" + std::to_string(n) + "\n";
        const std::string thunder =
            "  family thunder\n  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B\n"
            "  device-id 3\n";
        config +=
            "adapter l" + std::to_string(n) + "\n" + thunder + "  mac " + local + "\n  local\n" + password;
        config += "adapter r" + std::to_string(n) + "\n" + thunder + "  mac " + remote + "\n" + password;
    }
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.port.Simulate(kNic1, config);
    rig.RunPeriods(4);
    int publications = 0, incomplete = 0;
    rig.observer.during = [&] {
        ++publications;
        size_t remotes = 0;
        for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices())
            remotes += local.GetRemoteDevices().size();
        incomplete += rig.monitor->GetLocalDevices().size() != 16 || remotes != 16;
    };
    for (int period = 0; period < 60; ++period) {
        rig.RunPeriods(1);
        rig.observer.during();
    }
    ASSERT_EQ(rig.monitor->GetLocalDevices().size(), 16u);
    for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices()) {
        ASSERT_EQ(local.GetRemoteDevices().size(), 1u) << local.GetAddress().ToString(":");
        EXPECT_EQ(local.GetRemoteDevices().front().GetAddress()[5], 2);
        EXPECT_EQ(local.GetRemoteDevices().front().GetAddress()[4], local.GetAddress()[4]);
    }
    EXPECT_EQ(incomplete, 0) << "of " << publications << " publications";
}

// Bridged addresses are not cut below what one answer can carry: the gateway behind an
// adapter is kept whatever else it bridges.
TEST(KwelMonitorCaps, TheGatewayIsKeptPast64BridgedAddresses) {
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.port.Simulate(kNic1, std::string(kLivingRoomThunder) + "\n");
    rig.RunPeriods(4);
    ASSERT_NE(rig.Local(kLiving), nullptr);
    const CMACAddress gateway(0xFC, 0xEE, 0xEE, 0x00, 0x00, 0x01);
    std::vector<CMACAddress> bridged;
    for (size_t n = 0; n < 247; ++n)
        bridged.push_back(Invented(n, 0x44));
    bridged.push_back(gateway);
    rig.Deliver(kNic1, Bridging(kNic1, kLiving, bridged));
    const auto& kept = rig.Local(kLiving)->GetBridgedAddresses();
    EXPECT_EQ(kept.size(), 248u);
    EXPECT_EQ(kept.count(gateway), 1u);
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
// first ones up to the caps, and more stations claiming to be local are refused.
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
    EXPECT_LE(nic.ghn.nodes.size(), limits.nodes);
    EXPECT_LE(nic.ghn.rateEntries, limits.rates);

    // Three more stations announce themselves as local and answer.
    for (size_t n = 100; n < 103; ++n) {
        rig.Deliver(kNic1, Announcement(Invented(n, 0xDD)));
        rig.Deliver(kNic1, Details(Invented(n, 0xDD), {}));
    }
    EXPECT_EQ(rig.monitor->GetLocalDevices().size(), limits.locals);
    EXPECT_EQ(nic.ghn.locals.size(), limits.locals);
    EXPECT_NE(rig.Local(station), nullptr) << "admitted first, it stays";
    EXPECT_EQ(rig.Local(Invented(102, 0xDD)), nullptr);
}

// A real network of 64 adapters seen through two NICs is listed whole on each, and its
// answers over ten seconds (five discovery scans) hold back no log line of theirs.
TEST(KwelMonitorCaps, ARealNetworkOf64AdaptersIsListedWhole) {
    for (const char* family : {"thunder", "ghn"}) {
        SCOPED_TRACE(family);
        FloodLog fresh;
        const bool thunder = std::string(family) == "thunder";
        MonitorRig rig(thunder ? CKwelMonitor::eThunder : CKwelMonitor::eSpirit, {kNic1, kNic2});
        rig.port.Simulate(kNic1, HomeOf64(family));
        rig.port.Simulate(kNic2, HomeOf64(family));
        rig.RunPeriods(40);
        ASSERT_EQ(rig.monitor->GetLocalDevices().size(), 2u);
        for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices()) {
            ASSERT_EQ(local.GetRemoteDevices().size(), 63u);
            for (const CKwelRemoteDevice& remote : local.GetRemoteDevices()) {
                EXPECT_FALSE(remote.GetUserDeviceName().empty()) << remote.GetAddress().ToString(":");
                EXPECT_EQ(remote.GetRemoteRates().size(), 63u) << remote.GetAddress().ToString(":");
                EXPECT_GT(remote.GetTxCodedRate(), 0.0);
            }
        }
        const std::string text = fresh.Capture().Text();
        EXPECT_EQ(Count(text, "similar lines suppressed"), 0u);
        if (thunder) {
            EXPECT_EQ(Count(text, "[kwel] RX Thunder GetVersion "), 2u * 5 * 64) << "five scans on each NIC";
        }
    }
}
