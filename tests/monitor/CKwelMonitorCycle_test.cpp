// The beat: periods and pacing, the tick schedule, the device tables with their unseen
// counters, the observer notification and the ageing of scan values.
#include "KwelMonitorTestAccess.h"
#include "MonitorRig.h"
#include "support/LogCapture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace monitortest;

namespace {

CMACAddress Station(unsigned char last) {
    return CMACAddress(0x00, 0xB0, 0x52, 0x10, 0x00, last);
}

void BootLoader(MonitorRig& rig, const CMACAddress& nic, const CMACAddress& station) {
    rig.Deliver(nic, vxtest::MmeFrame(VersionConfirm(nic, station, 6, "BootLoader")));
}

struct Message {
    uint16_t ethertype;
    uint16_t mmtype; // HomePlug AV only
    friend bool operator==(const Message& a, const Message& b) {
        return a.ethertype == b.ethertype && a.mmtype == b.mmtype;
    }
};

std::vector<Message> Messages(const std::vector<SentFrame>& frames) {
    std::vector<Message> messages;
    for (const SentFrame& frame : frames) {
        const uint16_t type = EtherType(frame.bytes);
        messages.push_back(
            {type, static_cast<uint16_t>(type == 0x88E1 || type == 0x8912 ? MmType(frame.bytes) : 0)});
    }
    return messages;
}

const Message kGetVersion{0x88E1, 0xA000};
const Message kGigleDiscovery{0x8912, 0xA070};
const Message kTopology{0x22E3, 0};
const Message kHomePlug10{0x887B, 0};

const std::string kLocalAndRemote = std::string(kLivingRoomThunder) + R"(
adapter remote
  family panther
  mac 00:B0:52:10:00:03
  firmware MAC-QCA7420-1.1.0.727-04-20130310-CS
  device-id 32
  user-name Kitchen
)";

} // namespace

TEST(KwelMonitorCycle, FirstBeatAddsTheNicAndPacesTheBroadcasts) {
    vxtest::CLogCapture log;
    MonitorRig rig(0x540);
    EXPECT_EQ(rig.Beat(), 20u);
    EXPECT_EQ(rig.Beat(), 20u);
    EXPECT_EQ(rig.Beat(), 210u) << "the queue is empty: the rest of the period";
    EXPECT_TRUE(rig.NextBeatStartsPeriod());
    const auto sent = rig.TakeSent();
    EXPECT_EQ(Messages(sent), (std::vector<Message>{kGetVersion, kGigleDiscovery, kTopology}));
    for (const SentFrame& frame : sent) {
        EXPECT_EQ(frame.nic, kNic1);
        EXPECT_EQ(Destination(frame.bytes), CMACAddress::Broadcast());
        EXPECT_EQ(CMACAddress(frame.bytes.data() + 6), kNic1);
    }
    EXPECT_EQ(LE(sent[2].bytes, 31, 2), 0x0912u) << "the scan's transaction id";
    EXPECT_TRUE(log.Has("[kwel] ## adapter added: 020000000001\n"));
    EXPECT_TRUE(log.Has("[kwel] ## sending Thunder GetVersion broadcast on 020000000001\n"));
    EXPECT_TRUE(log.Has("[kwel] ## sending Gigle Discovery broadcast on 020000000001\n"));
    EXPECT_TRUE(log.Has("[kwel] ## sending Spirit LCMP HgfTopoTable broadcast on 020000000001\n"));
}

TEST(KwelMonitorCycle, BroadcastStepsFollowTheModeBits) {
    struct Case {
        CKwelMonitor::Mode mode;
        std::vector<Message> broadcasts;
    } cases[] = {
        {0x540, {kGetVersion, kGigleDiscovery, kTopology}},
        {0x40, {kGetVersion}},
        // No local HomePlug 1.0 device answered: no remote polls and no WhoIsThere.
        {0x38, {kHomePlug10, kHomePlug10}},
        {0x7F8, {kHomePlug10, kHomePlug10, kGetVersion, kGigleDiscovery, kTopology}},
    };
    for (const Case& c : cases) {
        MonitorRig rig(c.mode);
        rig.RunPeriods(40);
        std::vector<Message> expected;
        for (int i = 0; i < 5; ++i) // ticks -3, -2, -1, then 15 of two cycles
            expected.insert(expected.end(), c.broadcasts.begin(), c.broadcasts.end());
        EXPECT_EQ(Messages(rig.TakeSent()), expected) << std::hex << c.mode;
    }
}

// Which period starts send what, with a local device whose details never come.
TEST(KwelMonitorCycle, TickScheduleBroadcastsAndAsksForDetails) {
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.port.Simulate(kNic1, R"(
adapter loader
  family panther
  mac 00:B0:52:10:00:01
  local
  firmware BootLoader
  device-id 6
)");
    rig.port.drop = [](const CMACAddress&, const Bytes& answer) { return MmType(answer) != 0xA001; };
    std::map<int, int> broadcasts, followUps;
    while (rig.periods < 64) {
        rig.Beat();
        for (const SentFrame& frame : rig.TakeSent())
            ++(Destination(frame.bytes).IsBroadcast() ? broadcasts : followUps)[rig.periods];
    }
    // Ticks -3, -2, -1 at period starts 1 to 3, tick 15 at 19, 39 and 59.
    EXPECT_EQ(broadcasts, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {19, 1}, {39, 1}, {59, 1}}));
    // The device is published after the first start; tick 19 comes at 23, 43 and 63.
    EXPECT_EQ(followUps, (std::map<int, int>{{2, 4}, {3, 4}, {23, 4}, {43, 4}, {63, 4}}));
}

TEST(KwelMonitorCycle, PacingSendsAShareOfALongQueueAndDefersThePeriodStart) {
    CKwelMonitor::Limits thirtyLocals;
    thirtyLocals.locals = 30;
    MonitorRig rig(CKwelMonitor::eThunder, {kNic1}, CKwelMonitor::Timings(250, 20), CMACAddress::Null(),
                   thirtyLocals);
    // Thirty boot loaders that answer every version broadcast and nothing else.
    std::string loaders;
    for (unsigned char i = 1; i <= 30; ++i)
        loaders += "adapter loader" + std::to_string(i) + "\n  family panther\n  mac " +
                   Station(i).ToString(":") + "\n  local\n  firmware BootLoader\n  device-id 6\n";
    rig.port.Simulate(kNic1, loaders);
    rig.port.drop = [](const CMACAddress&, const Bytes& answer) { return MmType(answer) != 0xA001; };
    rig.RunPeriods(22);
    ASSERT_EQ(rig.periods, 22);
    rig.TakeSent();

    // Tick 19: four follow-ups for each of the 30 devices, 120 frames. Beats 26, 51 and
    // 76 land exactly on period starts (ticks 0 to 2, which queue nothing).
    std::vector<size_t> perBeat;
    std::vector<unsigned long> delays;
    do {
        delays.push_back(rig.Beat());
        perBeat.push_back(rig.TakeSent().size());
    } while (delays.back() == 20);
    std::vector<size_t> expected(7, 3);
    expected.insert(expected.end(), 25, 2);
    expected.insert(expected.end(), 49, 1);
    EXPECT_EQ(perBeat, expected);
    EXPECT_EQ(delays.size(), 81u);
    EXPECT_EQ(delays.back(), 150u) << "80 x 20 ms: phase 100";
    EXPECT_EQ(rig.periods, 26);
}

// The paced requests go out in the order of their stations' ranks, not of their addresses:
// a flood's stations, however many and whatever their addresses, are asked after the
// stations that answered before them.
TEST(KwelMonitorCycle, FollowUpsGoToTheOlderRankFirst) {
    MonitorRig rig(CKwelMonitor::eThunder);
    // Boot loaders answer the version broadcast and nothing else: their details are asked at
    // every follow-up tick.
    std::string loaders;
    for (const unsigned char last : {9, 1})
        loaders += "adapter loader" + std::to_string(last) + "\n  family panther\n  mac " +
                   Station(last).ToString(":") + "\n  local\n  firmware BootLoader\n  device-id 6\n" +
                   (last == 1 ? "  silent on\n" : "");
    rig.port.Simulate(kNic1, loaders);
    rig.port.drop = [](const CMACAddress&, const Bytes& answer) { return MmType(answer) != 0xA001; };
    rig.RunPeriods(3); // the start ticks' scans
    rig.port.simulators[kNic1]->Control("adapter loader1\nsilent off\n");
    rig.RunPeriods(17); // the scan of tick 15, at period start 19
    ASSERT_NE(rig.Local(Station(1)), nullptr);
    ASSERT_NE(rig.Local(Station(9)), nullptr);
    rig.TakeSent();
    rig.RunPeriods(4); // the follow-up tick 19, at period start 23
    std::vector<CMACAddress> asked;
    for (const SentFrame& frame : rig.TakeSent())
        if (!Destination(frame.bytes).IsBroadcast())
            asked.push_back(Destination(frame.bytes));
    std::vector<CMACAddress> expected(4, Station(9));
    expected.insert(expected.end(), 4, Station(1));
    EXPECT_EQ(asked, expected) << "the one listed first, first";
}

TEST(KwelMonitorCycle, UnseenLocalDevicesVanishAtTheThreshold) {
    vxtest::CLogCapture log;
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.Beat();
    BootLoader(rig, kNic1, Station(1));
    BootLoader(rig, kNic1, Station(2));
    // Station 1 answers after every period start, station 2 never again: an answer confirms
    // its own station only, so station 2's last confirmation follows period start 1.
    // Removals of other devices advance no counter.
    int calls = 0;
    while (rig.periods < 61) {
        ASSERT_NE(rig.Local(Station(2)), nullptr) << rig.periods;
        calls = rig.observer.calls;
        rig.RunPeriods(1);
        BootLoader(rig, kNic1, Station(1));
        rig.monitor->RemoveFromDeviceLists(Station(9));
    }
    EXPECT_EQ(rig.Local(Station(2)), nullptr);
    EXPECT_NE(rig.Local(Station(1)), nullptr);
    EXPECT_TRUE(log.Has("[kwel] -- local device vanished: 00B052100002\n"));
    EXPECT_EQ(rig.observer.calls, calls + 1) << "one call, at the period start of the vanishing";
}

TEST(KwelMonitorCycle, SilentAdaptersVanishWithinACyclePlusTheirThreshold) {
    struct Case {
        const char* silent;
        int threshold;
    } cases[] = {{"remote", 120}, {"living", 60}};
    for (const Case& c : cases) {
        MonitorRig rig(CKwelMonitor::eThunder);
        rig.port.Simulate(kNic1, kLocalAndRemote);
        rig.RunPeriods(3);
        ASSERT_NE(rig.Remote(Station(1), Station(3)), nullptr);
        rig.port.simulators[kNic1]->Control(std::string("adapter ") + c.silent + "\nsilent on\n");
        const int silentSince = rig.periods;
        while (rig.Remote(Station(1), Station(3)) && rig.periods < silentSince + 200)
            rig.RunPeriods(1);
        const int took = rig.periods - silentSince;
        EXPECT_GE(took, c.threshold) << c.silent;
        EXPECT_LE(took, c.threshold + 20) << c.silent;
        EXPECT_EQ(rig.Local(Station(1)) != nullptr, std::string(c.silent) == "remote");
    }
}

TEST(KwelMonitorCycle, LocalDevicesAreListedByNicAndMacAsTheyCome) {
    MonitorRig rig(CKwelMonitor::eThunder, {kNic1, kNic2});
    rig.Beat();
    BootLoader(rig, kNic1, Station(2));
    BootLoader(rig, kNic2, Station(1));
    BootLoader(rig, kNic1, Station(5));
    BootLoader(rig, kNic1, Station(3));
    std::vector<std::pair<CMACAddress, CMACAddress>> order;
    for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices())
        order.emplace_back(local.GetNICAddress(), local.GetAddress());
    // Inserted before the first element with a greater NIC or a greater device MAC,
    // whatever the NIC of that element.
    EXPECT_EQ(order,
              (std::vector<std::pair<CMACAddress, CMACAddress>>{
                  {kNic1, Station(3)}, {kNic1, Station(5)}, {kNic2, Station(1)}, {kNic1, Station(2)}}));
}

TEST(KwelMonitorCycle, ADisappearingNicTakesItsDevicesAtTheSamePeriodStart) {
    vxtest::CLogCapture log;
    MonitorRig rig(CKwelMonitor::eThunder, {kNic1, kNic2});
    rig.Beat();
    BootLoader(rig, kNic1, Station(1));
    BootLoader(rig, kNic2, Station(2));
    rig.RunPeriods(1);
    const int calls = rig.observer.calls;
    rig.port.adapters = {kNic2};
    rig.RunPeriods(1);
    EXPECT_EQ(rig.Local(Station(1)), nullptr);
    EXPECT_NE(rig.Local(Station(2)), nullptr);
    EXPECT_EQ(rig.observer.calls, calls + 1);
    EXPECT_TRUE(log.Has("[kwel] ## adapter removed: 020000000001\n"));

    // Back again, it starts afresh with the quick scan.
    rig.port.adapters = {kNic1, kNic2};
    rig.TakeSent();
    rig.RunPeriods(1);
    EXPECT_EQ(MonitorRig::Only(rig.TakeSent(), 0xA000).size(), 1u) << "only the new NIC is at a start tick";
}

TEST(KwelMonitorCycle, DeferredUpdatesPublishAtThePeriodStartOnly) {
    MonitorRig rig(CKwelMonitor::eThunder | CKwelMonitor::eDeferUpdates);
    rig.Beat();
    BootLoader(rig, kNic1, Station(1));
    EXPECT_EQ(rig.Local(Station(1)), nullptr);
    EXPECT_EQ(rig.observer.calls, 0);
    rig.RunPeriods(1);
    EXPECT_NE(rig.Local(Station(1)), nullptr);
    EXPECT_EQ(rig.observer.calls, 1);
}

TEST(KwelMonitorCycle, ImmediateRemovalDropsTheDeviceEverywhereAndNotifiesAtOnce) {
    vxtest::CLogCapture log;
    MonitorRig rig(CKwelMonitor::eThunder | CKwelMonitor::eDeferUpdates, {kNic1, kNic2});
    rig.port.Simulate(kNic1, kLocalAndRemote);
    std::string second = kLocalAndRemote;
    second.replace(second.find("00:B0:52:10:00:01"), 17, "00:B0:52:10:00:02");
    rig.port.Simulate(kNic2, second);
    rig.RunPeriods(5); // past the start ticks
    ASSERT_NE(rig.Remote(Station(1), Station(3)), nullptr);
    ASSERT_NE(rig.Remote(Station(2), Station(3)), nullptr);
    const int calls = rig.observer.calls;
    rig.monitor->RemoveFromDeviceLists(Station(3));
    EXPECT_EQ(rig.Remote(Station(1), Station(3)), nullptr);
    EXPECT_EQ(rig.Remote(Station(2), Station(3)), nullptr);
    EXPECT_EQ(rig.observer.calls, calls + 1) << "at once, even with deferred updates";
    EXPECT_TRUE(log.Has("[kwel] -- remote device vanished: 00B052100003\n"));

    // Its scan node went too: the locals' next answers do not bring it back before it
    // answers a version broadcast again.
    rig.monitor->RemoveFromDeviceLists(CKwelMonitor::MACSet());
    rig.RunPeriods(10);
    EXPECT_EQ(rig.Remote(Station(1), Station(3)), nullptr);
    rig.RunPeriods(5); // tick 15: the broadcast
    EXPECT_NE(rig.Remote(Station(1), Station(3)), nullptr);
}

TEST(KwelMonitorCycle, StopWhenCompleteWaitsForEveryNic) {
    MonitorRig rig(CKwelMonitor::eThunder | CKwelMonitor::eStopWhenComplete, {kNic1, kNic2});
    rig.port.Simulate(kNic1, kLocalAndRemote);
    rig.port.Simulate(kNic2, kLocalAndRemote);
    // NIC 2 never learns the bridged addresses.
    rig.port.drop = [](const CMACAddress& nic, const Bytes& answer) {
        return nic == kNic2 && MmType(answer) == 0x6021;
    };
    rig.RunPeriods(30);
    EXPECT_FALSE(rig.monitor->Complete());
    rig.port.drop = nullptr;
    while (!rig.monitor->Complete() && rig.periods < 60)
        rig.RunPeriods(1);
    EXPECT_TRUE(rig.monitor->Complete());
    EXPECT_EQ(rig.periods, 44) << "the answers come at tick 19 (period start 43), the stop at the next";
    rig.TakeSent();
    EXPECT_EQ(rig.monitor->Drumbeat(), 0u);
    EXPECT_TRUE(rig.TakeSent().empty());
}

TEST(KwelMonitorCycle, ScanValuesAgeUntilTheExpireAge) {
    CKwelMonitor::Aging<std::string> value(std::string("v"));
    bool alive = false, expired = false;
    for (int pass = 1; pass <= 300; ++pass) {
        alive = false;
        CKwelMonitor::AgeValue(value, 300, alive, expired);
        ASSERT_TRUE(alive && value.is_set()) << pass;
    }
    EXPECT_FALSE(expired);
    alive = false;
    CKwelMonitor::AgeValue(value, 300, alive, expired);
    EXPECT_TRUE(expired);
    EXPECT_FALSE(alive);
    EXPECT_FALSE(value.is_set());
    EXPECT_EQ(value.get(), "");

    CKwelMonitor::Aging<CMACAddress> unset;
    EXPECT_EQ(unset.get(), CMACAddress::Null());
    alive = expired = false;
    CKwelMonitor::AgeValue(unset, 300, alive, expired);
    EXPECT_FALSE(alive || expired || unset.is_set());

    bool changed = false;
    double rate = 1.0;
    CKwelMonitor::UpdateValue(rate, 1.0, changed);
    EXPECT_FALSE(changed);
    CKwelMonitor::UpdateValue(rate, std::nan(""), changed);
    EXPECT_TRUE(changed);
    changed = false;
    CKwelMonitor::UpdateValue(rate, std::nan(""), changed);
    EXPECT_TRUE(changed) << "a NaN always differs";
}

TEST(KwelMonitorCycle, NodeCompletenessLeavesOutTheSerialNumber) {
    CKwelMonitor::NetwAdapter::HPAV hpav;
    EXPECT_TRUE(hpav.nodesAreComplete());
    CKwelMonitor::NetwAdapter::HPAV::Node& node = hpav.nodes[Station(1)];
    EXPECT_FALSE(hpav.nodesAreComplete());
    node.version = std::string("v");
    node.manufacturer = std::string("m");
    node.userDeviceName = std::string();
    node.userNetworkName = std::string();
    node.revision = uint16_t(0);
    node.rates = CKwelMonitor::RateMap();
    node.ethState = CKwelDevice::EthState();
    node.ccoAddress = CMACAddress::Null();
    node.bridged = CKwelMonitor::MACSet();
    node.nid = CKwelMonitor::ByteString();
    node.snid = uint8_t(0);
    node.tei = uint8_t(0);
    EXPECT_FALSE(node.infoIsComplete());
    node.securityLevel = uint8_t(0);
    EXPECT_TRUE(node.infoIsComplete());
    EXPECT_TRUE(hpav.nodesAreComplete());

    CKwelMonitor::NetwAdapter::GHN ghn;
    EXPECT_TRUE(ghn.nodesAreComplete());
    ghn.nodes[Station(1)].detailsRequested = true;
    EXPECT_FALSE(ghn.nodesAreComplete());
    ghn.nodes[Station(1)].detailsReceived = true;
    EXPECT_TRUE(ghn.nodesAreComplete());
}

// Every answering station costs a scan node and may claim to be local: a flood of made-up
// stations fills the NIC's tables to their caps with the first ones, and the others are
// refused, counted in one line per window.
TEST(KwelMonitorCycle, ScanNodesPerNicAreCapped) {
    vxtest::CLogCapture log;
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.Beat();
    const CKwelMonitor::Limits& limits = rig.monitor->GetLimits();
    auto station = [](unsigned i) {
        return CMACAddress(0x02, 0xAA, 0, 0, static_cast<unsigned char>(i >> 8),
                           static_cast<unsigned char>(i));
    };
    for (unsigned i = 0; i < limits.nodes + 100; ++i)
        BootLoader(rig, kNic1, station(i));
    ASSERT_EQ(rig.monitor->GetLocalDevices().size(), limits.locals);
    unsigned i = 0;
    for (const CKwelLocalDevice& local : rig.monitor->GetLocalDevices())
        EXPECT_EQ(local.GetAddress(), station(i++)) << "the first ones stay";
    EXPECT_EQ(KwelMonitorTestAccess::Nic(*rig.monitor, kNic1).hpav.nodes.size(), limits.nodes);
    const std::string text = log.Text();
    for (const std::string line :
         {"[kwel] ## HomePlug AV local stations on 020000000001 is full: 1 newcomers refused\n",
          "[kwel] ## HomePlug AV scan nodes on 020000000001 is full: 1 newcomers refused\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_EQ(text.find(line), text.rfind(line)) << "one line in the window";
    }
}

// A listed adapter whose answers to a scan's broadcasts went missing (a flood on the segment
// drops frames) is asked again a second later, at the follow-up tick: a unicast version
// request to each listed adapter not heard since the scan reset, the local station's magic
// request with the answer. So a real network keeps its places however many broadcast
// answers are lost; a network that answers the broadcasts is asked nothing more.
TEST(KwelMonitorCycle, AListedAdapterWhoseScanAnswersWentMissingIsAskedAgain) {
    const CMACAddress kLiving(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
    const CMACAddress kKitchen(0x00, 0xB0, 0x52, 0x10, 0x00, 0x02);
    for (const bool lose : {false, true}) {
        SCOPED_TRACE(lose ? "broadcast answers lost" : "broadcast answers heard");
        MonitorRig rig(CKwelMonitor::eThunder);
        rig.port.Simulate(kNic1, std::string(kLivingRoomThunder) + R"(
adapter kitchen
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
)");
        // From each tick-15 scan (period 19, 39, ...) until its follow-up tick (period 23, ...).
        rig.port.drop = [&](const CMACAddress&, const Bytes&) {
            return lose && rig.periods >= 19 && (rig.periods - 19) % 20 < 4;
        };
        rig.RunPeriods(4);
        ASSERT_NE(rig.Remote(kLiving, kKitchen), nullptr);
        std::map<int, std::set<CMACAddress>> reasked; // unicast version requests by period
        while (rig.periods < 130) {
            rig.Beat();
            for (const SentFrame& frame : MonitorRig::Only(rig.TakeSent(), 0xA000))
                if (!Destination(frame.bytes).IsBroadcast())
                    reasked[rig.periods].insert(Destination(frame.bytes));
            ASSERT_NE(rig.Remote(kLiving, kKitchen), nullptr) << "period " << rig.periods;
        }
        if (!lose) {
            EXPECT_TRUE(reasked.empty());
            continue;
        }
        const std::set<CMACAddress> both{kLiving, kKitchen};
        EXPECT_EQ(reasked, (std::map<int, std::set<CMACAddress>>{
                               {23, both}, {43, both}, {63, both}, {83, both}, {103, both}, {123, both}}));
    }
}

// A period in which the kernel's drop count of a NIC rose does not age what that NIC's answers
// fill: lost answers cannot be told from silence. A local that stops answering while frames are
// lost stays listed (with its scan values and its station's rank) for as long as the loss goes
// on, and vanishes as it would have once periods without loss have passed; a loss on another
// NIC, or none, leaves the schedule as it was.
TEST(KwelMonitorCycle, PeriodsWithLostFramesDoNotCountTowardAgeing) {
    vxtest::CLogCapture log;
    const CMACAddress kStudy(0x00, 0x13, 0x9D, 0x00, 0x00, 0x01);
    struct Case {
        const char* name;
        CKwelMonitor::Mode mode;
        std::string network;
        const char* silent;
        CMACAddress local;
    } cases[] = {
        {"HomePlug AV", CKwelMonitor::eThunder, kLocalAndRemote, "living", Station(1)},
        {"G.hn", CKwelMonitor::eSpirit, kStudyGhn, "study", kStudy},
    };
    const int kLossPeriods = 400; // beyond the expire age of scan values and stations
    for (const Case& c : cases) {
        const CKwelMonitor::Family family = CKwelMonitor::FamilyOf(
            c.mode == CKwelMonitor::eThunder ? CKwelDevice::eTypeThunder : CKwelDevice::eTypeSpirit);
        // Periods from the silence until the local vanishes, with frames lost on the NIC given
        // (null: none) for the first `lossPeriods` of them; and the local's standing then, in
        // periods: a period whose frames were lost earns it as if it had been heard.
        auto vanishesAfter = [&](const CMACAddress* lossOn, int lossPeriods) {
            MonitorRig rig(c.mode, {kNic1, kNic2});
            rig.port.Simulate(kNic1, c.network);
            rig.RunPeriods(5);
            EXPECT_NE(rig.Local(c.local), nullptr);
            rig.port.simulators[kNic1]->Control(std::string("adapter ") + c.silent + "\nsilent on\n");
            int periods = 0;
            for (; rig.Local(c.local) && periods < lossPeriods + 200; ++periods) {
                if (lossOn && periods < lossPeriods)
                    rig.port.kernelDrops[*lossOn] += 1000;
                rig.RunPeriods(1);
            }
            if (lossOn && *lossOn == kNic1) {
                const CKwelMonitor::NetwAdapter& nic = KwelMonitorTestAccess::Nic(*rig.monitor, kNic1);
                EXPECT_TRUE(nic.stations[family].Contains(c.local));
            }
            const uint64_t standing = rig.ranks->Of(kNic1, family).Standing(c.local);
            return std::make_pair(periods, static_cast<int>(standing / rig.timings.period));
        };
        SCOPED_TRACE(c.name);
        const auto unlost = vanishesAfter(nullptr, 0);
        EXPECT_GE(unlost.first, 40);
        EXPECT_LE(unlost.first, 60) << "the local vanish age after its last answer";
        EXPECT_EQ(vanishesAfter(&kNic2, kLossPeriods), unlost) << "a loss on another NIC";
        const auto lost = vanishesAfter(&kNic1, kLossPeriods);
        EXPECT_EQ(lost.first, kLossPeriods + unlost.first) << "a loss on its own NIC";
        EXPECT_NEAR(lost.second, kLossPeriods + unlost.second, 1) << "earned through the loss";
    }
    EXPECT_TRUE(log.Has("[kwel] ## the kernel dropped frames of 020000000001: 1 periods not counted toward "
                        "ageing\n"));
    EXPECT_TRUE(log.Has("[kwel] ## the kernel dropped frames of 020000000001: 40 periods not counted toward "
                        "ageing\n"))
        << "one line per 10 s";
}
