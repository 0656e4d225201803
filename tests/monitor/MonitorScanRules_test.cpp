// Rules of the scan that show only over many periods or in one mode: when answered
// details are asked again, how lapsed values leave the published devices and the scan
// table, when an unseen remote HomePlug 1.0 station is polled, what a rescan each period
// forgets, what a network answer replaces, and when deferred answers reach the observer.
#include "MonitorRig.h"
#include "SimSamples.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <optional>

using namespace monitortest;
using vxtest::MmeFrame;

namespace {

CMACAddress Station(unsigned char last) {
    return CMACAddress(0x00, 0xB0, 0x52, 0x10, 0x00, last);
}

void BootLoader(MonitorRig& rig, const CMACAddress& station) {
    rig.Deliver(kNic1, MmeFrame(VersionConfirm(kNic1, station, 6, "BootLoader")));
}

} // namespace

// A detail is asked again at the first refresh point (tick 19) after its age passed the
// refresh age, and never before; so a device that keeps answering keeps every value.
TEST(KwelMonitorScanRules, AnsweredDetailsAreAskedAgainAfterTheRefreshAgeAndNeverLapse) {
    const CMACAddress den(0x00, 0x1F, 0x84, 0x00, 0x00, 0x01);
    struct Case {
        const char* name;
        CKwelMonitor::Mode mode;
        std::string adapters;
        CMACAddress local;
        uint16_t ethertype, mmtype; // the request watched
    } cases[] = {
        {"Thunder Ethernet state", CKwelMonitor::eThunder,
         std::string(simsample::kLivingRoomThunder) + simsample::kKitchenRemote, Station(1), 0x88E1, 0xA06C},
        // Asked for after an info answer when the manufacturer text is older than the
        // refresh age.
        {"Gigle manufacturer text", CKwelMonitor::eGigle, simsample::kGigleDenAndHall, den, 0x8912, 0xA05C},
    };
    for (const Case& c : cases) {
        MonitorRig rig(c.mode);
        rig.port.Simulate(kNic1, c.adapters);
        std::vector<int> asked;                   // period starts after which the watched request went out
        std::optional<CKwelInternDevice> details; // as published once the start ticks are over
        CKwelLocalDevice::RemoteList remotes;
        while (rig.periods < 330) {
            rig.RunPeriods(1);
            for (const SentFrame& frame : rig.TakeSent())
                if (EtherType(frame.bytes) == c.ethertype && MmType(frame.bytes) == c.mmtype &&
                    Destination(frame.bytes) == c.local)
                    asked.push_back(rig.periods);
            const CKwelLocalDevice* device = rig.Local(c.local);
            ASSERT_NE(device, nullptr) << c.name << " " << rig.periods;
            if (rig.periods == 3) {
                details = *device;
                remotes = device->GetRemoteDevices();
                ASSERT_FALSE(remotes.empty()) << c.name;
            } else if (details) {
                ASSERT_TRUE(static_cast<const CKwelInternDevice&>(*device) == *details)
                    << c.name << " " << rig.periods;
                ASSERT_TRUE(device->GetRemoteDevices() == remotes) << c.name << " " << rig.periods;
            }
        }
        // Answered after period start 2: 241 periods old at 243, a tick 19.
        EXPECT_EQ(asked, (std::vector<int>{2, 243})) << c.name;
    }
}

// With nothing asking for it again, a value lives through 300 ageing passes and leaves
// the published device at the period start of the 301st, not with the next answer.
TEST(KwelMonitorScanRules, ALapsedValueIsPublishedAtThePeriodStartItLapses) {
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.port.Simulate(kNic1, std::string(kLivingRoomThunder) + "\n");
    int answered = 0; // the period of the only Ethernet answer that arrives
    rig.port.drop = [&](const CMACAddress&, const Bytes& answer) {
        if (MmType(answer) != 0xA06D)
            return false;
        if (answered)
            return true;
        answered = rig.periods;
        return false;
    };
    const CKwelDevice::EthState known(CKwelDevice::EthState::eLinkUp, CKwelDevice::EthState::eSpeed1000,
                                      CKwelDevice::EthState::eDuplexFull);
    rig.RunPeriods(3);
    ASSERT_NE(rig.Local(Station(1)), nullptr);
    ASSERT_EQ(rig.Local(Station(1))->GetEthernetState(), known);
    int calls = 0;
    while (rig.Local(Station(1))->GetEthernetState() == known && rig.periods < 400) {
        calls = rig.observer.calls;
        rig.RunPeriods(1);
        ASSERT_NE(rig.Local(Station(1)), nullptr) << rig.periods;
    }
    EXPECT_EQ(rig.Local(Station(1))->GetEthernetState(), CKwelDevice::EthState());
    // 303 is a tick 19: the only request of that period, the Ethernet one, goes unanswered.
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(rig.periods, answered + 301);
    EXPECT_EQ(rig.observer.calls, calls + 1);
}

// A node whose values have all lapsed is erased at the next full reset: the NIC then
// counts as complete, which a monitor in mode 0x1 shows by stopping.
TEST(KwelMonitorScanRules, ANodeWhoseValuesAllLapsedLeavesAtTheNextFullReset) {
    MonitorRig rig(CKwelMonitor::eThunder | CKwelMonitor::eStopWhenComplete);
    rig.Beat();
    BootLoader(rig, Station(1)); // its version is the node's only value, and never renewed
    while (!rig.monitor->Complete() && rig.periods < 400)
        rig.RunPeriods(1);
    // Stored in period 1, the version lapses at period start 302; the next full reset is
    // tick 15 at 319, and the next period start finds the NIC complete.
    EXPECT_TRUE(rig.monitor->Complete());
    EXPECT_EQ(rig.periods, 320);
}

// A remote device that no answer lists any more is asked directly at the unknown-station
// polls (start ticks and tick 11) once its unseen counter has reached the poll threshold
// (60 periods), until it vanishes at 120.
TEST(KwelMonitorScanRules, AnUnseenRemoteHomePlugStationIsPolledOnceItsCounterReachesThePollThreshold) {
    const CMACAddress local(0x00, 0x04, 0x87, 0x00, 0x00, 0x01), plain(0x00, 0x04, 0x87, 0x00, 0x00, 0x02);
    struct Case {
        int32_t remotePoll;
        std::vector<int> polls; // period starts; tick 11 comes at 15, 35, 55, 75, 95 and 115
    } cases[] = {{60, {75, 95, 115}}, {74, {75, 95, 115}}, {75, {95, 115}}};
    for (const Case& c : cases) {
        vxtest::CLogCapture log;
        CKwelMonitor::Timings timings(250, 20);
        timings.remotePoll = c.remotePoll;
        MonitorRig rig(CKwelMonitor::eHomePlug10, {kNic1}, timings);
        rig.port.Simulate(kNic1, R"(
adapter hp
  family homeplug
  mac 00:04:87:00:00:01
  local
adapter plain
  family homeplug
  mac 00:04:87:00:00:02
)");
        rig.RunPeriods(1);
        ASSERT_NE(rig.Remote(local, plain), nullptr);
        // The remote leaves the local adapter's network: its counter is 0 at the end of
        // period 1 and p - 1 at period start p.
        rig.port.simulators[kNic1]->Control("adapter plain\nnetwork elsewhere\n");
        std::vector<int> polls;
        while (rig.Remote(local, plain) && rig.periods < 200) {
            rig.TakeSent();
            rig.RunPeriods(1);
            for (const SentFrame& frame : rig.TakeSent())
                if (EtherType(frame.bytes) == 0x887B && frame.bytes[15] == 0x07 &&
                    Destination(frame.bytes) == plain)
                    polls.push_back(rig.periods);
        }
        EXPECT_EQ(rig.periods, 121) << "vanished at counter 120";
        EXPECT_EQ(polls, c.polls) << c.remotePoll;
        EXPECT_TRUE(log.Has("[kwel] ## sending StatReq to remote device: 000487000002\n"));
    }
}

// With mode bit 0x2 every period start is a full scan reset: a station's local mark lasts
// one period, so other stations' answers no longer confirm it, and it vanishes 60
// periods after its own last answer.
TEST(KwelMonitorScanRules, RescanningEachPeriodForgetsTheLocalMarks) {
    MonitorRig rig(CKwelMonitor::eThunder | CKwelMonitor::eRescanEachPeriod);
    rig.Beat();
    BootLoader(rig, Station(1)); // answers once, in period 1
    while (rig.Local(Station(1)) && rig.periods < 100) {
        // Answers in every period, each time with a new version text: a change that is
        // published, confirming every node marked local.
        rig.Deliver(kNic1,
                    MmeFrame(VersionConfirm(kNic1, Station(2), 6, "loader " + std::to_string(rig.periods))));
        rig.RunPeriods(1);
    }
    EXPECT_EQ(rig.periods, 61);
    EXPECT_NE(rig.Local(Station(2)), nullptr);
}

// A network answer replaces the station's peers: a station the previous answer listed and
// this one does not becomes no remote device when it answers the version request later.
TEST(KwelMonitorScanRules, ANetworkAnswerReplacesThePeersOfTheLastOne) {
    for (const bool leaves : {false, true}) {
        MonitorRig rig(CKwelMonitor::eThunder);
        rig.port.Simulate(kNic1, std::string(kLivingRoomThunder) + R"(
adapter kitchen
  family thunder
  mac 00:B0:52:10:00:03
  silent on
)");
        rig.RunPeriods(1); // the living room lists the kitchen, which answers nothing
        ASSERT_NE(rig.Local(Station(1)), nullptr);
        EXPECT_EQ(rig.Remote(Station(1), Station(3)), nullptr);
        if (leaves)
            rig.port.simulators[kNic1]->Control("remove kitchen\n");
        rig.RunPeriods(1); // the next start tick asks the living room again
        rig.Deliver(kNic1, MmeFrame(VersionConfirm(kNic1, Station(3), 3, "INT7400-MAC-5-2-5203")));
        EXPECT_EQ(rig.Remote(Station(1), Station(3)) != nullptr, !leaves) << leaves;
    }
}

// In mode 0x4 the HomePlug 1.0, Turbo and streaming-device answers change the devices at
// once but leave the observer call to the next period start.
TEST(KwelMonitorScanRules, DeferredHomePlugAndStreamingAnswersReachTheObserverAtThePeriodStart) {
    vxtest::CLogCapture log;
    MonitorRig rig(CKwelMonitor::eHomePlug10 | CKwelMonitor::eTurbo | CKwelMonitor::eTarvo |
                   CKwelMonitor::eDeferUpdates);
    rig.port.Simulate(kNic1, std::string(simsample::kFirstGeneration) + R"(
adapter radio
  family tarvo
  mac 00:0E:0D:00:00:01
  ip 192.168.1.40
  stream-file /live.mp3
)");
    // The answers are held back and handed over one at a time.
    std::vector<SentFrame> answers;
    rig.port.drop = [&](const CMACAddress& nic, const Bytes& answer) {
        answers.push_back(SentFrame{nic, answer});
        return true;
    };
    std::vector<int> called; // period starts that called the observer
    while (rig.periods < 4) {
        const bool start = rig.NextBeatStartsPeriod();
        int calls = rig.observer.calls;
        rig.Beat();
        if (start && rig.observer.calls > calls)
            called.push_back(rig.periods);
        EXPECT_LE(rig.observer.calls, calls + 1);
        while (!answers.empty()) {
            const SentFrame answer = answers.front();
            answers.erase(answers.begin());
            calls = rig.observer.calls;
            rig.Deliver(answer.nic, MmeFrame(answer.bytes));
            EXPECT_EQ(rig.observer.calls, calls) << "answer of type " << std::hex << EtherType(answer.bytes);
        }
    }
    for (const char* handled : {"RX Int51 NetStat", "RX Turbo DevDsc L", "RX Turbo DevDsc R",
                                "RX Turbo ChannelCapacitiesTx", "RX Tarvo Hello"})
        EXPECT_TRUE(log.Has(handled)) << handled;
    ASSERT_NE(rig.Local(CMACAddress(0x00, 0x04, 0x87, 0x00, 0x00, 0x01)), nullptr);
    EXPECT_EQ(rig.monitor->GetAudioDevices().size(), 1u);
    // Once at each period start after answers that changed something, and never else.
    EXPECT_EQ(called, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(rig.observer.calls, 3);
}
