// Gigle discovery: what the discovery, statistics, info, parameter and network answers
// store and set off, and what is published from them.
#include "MonitorRig.h"
#include "SimSamples.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace monitortest;
using vxtest::MmeFrame;

namespace {

const CMACAddress kDen(0x00, 0x1F, 0x84, 0x00, 0x00, 0x01);
const CMACAddress kHall(0x00, 0x1F, 0x84, 0x00, 0x00, 0x02);
const CMACAddress kCco(0x00, 0x1F, 0x84, 0x00, 0x00, 0x09);

MmeFrame Gigle(uint16_t mmtype, size_t size, const CMACAddress& station, unsigned char id = 1) {
    MmeFrame f(MmeFrame::V1VS, mmtype, size, 0x8912, kNic1, station);
    return f.Bytes(19, {0x00, 0x1F, 0x84}).Bytes(22, {id});
}

MmeFrame Discovery(const CMACAddress& station, unsigned char kind, const std::string& hfid) {
    return Gigle(0xA071, 89, station)
        .Bytes(23, {kind, static_cast<unsigned char>(hfid.size())})
        .Text(25, hfid);
}

MmeFrame Info(const CMACAddress& station, uint32_t firmware, const std::string& boot) {
    MmeFrame f = Gigle(0xA04D, 58 + boot.size(), station);
    return f.Set32(31, firmware)
        .Bytes(47, {1})
        .Bytes(57, {static_cast<unsigned char>(boot.size())})
        .Text(58, boot);
}

struct Link {
    CMACAddress peer;
    uint16_t tx, rx; // raw fields: the rate is in the low 11 bits
};

MmeFrame Statistics(const CMACAddress& station, const std::vector<Link>& links) {
    MmeFrame f = Gigle(0xA02D, 24 + 10 * links.size(), station);
    f.Bytes(23, {static_cast<unsigned char>(links.size())});
    for (size_t i = 0; i < links.size(); ++i)
        f.Put(24 + 10 * i, links[i].peer).Set16(30 + 10 * i, links[i].tx).Set16(32 + 10 * i, links[i].rx);
    return f;
}

MmeFrame NetworkInfo(const CMACAddress& station,
                     const std::vector<std::pair<unsigned char, CMACAddress>>& nets) {
    MmeFrame f = Gigle(0xA029, 24 + 19 * nets.size(), station);
    f.Bytes(23, {static_cast<unsigned char>(nets.size())});
    for (size_t i = 0; i < nets.size(); ++i)
        f.Bytes(24 + 19 * i + 8, {nets[i].first}).Put(24 + 19 * i + 10, nets[i].second);
    return f;
}

MmeFrame Parameter(const CMACAddress& station, unsigned short id, const std::string& value) {
    MmeFrame f = Gigle(0xA05D, 26 + value.size(), station, static_cast<unsigned char>(id));
    return f.Bytes(23, {1}).Set16(24, value.size()).Text(26, value);
}

// The parameter ids asked for, in order.
std::vector<std::pair<CMACAddress, uint64_t>> ParameterReads(const std::vector<SentFrame>& frames) {
    std::vector<std::pair<CMACAddress, uint64_t>> reads;
    for (const SentFrame& frame : frames)
        if (EtherType(frame.bytes) == 0x8912 && MmType(frame.bytes) == 0xA05C) {
            EXPECT_EQ(frame.bytes[22], LE(frame.bytes, 23, 1)) << "message id: the id's low byte";
            reads.emplace_back(Destination(frame.bytes), LE(frame.bytes, 23, 2));
        }
    return reads;
}

} // namespace

TEST(KwelMonitorGigle, AWholeExchangeListsTheStationsWithTheirDetails) {
    MonitorRig rig(CKwelMonitor::eGigle);
    rig.port.Simulate(kNic1, simsample::kGigleDenAndHall);
    rig.RunPeriods(3);

    ASSERT_EQ(rig.monitor->GetLocalDevices().size(), 1u);
    const CKwelLocalDevice* den = rig.Local(kDen);
    ASSERT_NE(den, nullptr);
    EXPECT_EQ(den->GetType(), CKwelDevice::eTypeGigle);
    EXPECT_EQ(den->GetUserDeviceName(), "Den");
    EXPECT_EQ(den->GetVersion(), "3.1.25") << "from the boot message";
    EXPECT_EQ(den->GetManufacturingString(), "vorlix Flux 1200+");
    EXPECT_EQ(den->GetCCoAddress(), kDen);

    const CKwelRemoteDevice* hall = rig.Remote(kDen, kHall);
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->GetType(), CKwelDevice::eTypeGigle);
    EXPECT_EQ(hall->GetUserDeviceName(), "Hall");
    EXPECT_EQ(hall->GetVersion(), "2.4.1");
    EXPECT_EQ(hall->GetManufacturingString(), "vorlix Flux 500+");
    // The local adapter's view: raw rates in the low 11 bits, coded ones 16/21 of them.
    EXPECT_EQ(static_cast<const CKwelDataRates&>(*hall),
              CKwelDataRates(210, 150, 160, 150 * 16.0 / 21, "unknown", "unknown"));
    EXPECT_EQ(hall->GetRemoteRates().at(kDen),
              CKwelDataRates(150, 210, 150 * 16.0 / 21, 160, "unknown", "unknown"));
}

TEST(KwelMonitorGigle, TheBootMessageGivesTheVersionAndTheParameterId) {
    struct Case {
        std::string boot;
        uint32_t firmware;
        std::string version;
        unsigned short id; // of the manufacturer text
    } cases[] = {
        {"\nGGL301 firmware\nVersion 3.1.25 build 7\n", 7, "3.1.25", 34},
        {"GGL201\n", 1234, "1234", 72},
        {"Version 2.4.1 (build 9)", 7, "2.4.1", 72},
        {"Version 10.1", 7, "10.1", 72}, // only the first digit counts
        {"Version 9", 7, "9", 34},
        {"Version x3", 7, "", 72},
        {"", 3000, "3000", 34},
    };
    for (const Case& c : cases) {
        vxtest::CLogCapture log;
        MonitorRig rig(CKwelMonitor::eGigle);
        rig.Beat();
        rig.Deliver(kNic1, Discovery(kDen, 1, "Den"));
        rig.TakeSent();
        rig.Deliver(kNic1, Info(kDen, c.firmware, c.boot));
        EXPECT_EQ(rig.Local(kDen)->GetVersion(), "") << "published with the parameter's answer";
        rig.RunPeriods(1); // the queued request goes out, behind the period's broadcasts
        EXPECT_EQ(ParameterReads(rig.TakeSent()),
                  (std::vector<std::pair<CMACAddress, uint64_t>>{{kDen, c.id}}))
            << c.boot;
        EXPECT_TRUE(log.Has("[kwel] RX Gigle Info 001F84000001: \"" + c.version + "\"\n")) << c.boot;
        EXPECT_TRUE(
            log.Has("[kwel] TX sending Gigle GetParam " + std::to_string(c.id) + " (MftStr) 001F84000001\n"));

        rig.Deliver(kNic1, Parameter(kDen, c.id, "vorlix Flux 1200+"));
        EXPECT_EQ(rig.Local(kDen)->GetVersion(), c.version);
        EXPECT_EQ(rig.Local(kDen)->GetManufacturingString(), "vorlix Flux 1200+");
        // With the manufacturer text fresh, an info answer is published at once.
        rig.Deliver(kNic1, Info(kDen, 5, ""));
        rig.Beat();
        EXPECT_TRUE(ParameterReads(rig.TakeSent()).empty());
        EXPECT_EQ(rig.Local(kDen)->GetVersion(), "5");
    }

    // Rescanning each period never asks for the manufacturer text.
    MonitorRig rescan(CKwelMonitor::eGigle | CKwelMonitor::eRescanEachPeriod);
    rescan.Beat();
    rescan.Deliver(kNic1, Discovery(kDen, 1, "Den"));
    rescan.Deliver(kNic1, Info(kDen, 5, "Version 3.0"));
    rescan.RunPeriods(1);
    EXPECT_TRUE(ParameterReads(rescan.TakeSent()).empty());
    EXPECT_EQ(rescan.Local(kDen)->GetVersion(), "3.0");
}

TEST(KwelMonitorGigle, DiscoveryStatisticsAndNetworkAnswers) {
    vxtest::CLogCapture log;
    MonitorRig rig(CKwelMonitor::eGigle);
    rig.Beat();
    rig.TakeSent();
    rig.Deliver(kNic1, Discovery(kDen, 1, "Den"));
    // Each discovery answer asks its station for the statistics at once.
    auto sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Destination(sent[0].bytes), kDen);
    EXPECT_EQ(MmType(sent[0].bytes), 0xA02C);
    // A remote answer of a station found local in the same scan leaves it local.
    rig.Deliver(kNic1, Discovery(kDen, 2, "Den"));
    rig.Deliver(kNic1, Discovery(kHall, 3, "Hall"));
    rig.Deliver(kNic1, Statistics(kDen, {{kHall, 0xF8D2, 0x0096}}));
    ASSERT_NE(rig.Local(kDen), nullptr);
    EXPECT_EQ(rig.Local(kHall), nullptr);
    const CKwelRemoteDevice* hall = rig.Remote(kDen, kHall);
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->GetTxRate(), 210);
    EXPECT_EQ(hall->GetTxCodedRate(), 160);

    // Only an answer listing exactly one network is taken.
    rig.Deliver(kNic1, NetworkInfo(kDen, {{3, kCco}, {4, kHall}}));
    EXPECT_EQ(rig.Local(kDen)->GetCCoAddress(), CMACAddress::Null());
    rig.Deliver(kNic1, NetworkInfo(kDen, {{3, kCco}}));
    EXPECT_EQ(rig.Local(kDen)->GetCCoAddress(), kCco);

    // A parameter answer of any id is the manufacturer text, cut at its first zero byte.
    rig.Deliver(kNic1, Parameter(kDen, 0x99, std::string("vorlix\0junk", 11)));
    EXPECT_EQ(rig.Local(kDen)->GetManufacturingString(), "vorlix");
    // On a NIC the monitor does not know, nothing is taken.
    MmeFrame elsewhere = Discovery(kCco, 1, "x");
    rig.monitor->GetReceiver().PacketIndication(kNic2, elsewhere.Put(0, kNic2));
    EXPECT_EQ(rig.Local(kCco), nullptr);

    EXPECT_TRUE(log.Has("[kwel] RX Gigle Discovery L 001F84000001: Den\n"));
    EXPECT_TRUE(log.Has("[kwel] RX Gigle Discovery R 001F84000002: Hall\n"));
    EXPECT_TRUE(log.Has("[kwel] TX Gigle NetwStats 001F84000002\n"));
    EXPECT_TRUE(log.Has("[kwel] RX Gigle NetwStats 001F84000001: 1 stations\n"));
    EXPECT_TRUE(log.Has("[kwel] RX Gigle NetwInfo 001F84000001: 2 networks\n"));

    // Device text reaches the log escaped and cut.
    rig.Deliver(kNic1, Parameter(kDen, 34, "\n[kwel] forged" + std::string(500, 'A')));
    EXPECT_TRUE(
        log.Has("[kwel] RX Gigle GetParam 001F84000001: \\n[kwel] forged" + std::string(114, 'A') + "...\n"));
    EXPECT_EQ(rig.Local(kDen)->GetManufacturingString().size(), 514u) << "the value itself is kept whole";
}
