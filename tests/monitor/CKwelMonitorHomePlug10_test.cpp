// HomePlug 1.0 and Turbo discovery: the statistics, descriptions and capacities that
// publish first-generation adapters, their rates, and the polls of unidentified stations.
#include "MonitorRig.h"
#include "SimSamples.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace monitortest;
using vxtest::MmeFrame;

namespace {

CMACAddress Old(unsigned char last) {
    return CMACAddress(0x00, 0x04, 0x87, 0x00, 0x00, last);
}
const CMACAddress kLocal = Old(1), kPlain = Old(2), kFast = Old(3), kStranger = Old(4);
const CKwelMonitor::Mode kMode = CKwelMonitor::eHomePlug10 | CKwelMonitor::eTurbo;

MmeFrame HomePlug(const CMACAddress& station, unsigned char type, size_t melen) {
    Bytes f(17 + melen, 0);
    for (int i = 0; i < 6; ++i) {
        f[i] = kNic1[i];
        f[6 + i] = station[i];
    }
    f[12] = 0x88;
    f[13] = 0x7B;
    f[14] = 1; // one entry
    f[15] = type;
    f[16] = static_cast<unsigned char>(melen);
    return MmeFrame(f);
}

MmeFrame StatRsp(const CMACAddress& station) {
    return HomePlug(station, 0x08, 22);
}

struct Record {
    Bytes address; // as in the frame: bit 0 of the first byte marks an invalid tone map
    uint16_t value;
};
Bytes Address(const CMACAddress& mac, bool invalidToneMap = false) {
    Bytes b(6);
    for (int i = 0; i < 6; ++i)
        b[i] = mac[i];
    b[0] |= invalidToneMap ? 1 : 0;
    return b;
}

MmeFrame NetStat(const CMACAddress& station, const std::vector<Record>& records) {
    MmeFrame f = HomePlug(station, 0x1A, 187);
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t b = 0; b < 6; ++b)
            f.Raw()[24 + 12 * i + b] = records[i].address[b];
        f.Set16(24 + 12 * i + 6, records[i].value);
    }
    return f;
}

MmeFrame Turbo(const CMACAddress& station, unsigned char opcode, size_t afterOpcode) {
    return HomePlug(station, 0x02, 4 + afterOpcode)
        .Bytes(17, {0x00, 0x04, 0x87, static_cast<unsigned char>(opcode | 0x80)});
}

MmeFrame Description(const CMACAddress& station, bool remote, const std::string& maker,
                     const std::string& product) {
    MmeFrame f = Turbo(station, 0x10, 6 + maker.size() + 1 + product.size());
    f.Bytes(21, {static_cast<unsigned char>(remote)}).Bytes(26, {static_cast<unsigned char>(maker.size())});
    f.Text(27, maker).Bytes(27 + maker.size(), {static_cast<unsigned char>(product.size())});
    return f.Text(28 + maker.size(), product);
}

MmeFrame Capacities(const CMACAddress& station, const std::vector<std::pair<CMACAddress, uint16_t>>& blocks) {
    MmeFrame f = Turbo(station, 0x18, 8 * blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        f.Put(21 + 8 * i, blocks[i].first)
            .Bytes(27 + 8 * i, {static_cast<unsigned char>(blocks[i].second >> 8),
                                static_cast<unsigned char>(blocks[i].second)});
    return f;
}

// Unicast StatReqs in the frames, by destination.
std::vector<CMACAddress> StatReqs(const std::vector<SentFrame>& frames) {
    std::vector<CMACAddress> to;
    for (const SentFrame& frame : frames)
        if (EtherType(frame.bytes) == 0x887B && frame.bytes[15] == 0x07 &&
            !Destination(frame.bytes).IsBroadcast())
            to.push_back(Destination(frame.bytes));
    return to;
}

} // namespace

TEST(KwelMonitorHomePlug10, AWholeExchangeListsHomePlugTurboAndStreamingDevices) {
    MonitorRig rig(kMode | CKwelMonitor::eTarvo);
    rig.port.Simulate(kNic1, std::string(simsample::kFirstGeneration) + R"(
adapter radio
  family tarvo
  mac 00:0E:0D:00:00:01
  ip 192.168.1.40
  channel 3
  stream-file /live.mp3
)");
    rig.RunPeriods(3);

    ASSERT_EQ(rig.monitor->GetLocalDevices().size(), 1u);
    const CKwelLocalDevice* local = rig.Local(kLocal);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetType(), CKwelDevice::eTypeTurbo);
    EXPECT_EQ(local->GetManufacturingString(), "vorlix Wendrel 85");
    ASSERT_EQ(local->GetRemoteDevices().size(), 2u);
    const CKwelRemoteDevice* plain = rig.Remote(kLocal, kPlain);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetType(), CKwelDevice::eTypeHomePlug10);
    EXPECT_DOUBLE_EQ(plain->GetTxCodedRate(), 10);
    const CKwelRemoteDevice* fast = rig.Remote(kLocal, kFast);
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(fast->GetType(), CKwelDevice::eTypeTurbo);
    EXPECT_EQ(fast->GetManufacturingString(), "vorlix Wendrel 85 Turbo");
    EXPECT_DOUBLE_EQ(fast->GetTxCodedRate(), 100);
    EXPECT_EQ(fast->GetRxCodedRate(), 0) << "only transmit rates are known";

    // The streaming device answered the WhoIsThere that the local adapter's answer allowed.
    ASSERT_EQ(rig.monitor->GetAudioDevices().size(), 1u);
    const CKwelAudioDevice& radio = rig.monitor->GetAudioDevices().front();
    EXPECT_EQ(radio.GetNICAddress(), kNic1);
    EXPECT_EQ(radio.GetChannel(), 3);
    EXPECT_EQ(radio.GetWebUrl(), "http://192.168.1.40/");
    EXPECT_EQ(radio.GetStreamUrl(), "http://192.168.1.40:8080/live.mp3");
}

TEST(KwelMonitorHomePlug10, RatesOfTheStatisticsAndOfTheTurboCapacities) {
    MonitorRig rig(kMode);
    rig.Beat();
    rig.Deliver(kNic1, NetStat(kLocal, {{Address(kPlain), 420}}));
    const CKwelRemoteDevice* plain = rig.Remote(kLocal, kPlain);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetType(), CKwelDevice::eTypeHomePlug10);
    EXPECT_DOUBLE_EQ(plain->GetTxCodedRate(), 10.0);
    EXPECT_NEAR(plain->GetTxRate(), 11.30, 0.01);

    struct Case {
        uint16_t blocks;
        double coded, raw;
    } cases[] = {
        {252, 6.0, 6.0}, {519, 12.357, 14.0}, {336, 8.0, 8.52}, {42, 1.0, 1.0}, {3000, 71.43, 90.82}};
    for (const Case& c : cases) {
        rig.Deliver(kNic1, StatRsp(kPlain));
        rig.Deliver(kNic1, Capacities(kLocal, {{kPlain, c.blocks}}));
        EXPECT_NEAR(plain->GetTxCodedRate(), c.coded, 0.01) << c.blocks;
        EXPECT_NEAR(plain->GetTxRate(), c.raw, 0.01) << c.blocks;
        EXPECT_EQ(plain->GetRxRate(), 0);
    }
}

TEST(KwelMonitorHomePlug10, StationsAreIdentifiedBeforeTheyAreListed) {
    vxtest::CLogCapture log;
    MonitorRig rig(kMode);
    rig.Beat();
    // An invalid tone map and an empty record: no remote, the first is polled later.
    rig.Deliver(
        kNic1, NetStat(kLocal, {{Address(kStranger, true), 420}, {Bytes(6, 0), 420}, {Address(kPlain), 84}}));
    const CKwelLocalDevice* local = rig.Local(kLocal);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetType(), CKwelDevice::eTypeHomePlug10);
    EXPECT_EQ(local->GetRemoteDevices().size(), 1u);
    // A capacity record of a station that never answered stores nothing and marks it too.
    rig.Deliver(kNic1, Capacities(kLocal, {{kFast, 336}}));
    EXPECT_EQ(rig.Remote(kLocal, kFast), nullptr);
    // Capacities reported by a station that is no local device are not taken.
    rig.Deliver(kNic1, StatRsp(kPlain));
    rig.Deliver(kNic1, Capacities(kPlain, {{kLocal, 336}}));
    EXPECT_FALSE(log.Has("[kwel] RX Turbo ChannelCapacitiesTx 000487000002"));
    // The unknown-station poll asks both marked stations (at the start ticks, then tick 11);
    // neither was ever listed, so neither has standing: they go in the order queued.
    rig.TakeSent();
    rig.RunPeriods(1);
    EXPECT_EQ(StatReqs(rig.TakeSent()), (std::vector<CMACAddress>{kFast, kStranger}));

    // A station listed first as type 0 is HomePlug 1.0; a remote description followed by a
    // capacity record makes it Turbo with the description's text.
    EXPECT_EQ(rig.Remote(kLocal, kPlain)->GetType(), CKwelDevice::eTypeHomePlug10);
    rig.Deliver(kNic1, Description(kPlain, true, "vorlix", "Wendrel 85 Turbo"));
    rig.Deliver(kNic1, Capacities(kLocal, {{kPlain, 336}}));
    EXPECT_EQ(rig.Remote(kLocal, kPlain)->GetType(), CKwelDevice::eTypeTurbo);
    EXPECT_EQ(rig.Remote(kLocal, kPlain)->GetManufacturingString(), "vorlix Wendrel 85 Turbo");
    // A remote description of a station nobody lists only marks it Turbo.
    rig.Deliver(kNic1, Description(Old(9), true, "vorlix", "x"));
    EXPECT_EQ(rig.Remote(kLocal, Old(9)), nullptr);
    rig.Deliver(kNic1, NetStat(kLocal, {{Address(kPlain), 84}, {Address(Old(9)), 84}}));
    EXPECT_EQ(rig.Remote(kLocal, Old(9))->GetType(), CKwelDevice::eTypeTurbo);

    // A local description lists a Turbo adapter with its text.
    rig.Deliver(kNic1, Description(Old(7), false, "vorlix", "Wendrel 200"));
    ASSERT_NE(rig.Local(Old(7)), nullptr);
    EXPECT_EQ(rig.Local(Old(7))->GetType(), CKwelDevice::eTypeTurbo);
    EXPECT_EQ(rig.Local(Old(7))->GetManufacturingString(), "vorlix Wendrel 200");

    EXPECT_TRUE(log.Has("[kwel] RX Int51 NetStat 000487000001\n"));
    EXPECT_TRUE(log.Has("[kwel] RX StatRsp 000487000002\n"));
    EXPECT_TRUE(log.Has("[kwel] RX Turbo DevDsc R 000487000002: vorlix Wendrel 85 Turbo\n"));
    EXPECT_TRUE(log.Has("[kwel] RX Turbo DevDsc L 000487000007: vorlix Wendrel 200\n"));
    EXPECT_TRUE(log.Has("[kwel] RX Turbo ChannelCapacitiesTx 000487000001\n"));
    EXPECT_TRUE(log.Has("[kwel] ## sending StatReq to unknown device: 000487000004\n"));
}

// Devices of this path are made straight from answers: a flood of made-up stations keeps
// the tables at their caps per NIC.
TEST(KwelMonitorHomePlug10, DevicesMadeFromAnswersAreCappedPerNic) {
    MonitorRig rig(kMode);
    rig.Beat();
    const size_t cap = rig.monitor->GetLimits().remotes;
    auto made = [](size_t i, unsigned char tag) {
        return CMACAddress(0x02, tag, 0, 0, static_cast<unsigned char>(i >> 8),
                           static_cast<unsigned char>(i));
    };
    for (size_t i = 0; i < cap + 50; ++i)
        rig.Deliver(kNic1, Description(made(i, 0xAA), false, "x", "y"));
    EXPECT_EQ(rig.monitor->GetLocalDevices().size(), rig.monitor->GetLimits().locals);
    // One local device with remotes from ever new statistics.
    rig.Deliver(kNic1, NetStat(made(0, 0xAA), {}));
    for (size_t i = 0; i < cap + 50; i += 15) {
        std::vector<Record> records;
        for (size_t j = i; j < i + 15; ++j)
            records.push_back({Address(made(j, 0xBB)), 42});
        rig.Deliver(kNic1, NetStat(made(0, 0xAA), records));
    }
    EXPECT_EQ(rig.Local(made(0, 0xAA))->GetRemoteDevices().size(), cap);
}
