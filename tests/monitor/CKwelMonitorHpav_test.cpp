// HomePlug AV discovery and the detail answers: which requests each answer sets off, what
// each answer stores, and what is published from it.
#include "HpavTestFrames.h"
#include "MonitorRig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace monitortest;
using vxtest::MmeFrame;

namespace {

// The last byte tells the stations apart, and the log writes the address without separators:
// Station(1) appears as 00B052100001 in the log lines checked below.
CMACAddress Station(unsigned char last) {
    return CMACAddress(0x00, 0xB0, 0x52, 0x10, 0x00, last);
}

CMACAddress Mac(const std::string& text) {
    return CMACAddress(text);
}

// Length and offset are separate arguments and are not derived from the data, so a test can build
// an answer that echoes a request without carrying its bytes: length 42 at offset 27 with no data
// makes a bare 36-byte frame.
MmeFrame ReadModule(const CMACAddress& nic, const CMACAddress& station, unsigned char status, unsigned length,
                    unsigned offset, const Bytes& data = {}) {
    MmeFrame f(MmeFrame::VS, 0xA025, 36 + data.size(), 0x88E1, nic, station);
    f.Bytes(20, {status}).Bytes(24, {2}).Set16(26, length).Set32(28, offset);
    for (size_t i = 0; i < data.size(); ++i)
        f.Raw()[36 + i] = data[i];
    return f;
}

// The size field at 31 counts from offset 29 to the end of the frame: 18 bytes of operation
// header, then the data at 47, so 96 data bytes give 114. The answer's length and offset (41 and
// 43) sit four bytes further on than in the request, where the tests read them at 37 and 39.
MmeFrame ModOpRead(const CMACAddress& nic, const CMACAddress& station, unsigned length, unsigned offset,
                   const Bytes& data, unsigned status = 0) {
    MmeFrame f(MmeFrame::VS, 0xA0B1, 47 + data.size(), 0x88E1, nic, station);
    f.Set16(20, status).Bytes(28, {1}).Set16(29, 0).Set16(31, 18 + data.size());
    f.Set16(37, 0x7002).Set16(39, 0).Set16(41, length).Set32(43, offset);
    for (size_t i = 0; i < data.size(); ++i)
        f.Raw()[47 + i] = data[i];
    return f;
}

// The codes as the tests below use them: speed 0, 1, 2 for 10, 100, 1000; duplex 0 half, 1 full;
// link 1 down, 2 up. A status other than 0 marks a failed query.
MmeFrame EthPhy(const CMACAddress& nic, const CMACAddress& station, unsigned char status, unsigned char speed,
                unsigned char duplex, unsigned char link) {
    return MmeFrame(MmeFrame::VS, 0xA06D, 25, 0x88E1, nic, station).Bytes(20, {status, speed, duplex, link});
}

// The frame is 86 bytes long whatever the text, which leaves 64 bytes from offset 22. The length
// byte at 21 says how many of them count.
MmeFrame MftString(const CMACAddress& nic, const CMACAddress& station, const std::string& text) {
    MmeFrame f(MmeFrame::VS, 0xA055, 86, 0x88E1, nic, station);
    return f.Bytes(20, {0, static_cast<unsigned char>(text.size())}).Text(22, text);
}

void Version(MonitorRig& rig, const CMACAddress& station, unsigned char deviceId,
             const std::string& version) {
    rig.Deliver(kNic1, MmeFrame(VersionConfirm(kNic1, station, deviceId, version)));
}

// A published local device (the magic answer) with one published peer.
void LocalWithPeer(MonitorRig& rig, const MmeFrame& networkInfo, const CMACAddress& peer) {
    // The version answer alone does not make this station local. The attributes answer with cookie
    // 0x2002, the value the magic request carries, does. The network information has to come from
    // Station(1) as well, because the peer is looked up under that local device. Callers run a
    // beat first.
    Version(rig, Station(1), 3, "INT7400-MAC-5-2-5203");
    rig.Deliver(kNic1, Attributes(kNic1, Station(1), 0x2002, 0));
    Version(rig, peer, 3, "INT7400-MAC-5-2-5203");
    rig.Deliver(kNic1, networkInfo);
}

// The sent frames as (destination, ethertype, message type) in order.
std::vector<std::tuple<CMACAddress, uint16_t>> Requests(const std::vector<SentFrame>& frames) {
    // Only destination and message type are compared. Tests that care about a cookie, a length or
    // an offset read those bytes from the sent frame themselves.
    std::vector<std::tuple<CMACAddress, uint16_t>> requests;
    for (const SentFrame& frame : frames)
        requests.emplace_back(Destination(frame.bytes), MmType(frame.bytes));
    return requests;
}

// Sixteen printable bytes, so a leaked key would show up in the log either as text or as hex
// digits; the parameter block test searches for both.
const Bytes kNmk = {'N', 'E', 'T', 'W', 'O', 'R', 'K', '-', 'K', 'E', 'Y', '-', 'B', 'Y', 'T', 'E'};

// Parameter-block bytes 6 to 243 with the identity fields and a network key between them.
Bytes PibUserData(uint16_t revision, const std::string& mft, const std::string& user,
                  const std::string& network) {
    // Index 0 stands for block byte 6, so each block offset is reduced by 6: the manufacturer text
    // at 36 starts at index 30. The 238 bytes end at block byte 243.
    Bytes data(238, 0);
    // Nothing checks the length here. Each text has 64 bytes: 36 to 99, 116 to 179 and 180 to 243.
    // A longer manufacturer text would run into the key, and a longer network name past the end of
    // the vector.
    auto put = [&](size_t pibOffset, const std::string& text) {
        std::copy(text.begin(), text.end(), &data[pibOffset - 6]);
    };
    // Low byte first: revision 0x0102 is stored as 02 01.
    data[0] = static_cast<unsigned char>(revision);
    data[1] = static_cast<unsigned char>(revision >> 8);
    put(36, mft);
    std::copy(kNmk.begin(), kNmk.end(), &data[100 - 6]);
    put(116, user);
    put(180, network);
    return data;
}

// The lines before the first "adapter" extend the adapter that the shared sample ends with, so the
// living room gets the network name, the revision and the link to 00:B0:52:10:00:03. Text put in
// front of them would attach them to another adapter. In the station line, 300 is the transmit
// rate, 280 the receive rate and 0x21 the two coupling paths.
const std::string kHomeNetwork = std::string(kLivingRoomThunder) + R"(
  network-name Home network
  revision 7
  station 00:B0:52:10:00:03 300 280 0x21
  ethernet up 100 half
  bridged 00:11:22:33:44:01
adapter kitchen
  family panther
  mac 00:B0:52:10:00:03
  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS
  device-id 32
  mft-hfid vorlix Flux 1200
  user-name Kitchen
  serial SN-4711
  security-level 1
  ethernet down 100 full
  ethernet2 up 1000 full
  bridged 00:11:22:33:44:55
  bridged 00:11:22:33:44:66
adapter garage
  family thunder
  mac 00:B0:52:10:00:04
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
  user-name Garage
)";

} // namespace

TEST(KwelMonitorHpav, AWholeExchangePublishesEveryDetail) {
    MonitorRig rig(0x540);
    rig.port.Simulate(kNic1, kHomeNetwork);
    // One period is not enough for every detail: the follow-up requests leave on a later tick than
    // the version broadcast, and the kitchen's serial number is the last of three reads that each
    // wait for the answer before.
    rig.RunPeriods(3);

    const CKwelLocalDevice* living = rig.Local(Station(1));
    ASSERT_NE(living, nullptr);
    EXPECT_EQ(rig.monitor->GetLocalDevices().size(), 1u);
    EXPECT_EQ(living->GetType(), CKwelDevice::eTypeThunder);
    EXPECT_EQ(living->GetNICAddress(), kNic1);
    EXPECT_EQ(living->GetVersion(), "INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B");
    EXPECT_EQ(living->GetManufacturingString(), "vorlix Flux 200 AV");
    EXPECT_EQ(living->GetUserDeviceName(), "Living room");
    EXPECT_EQ(living->GetUserNetworkName(), "Home network");
    EXPECT_EQ(living->GetRevision(), 7);
    EXPECT_EQ(living->GetEthernetState(),
              CKwelDevice::EthState(CKwelDevice::EthState::eLinkUp, CKwelDevice::EthState::eSpeed100,
                                    CKwelDevice::EthState::eDuplexHalf));
    EXPECT_EQ(living->GetBridgedAddresses(), CKwelMonitor::MACSet{Mac("00:11:22:33:44:01")});
    EXPECT_EQ(living->GetCCoAddress(), Station(1));

    ASSERT_EQ(living->GetRemoteDevices().size(), 2u);
    const CKwelRemoteDevice& kitchen = living->GetRemoteDevices().front();
    EXPECT_EQ(kitchen.GetAddress(), Station(3));
    EXPECT_EQ(kitchen.GetType(), CKwelDevice::eTypePanther);
    EXPECT_EQ(kitchen.GetVersion(), "MAC-QCA7500-2.10.0.0032-00-20190101-CS");
    EXPECT_EQ(kitchen.GetManufacturingString(), "vorlix Flux 1200");
    EXPECT_EQ(kitchen.GetUserDeviceName(), "Kitchen");
    EXPECT_EQ(kitchen.GetSerialNumber(), "SN-4711");
    EXPECT_EQ(kitchen.GetSecurityLevel(), 1);
    EXPECT_EQ(kitchen.GetEthernetState(), // the first port is down: the second one counts
              CKwelDevice::EthState(CKwelDevice::EthState::eLinkUp, CKwelDevice::EthState::eSpeed1000,
                                    CKwelDevice::EthState::eDuplexFull));
    EXPECT_EQ(kitchen.GetBridgedAddresses(),
              (CKwelMonitor::MACSet{Mac("00:11:22:33:44:55"), Mac("00:11:22:33:44:66")}));
    // The local adapter's view of the link: 300 does not fit the version-0 layout, so the
    // monitor asked again for version 1, which also carries the coupling paths (0x21).
    EXPECT_EQ(static_cast<const CKwelDataRates&>(kitchen),
              CKwelDataRates(300 * 21.0 / 16, 280 * 21.0 / 16, 300, 280, "MIMO", "Alternate"));
    // The remote's own view of the same link.
    EXPECT_EQ(kitchen.GetRemoteRates().at(Station(1)),
              CKwelDataRates(280 * 21.0 / 16, 300 * 21.0 / 16, 280, 300, "Alternate", "MIMO"));
    EXPECT_EQ(living->GetRemoteDevices().back().GetUserDeviceName(), "Garage");
}

TEST(KwelMonitorHpav, VersionAnswersSetOffOneMagicRequestPerBroadcastAndOneNetworkInfoPerScan) {
    struct Case {
        unsigned char deviceId;
        std::string version;
        uint16_t magic;       // 0: none
        uint16_t networkInfo; // 0: none; the V1 request carries message version 1
        // Message version expected at byte 14 of the network information request: device ids 4 and
        // 32 are asked with version 1, ids 1 and 3 with version 0.
        bool v1;
    } cases[] = {
        {1, "INT6000-MAC-1-2-3", 0xA024, 0xA038, false}, {1, "INT6000-MAC-4-1-4102", 0xA068, 0xA038, false},
        {3, "INT7400-MAC-5-2", 0xA068, 0xA038, false},   {4, "INT7400-MAC-5-2", 0xA068, 0xA038, true},
        {32, "MAC-QCA7420-1.1", 0xA068, 0xA038, true},   {6, "BootLoader", 0, 0, false},
        {1, "INT6000_SoftLoader", 0, 0, false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh monitor, since what was already asked in this scan is remembered
        // and would suppress the requests of the next case.
        MonitorRig rig(CKwelMonitor::eThunder);
        rig.Beat();
        rig.TakeSent();
        Version(rig, Station(1), c.deviceId, c.version);
        Version(rig, Station(2), c.deviceId, c.version);
        // Three answers must lead to three frames, not six: one magic request for the whole
        // broadcast and one network information request for each of the two stations. This repeat
        // adds none.
        Version(rig, Station(1), c.deviceId, c.version); // again in the same scan
        const auto sent = rig.TakeSent();
        // A boot loader or soft loader is not asked for anything at this point; its version answer
        // alone lists it as a local device.
        if (!c.magic) {
            EXPECT_TRUE(sent.empty()) << c.version;
            ASSERT_NE(rig.Local(Station(1)), nullptr);
            EXPECT_EQ(rig.Local(Station(1))->GetVersion(), c.version);
            continue;
        }
        ASSERT_EQ(sent.size(), 3u) << c.version;
        EXPECT_EQ(Destination(sent[0].bytes), kLocalManagement);
        EXPECT_EQ(MmType(sent[0].bytes), c.magic);
        // The older firmware is recognised by a module read instead of a cookie: module 2, 42
        // bytes from offset 27. An answer with the same length and offset is what marks the
        // station as local.
        if (c.magic == 0xA024)
            EXPECT_EQ(
                std::make_tuple(LE(sent[0].bytes, 20, 1), LE(sent[0].bytes, 22, 2), LE(sent[0].bytes, 24, 4)),
                std::make_tuple(2u, 42u, 27u));
        else
            EXPECT_EQ(LE(sent[0].bytes, 20, 4), 0x2002u);
        // The frame index doubles as the station number, because the requests leave in the order
        // the answers came in: frame 1 goes to Station(1), frame 2 to Station(2).
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(Destination(sent[i].bytes), Station(static_cast<unsigned char>(i)));
            EXPECT_EQ(MmType(sent[i].bytes), c.networkInfo);
            EXPECT_EQ(sent[i].bytes[14], c.v1 ? 1 : 0) << c.version;
        }
        // The next broadcast step allows one more magic request, the scan reset one more
        // network information request per station.
        rig.RunPeriods(1);
        rig.TakeSent();
        Version(rig, Station(1), c.deviceId, c.version);
        EXPECT_EQ(rig.TakeSent().size(), 2u) << c.version;
    }

    // With an own MAC the magic request goes there.
    MonitorRig own(CKwelMonitor::eThunder, {kNic1}, CKwelMonitor::Timings(250, 20), Station(9));
    own.Beat();
    own.TakeSent();
    Version(own, Station(1), 3, "INT7400-MAC-5-2");
    EXPECT_EQ(Destination(own.TakeSent().at(0).bytes), Station(9));
}

TEST(KwelMonitorHpav, FollowUpPlansDependOnFamilySecurityLevelAndMode) {
    const CMACAddress thunder = Station(1), panther = Station(2), secured = Station(3);
    for (CKwelMonitor::Mode mode : {0x40u, 0x42u}) {
        MonitorRig rig(mode);
        rig.Beat();
        // Boot loader versions set off neither a magic nor a network information request, so the
        // frames taken after the next tick are the broadcast and the follow-up plans alone.
        Version(rig, thunder, 1, "BootLoader");
        Version(rig, panther, 6, "BootLoader");
        Version(rig, secured, 1, "BootLoader");
        // Cookie 0 reports a security level without being the magic answer. With level 3 known,
        // the plan leaves out the 0xA068 request and asks for the manufacturing string (0xA054) in
        // place of the parameter block.
        rig.Deliver(kNic1, Attributes(kNic1, secured, 0, 3));
        Version(rig, kLocalManagement, 1, "BootLoader"); // never asked anything
        rig.TakeSent();
        rig.RunPeriods(1); // the second start tick
        auto sent = rig.TakeSent();
        sent.erase(sent.begin()); // the broadcast
        // When each period rescans, no follow-up plan is sent at all.
        if (mode & CKwelMonitor::eRescanEachPeriod) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        const std::vector<std::tuple<CMACAddress, uint16_t>> expected = {
            {thunder, 0xA024}, {thunder, 0xA06C}, {thunder, 0xA068}, {thunder, 0x6020},
            {panther, 0xA0B0}, {panther, 0xA06C}, {panther, 0xA068}, {panther, 0x6020},
            {secured, 0xA054}, {secured, 0xA06C}, {secured, 0x6020}};
        // An assertion, since the checks below index into the list: the Thunder plan fills frames
        // 0 to 3, so frame 4 is the first one for the Panther station.
        ASSERT_EQ(Requests(sent), expected);
        // Module 2, 238 bytes from offset 6, which is exactly the range that PibUserData builds.
        EXPECT_EQ(
            std::make_tuple(LE(sent[0].bytes, 20, 1), LE(sent[0].bytes, 22, 2), LE(sent[0].bytes, 24, 4)),
            std::make_tuple(2u, 238u, 6u));
        // Panther: the NVM header of module 0x7002 from memory.
        EXPECT_EQ(std::make_tuple(LE(sent[4].bytes, 25, 2), LE(sent[4].bytes, 33, 2),
                                  LE(sent[4].bytes, 37, 2), LE(sent[4].bytes, 39, 4)),
                  std::make_tuple(0u, 0x7002u, 96u, 0u));
        EXPECT_EQ(LE(sent[1].bytes, 20, 1), 0u);
        // The cookie separates this query for the security level from the magic request, which
        // carries 0x2002.
        EXPECT_EQ(LE(sent[2].bytes, 20, 4), 0u) << "cookie 0";
    }
}

// A standing clock that moves a millisecond at every read, so that each request is queued at
// another standing: each station's requests still leave in the order of its plan, a remote's
// too, and the station listed first, of greater standing, is asked first whatever its address.
TEST(KwelMonitorHpav, FollowUpsLeaveInPlanOrderPerStationAndByStandingBetweenStations) {
    // The clock's lambda holds a reference to this counter, so it is declared before the ranks and
    // the rig and outlives both.
    uint64_t reads = 0;
    auto ranks = std::make_shared<CStationRanks>(
        CKwelMonitor::Limits().Ranks(), std::make_shared<util::CStandingClock>([&reads] { return ++reads; }));
    MonitorRig rig(CKwelMonitor::eThunder, {kNic1}, CKwelMonitor::Timings(250, 20), CMACAddress::Null(),
                   CKwelMonitor::Limits(), ranks);
    // The station listed first has the higher address on purpose of the check: sorting by address
    // would put Station(1) in front, sorting by standing puts Station(2) there.
    const CMACAddress first = Station(2), local = Station(1), remote = Station(3);
    rig.Beat();
    Version(rig, first, 3, "INT7400-MAC-5-2-5203");
    rig.Deliver(kNic1, Attributes(kNic1, first, 0x2002, 0));
    rig.RunPeriods(1);
    LocalWithPeer(rig, NetworkInfo(kNic1, local, {{remote, 100, 90, 0}}), remote);
    ASSERT_NE(rig.Local(first), nullptr);
    ASSERT_NE(rig.Remote(local, remote), nullptr);
    rig.TakeSent();
    rig.RunPeriods(1); // the third start tick: every plan, the local at the lower address first
    // Broadcasts are filtered out and the order of the rest is kept, because the order is what the
    // test compares.
    std::vector<std::tuple<CMACAddress, uint16_t>> asked;
    for (const auto& request : Requests(rig.TakeSent()))
        if (!std::get<0>(request).IsMulticast())
            asked.push_back(request);
    // The locals' security level came with the answer that made them local.
    const std::vector<std::tuple<CMACAddress, uint16_t>> expected = {
        {first, 0xA024}, {first, 0xA06C},  {first, 0x6020},  {local, 0xA024},  {local, 0xA06C},
        {local, 0x6020}, {remote, 0xA024}, {remote, 0xA06C}, {remote, 0xA068}, {remote, 0x6020}};
    EXPECT_EQ(asked, expected);
}

TEST(KwelMonitorHpav, NetworkInformationGivesRatesPathsAndPeers) {
    const CMACAddress peer = Station(3);
    // Raw rates are the coded ones times 21/16: 160 gives 210 and 150 gives 196.875. The version-0
    // layout carries no paths, so both stay "unknown"; in 0x3F both nibbles are above 2 and give
    // the same.
    struct Case {
        MmeFrame info;
        CKwelDataRates rates;
    } cases[] = {
        {NetworkInfo(kNic1, Station(1), {{peer, 160, 150, 0}}),
         CKwelDataRates(210, 150 * 21.0 / 16, 160, 150, "unknown", "unknown")},
        // The high nibble is the transmit path: 0 "Primary", 1 "Alternate", 2 "MIMO".
        {NetworkInfoV1(kNic1, Station(1), {{peer, 1000, 160, 0x21}}),
         CKwelDataRates(1000 * 21.0 / 16, 210, 1000, 160, "MIMO", "Alternate")},
        {NetworkInfoV1(kNic1, Station(1), {{peer, 1000, 160, 0x10}}),
         CKwelDataRates(1000 * 21.0 / 16, 210, 1000, 160, "Alternate", "Primary")},
        {NetworkInfoV1(kNic1, Station(1), {{peer, 1, 2, 0x3F}}),
         CKwelDataRates(21.0 / 16, 42.0 / 16, 1, 2, "unknown", "unknown")},
    };
    for (const Case& c : cases) {
        MonitorRig rig(CKwelMonitor::eThunder);
        rig.Beat();
        LocalWithPeer(rig, c.info, peer);
        const CKwelRemoteDevice* remote = rig.Remote(Station(1), peer);
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(static_cast<const CKwelDataRates&>(*remote), c.rates);
        EXPECT_EQ(rig.Local(Station(1))->GetCCoAddress(), Station(1));
    }

    // A capped 8-bit rate: nothing is stored, the station is asked for the V1 layout.
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.Beat();
    rig.TakeSent();
    // 255 is the largest value an 8-bit rate field can hold, so the true rate may be higher. The
    // whole answer is dropped, including the valid 100 in the other direction, and the peer stays
    // unlisted until the version-1 answer comes.
    LocalWithPeer(rig, NetworkInfo(kNic1, Station(1), {{peer, 255, 100, 0}}), peer);
    EXPECT_EQ(rig.Remote(Station(1), peer), nullptr);
    const auto sent = rig.TakeSent();
    // The version answers have queued requests of their own before this, so only the last frame is
    // the one that the capped answer set off.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Destination(sent.back().bytes), Station(1));
    EXPECT_EQ(MmType(sent.back().bytes), 0xA038);
    EXPECT_EQ(sent.back().bytes[14], 1);

    // A listed station that never answered the version broadcast is no remote device.
    MonitorRig silent(CKwelMonitor::eThunder);
    silent.Beat();
    Version(silent, Station(1), 3, "INT7400-MAC-5-2-5203");
    silent.Deliver(kNic1, Attributes(kNic1, Station(1), 0x2002, 0));
    silent.Deliver(kNic1, NetworkInfo(kNic1, Station(1), {{peer, 10, 10, 0}}));
    EXPECT_TRUE(silent.Local(Station(1))->GetRemoteDevices().empty());
    // No second network information answer is delivered: the monitor has kept the earlier listing,
    // and the peer's version answer is enough to publish it.
    Version(silent, peer, 3, "INT7400-MAC-5-2-5203");
    EXPECT_NE(silent.Remote(Station(1), peer), nullptr);
}

TEST(KwelMonitorHpav, ThunderIdentityComesFromTheParameterBlockWithoutItsKey) {
    vxtest::CLogCapture log;
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.Beat();
    // The magic read answers even with a failed status: the station is local and Thunder.
    Version(rig, Station(1), 6, "BootLoader");
    // Device id 6 gets the Panther plan in the test above, yet answering this module read makes
    // the station Thunder. Length 42 and offset 27 identify the answer; its status and missing
    // data do not matter.
    rig.Deliver(kNic1, ReadModule(kNic1, Station(1), 0x10, 42, 27));
    ASSERT_NE(rig.Local(Station(1)), nullptr);
    EXPECT_EQ(rig.Local(Station(1))->GetType(), CKwelDevice::eTypeThunder);

    const Bytes data = PibUserData(0x0102, "vorlix Flux\x01", "Living room", "Home");
    rig.Deliver(kNic1, ReadModule(kNic1, Station(1), 1, 238, 6, data)); // failed: ignored
    rig.Deliver(kNic1, ReadModule(kNic1, Station(1), 0, 238, 8, data)); // not the request: ignored
    EXPECT_EQ(rig.Local(Station(1))->GetUserDeviceName(), "");
    rig.Deliver(kNic1, ReadModule(kNic1, Station(1), 0, 238, 6, data));
    const CKwelLocalDevice& device = *rig.Local(Station(1));
    EXPECT_EQ(device.GetRevision(), 0x0102);
    // The device keeps the control byte as it came; only the log line shows it escaped.
    EXPECT_EQ(device.GetManufacturingString(), "vorlix Flux\x01");
    EXPECT_EQ(device.GetUserDeviceName(), "Living room");
    EXPECT_EQ(device.GetUserNetworkName(), "Home");
    const std::string text = log.Text();
    EXPECT_NE(text.find("[kwel] RX Thunder ReadModData(PibUserData) 00B052100001: vorlix Flux\\x01\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("NETWORK-KEY"), std::string::npos);
    // The hex digits of "NETWORK", the first seven key bytes, in case the block is dumped rather
    // than printed.
    EXPECT_EQ(text.find("4E4554574F524B"), std::string::npos);
}

TEST(KwelMonitorHpav, PantherIdentityIsReadInThreeStages) {
    for (const std::string version : {"MAC-QCA7500-2.10.0.0032", "MAC-QCA7420-1.1.0.727"}) {
        MonitorRig rig(CKwelMonitor::eThunder);
        rig.Beat();
        Version(rig, Station(2), 32, version);
        rig.Deliver(kNic1, Attributes(kNic1, Station(2), 0x2002, 0));
        rig.TakeSent();
        Bytes header(96, 0);
        // Bytes 28 to 31 hold the offset of the next header, low byte first, so 00 10 reads as
        // 0x1000. Adding the 96 bytes of that header gives the block at 0x1060, and the user data
        // starts 6 bytes into it, at 0x1066.
        header[28] = 0x00;
        header[29] = 0x10; // the next header at 0x1000: the block at 0x1060
        rig.Deliver(kNic1, ModOpRead(kNic1, Station(2), 96, 0, header));
        auto sent = rig.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::make_tuple(LE(sent[0].bytes, 37, 2), LE(sent[0].bytes, 39, 4)),
                  std::make_tuple(238u, 0x1066u));

        const Bytes data = PibUserData(3, "vorlix", "Office", "Home");
        // Neither answer may store a name or start the third stage: one reports status 1, the
        // other starts one byte away from the offset that was asked for.
        rig.Deliver(kNic1, ModOpRead(kNic1, Station(2), 238, 0x1066, data, 1)); // failed
        rig.Deliver(kNic1, ModOpRead(kNic1, Station(2), 238, 0x1067, data));    // elsewhere
        EXPECT_TRUE(rig.TakeSent().empty());
        rig.Deliver(kNic1, ModOpRead(kNic1, Station(2), 238, 0x1066, data));
        EXPECT_EQ(rig.Local(Station(2))->GetUserDeviceName(), "Office");
        sent = rig.TakeSent();
        // Only the QCA75 versions go on to the third stage, 64 bytes at 0x1060 + 19394 = 23586.
        // For the others the identity is complete here.
        if (version.compare(0, 9, "MAC-QCA75") != 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::make_tuple(LE(sent[0].bytes, 37, 2), LE(sent[0].bytes, 39, 4)),
                  std::make_tuple(64u, 0x1060u + 19394u));
        // The text ends at the first zero byte, so the "x" behind it must not appear in the serial
        // number. The padding brings the data to the 64 bytes that were requested.
        Bytes serial = {'S', 'N', '1', 0, 'x'};
        serial.resize(64, 0);
        rig.Deliver(kNic1, ModOpRead(kNic1, Station(2), 64, 0x1060 + 19394, serial));
        EXPECT_EQ(rig.Local(Station(2))->GetSerialNumber(), "SN1");

        // A scan reset forgets where the block is: late answers are ignored.
        rig.RunPeriods(1);
        rig.Deliver(kNic1, ModOpRead(kNic1, Station(2), 238, 0x1066, PibUserData(3, "x", "Late", "y")));
        EXPECT_EQ(rig.Local(Station(2))->GetUserDeviceName(), "Office");
    }

    // A header that points past the 32-bit offsets (the chain's end marker) locates nothing.
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.Beat();
    Version(rig, Station(2), 32, "MAC-QCA7500-2.10");
    rig.TakeSent();
    Bytes end(96, 0);
    // 0xFFFFFFFF plus the 96-byte header does not fit in 32 bits. A sum cut to 32 bits would wrap
    // round to 0x5F and start a read at a meaningless place.
    std::fill(end.begin() + 28, end.begin() + 32, 0xFF);
    rig.Deliver(kNic1, ModOpRead(kNic1, Station(2), 96, 0, end));
    EXPECT_TRUE(rig.TakeSent().empty());
}

TEST(KwelMonitorHpav, EthernetStateOfThunderAndOfBothPantherPorts) {
    using S = CKwelDevice::EthState;
    struct Step {
        unsigned char status, speed, duplex, link;
    };
    // Unknown speed and duplex codes (7 and 5) still give a link that is up, without speed or
    // duplex. Only a Panther station whose first port is down is asked again, and if that second
    // answer fails or reports down, the state is down.
    struct Case {
        unsigned char deviceId; // 3 Thunder, 7 Panther
        std::vector<Step> answers;
        bool secondQuery;
        S state;
    } cases[] = {
        {3, {{0, 1, 1, 1}}, false, S(S::eLinkDown)},
        {3, {{0, 2, 1, 2}}, false, S(S::eLinkUp, S::eSpeed1000, S::eDuplexFull)},
        {3, {{0, 7, 5, 2}}, false, S(S::eLinkUp)},
        {7, {{0, 0, 0, 2}}, false, S(S::eLinkUp, S::eSpeed10, S::eDuplexHalf)},
        {7, {{0, 0, 0, 1}, {0, 1, 1, 2}}, true, S(S::eLinkUp, S::eSpeed100, S::eDuplexFull)},
        {7, {{0, 0, 0, 1}, {1, 1, 1, 2}}, true, S(S::eLinkDown)},
        {7, {{0, 0, 0, 1}, {0, 0, 0, 1}}, true, S(S::eLinkDown)},
    };
    for (const Case& c : cases) {
        MonitorRig rig(CKwelMonitor::eThunder);
        rig.Beat();
        Version(rig, Station(1), c.deviceId, "x");
        rig.Deliver(kNic1, Attributes(kNic1, Station(1), 0x2002, 0));
        rig.Deliver(kNic1, EthPhy(kNic1, Station(1), 1, 2, 1, 2)); // failed: nothing stored
        rig.RunPeriods(1);                                         // the follow-up plan sends the first query
        // This drops the plan's own first query, so that a 0xA06C request found below can only be
        // the one for the second port.
        rig.TakeSent();
        // The answers of both ports are built alike and carry no port number here; the second step
        // counts for the second port because it follows the query with 0x10.
        for (const Step& s : c.answers)
            rig.Deliver(kNic1, EthPhy(kNic1, Station(1), s.status, s.speed, s.duplex, s.link));
        const auto second = MonitorRig::Only(rig.TakeSent(), 0xA06C);
        ASSERT_EQ(second.size(), c.secondQuery ? 1u : 0u) << int(c.deviceId);
        if (c.secondQuery) {
            EXPECT_EQ(second[0].bytes[20], 0x10);
        }
        EXPECT_EQ(rig.Local(Station(1))->GetEthernetState(), c.state)
            << int(c.deviceId) << " " << c.answers.size();
    }
}

TEST(KwelMonitorHpav, HighSecurityLevelTakesTheManufacturingStringForTheIdentity) {
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.Beat();
    Version(rig, Station(1), 3, "INT7400-MAC-5-2");
    // One answer does two things: the cookie makes the station local, and level 3 makes the
    // manufacturing string stand in for the names and revision that the parameter block would
    // give.
    rig.Deliver(kNic1, Attributes(kNic1, Station(1), 0x2002, 3));
    rig.Deliver(kNic1, MftString(kNic1, Station(1), "vorlix Flux 500 [MT 1234]"));
    // An empty list is an answer too: the bridged set counts as known and is not asked for again.
    rig.Deliver(kNic1, Bridging(kNic1, Station(1), {}));
    rig.Deliver(kNic1, EthPhy(kNic1, Station(1), 0, 1, 1, 2));
    const CKwelLocalDevice& device = *rig.Local(Station(1));
    EXPECT_EQ(device.GetManufacturingString(), "vorlix Flux 500 [MT 1234]");
    EXPECT_EQ(device.GetSecurityLevel(), 3);
    EXPECT_TRUE(device.GetBridgedAddresses().empty());
    // Names, revision, bridged set, PHY state and level all count as known: nothing to ask.
    rig.TakeSent();
    rig.RunPeriods(1);
    EXPECT_EQ(Requests(rig.TakeSent()),
              (std::vector<std::tuple<CMACAddress, uint16_t>>{{CMACAddress::Broadcast(), 0xA000}}));
}

TEST(KwelMonitorHpav, DeviceTextReachesTheLogEscaped) {
    vxtest::CLogCapture log;
    MonitorRig rig(CKwelMonitor::eThunder);
    rig.Beat();
    // If the line break went out raw, the rest of the version would look like a log line of the
    // monitor's own. The "%s" must come out unchanged, which shows that device text is not used as
    // a format string.
    Version(rig, Station(1), 3, "INT7400\n[kwel] forged line %s");
    EXPECT_TRUE(log.Has("[kwel] RX Thunder GetVersion 00B052100001: INT7400\\n[kwel] forged line %s\n"));
}
