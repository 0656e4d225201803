/*
 * Pins down the messages for network information, link statistics, keys, loopback, device texts,
 * attributes and Ethernet settings. Requests are compared with expected sizes and offsets, while
 * confirms are laid out by hand, tried at and below their shortest allowed size and read through
 * the getters. Network information comes in two header versions with different record layouts, and
 * both end up in the same StationInfo type. Counts and lengths found inside a frame are treated as
 * claims that the available room may limit.
 */
#include "MmeTestFrames.h"
#include "mme/ThunderNetworkMessages.h"

#include <gtest/gtest.h>
#include <limits>

using namespace HomePlugAvMMEs;
using ThunderNetworkInfoCommon::StationInfo;
using vxtest::LE;
using vxtest::MmeFrame;

TEST(ThunderNetworkMessages, FixedSizeConfirmsNeedTheirMinimumLength) {
    // A minimum is the smallest size at which the confirm may be read with its counts at zero.
    // Network information ends with the station count at 38, hence 39, and link statistics needs
    // 24 + 5 * 8 = 64 for the transmit counters.
    struct Case {
        const char* name;
        uint16_t mmtype;
        size_t minimum;
        bool (*isValid)(const IPacket&);
    } cases[] = {
        {"FrameLoopback", 0xA049, 24, ThunderFrameLoopback::CConfirm::IsValid},
        {"SetKey", 0xA051, 21, ThunderSetKey::CConfirm::IsValid},
        {"GetManufacturingString", 0xA055, 22, ThunderGetManufacturingString::CConfirm::IsValid},
        {"GetDeviceAttributes", 0xA069, 29, ThunderGetDeviceAttributes::CConfirm::IsValid},
        {"EthernetPhySettings", 0xA06D, 25, ThunderEthernetPhySettings::CConfirm::IsValid},
        {"NetworkInfo", 0xA039, 39, ThunderNetworkInfo::CConfirm::IsValid},
        {"LinkStatistics(tx)", 0xA031, 64, ThunderLinkStatistics::CConfirm::IsValid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MmeFrame frame(MmeFrame::VS, c.mmtype, c.minimum);
        EXPECT_TRUE(c.isValid(frame));
        EXPECT_FALSE(c.isValid(frame.Shorter()));
        // Byte 17 opens the vendor identifier of a version-0 frame, so a wrong value there must
        // fail although size and message type are right.
        EXPECT_FALSE(c.isValid(MmeFrame(frame).Bytes(17, {0x01})));
    }
    // In version 1 the station records begin at 60, so a confirm without stations is complete at
    // 60 bytes and not at 59.
    EXPECT_TRUE(ThunderNetworkInfoV1::CConfirm::IsValid(MmeFrame(MmeFrame::V1VS, 0xA039, 60)));
    EXPECT_FALSE(ThunderNetworkInfoV1::CConfirm::IsValid(MmeFrame(MmeFrame::V1VS, 0xA039, 59)));
}

TEST(ThunderNetworkMessages, RequestLayouts) {
    ThunderNetworkInfo::CRequest info(vxtest::kDevice, vxtest::kHost);
    EXPECT_EQ(info.Size(), 20u);
    EXPECT_EQ(LE(info, 15, 2), 0xA038u);
    // Version 1 inserts two fragmentation bytes at 17 and 18, which moves the vendor identifier 00
    // B0 52 to 19.
    ThunderNetworkInfoV1::CRequest infoV1(vxtest::kDevice, vxtest::kHost);
    ASSERT_EQ(infoV1.Size(), 26u);
    EXPECT_EQ(infoV1.Data()[14], 1);
    EXPECT_EQ(LE(infoV1, 15, 2), 0xA038u);
    EXPECT_EQ(infoV1.Data()[19], 0x00);
    EXPECT_EQ(infoV1.Data()[20], 0xB0);
    EXPECT_EQ(infoV1.Data()[21], 0x52);

    const CMACAddress peer(0x00, 0xB0, 0x52, 9, 8, 7);
    // The address follows three one-byte fields and starts at 23, so the size is 23 + 6 = 29.
    // Different numbers in neighbouring fields make a swapped pair visible.
    ThunderLinkStatistics::CRequest stats(vxtest::kDevice, vxtest::kHost, 0, 2, 3, peer);
    ASSERT_EQ(stats.Size(), 29u);
    EXPECT_EQ(LE(stats, 15, 2), 0xA030u);
    EXPECT_EQ(stats.Data()[20], 0);
    EXPECT_EQ(stats.Data()[21], 2);
    EXPECT_EQ(stats.Data()[22], 3);
    EXPECT_EQ(CMACAddress(stats.Data() + 23), peer);

    ThunderGetManufacturingString::CRequest mfg(vxtest::kDevice, vxtest::kHost);
    EXPECT_EQ(mfg.Size(), 20u);
    EXPECT_EQ(LE(mfg, 15, 2), 0xA054u);

    ThunderGetDeviceAttributes::CRequest attributes(vxtest::kDevice, vxtest::kHost, 0x2002, 0);
    ASSERT_EQ(attributes.Size(), 25u);
    EXPECT_EQ(LE(attributes, 15, 2), 0xA068u);
    EXPECT_EQ(LE(attributes, 20, 4), 0x2002u);
    EXPECT_EQ(attributes.Data()[24], 0);

    ThunderEthernetPhySettings::CRequest phy(vxtest::kDevice, vxtest::kHost, 0x10);
    ASSERT_EQ(phy.Size(), 26u);
    EXPECT_EQ(LE(phy, 15, 2), 0xA06Cu);
    EXPECT_EQ(phy.Data()[20], 0x10);
    EXPECT_EQ(vxtest::Wire(phy).back(), 0);
}

TEST(ThunderNetworkMessages, LoopbackEmbedsTheFrame) {
    // The embedded area has the same 1038 bytes for a small and for a large frame, so both
    // requests have 24 + 1038 = 1062 bytes. The field at 22 tells how much of the area is the
    // inner frame, and zeros follow it.
    MmeFrame inner(std::vector<unsigned char>(60, 0x5A));
    ThunderFrameLoopback::CRequest request(vxtest::kDevice, vxtest::kHost, 1, inner);
    ASSERT_EQ(request.Size(), 1062u);
    EXPECT_EQ(LE(request, 15, 2), 0xA048u);
    EXPECT_EQ(request.Data()[20], 1);
    EXPECT_EQ(request.Data()[21], 0);
    EXPECT_EQ(LE(request, 22, 2), 60u);
    EXPECT_EQ(request.Data()[24 + 59], 0x5A);
    EXPECT_EQ(request.Data()[24 + 60], 0);

    // 1100 bytes do not fit, so the last 62 are dropped. The length field must give the 1038 bytes
    // carried, not the original size.
    MmeFrame large(std::vector<unsigned char>(1100, 0x33));
    ThunderFrameLoopback::CRequest cut(vxtest::kDevice, vxtest::kHost, 1, large);
    EXPECT_EQ(cut.Size(), 1062u);
    EXPECT_EQ(LE(cut, 22, 2), 1038u);
    EXPECT_EQ(cut.Data()[1061], 0x33);
}

TEST(ThunderNetworkMessages, SetKeyLayout) {
    // The keys get separate ranges, 0x10 to 0x1F and 0xA0 to 0xAF, so exchanged arguments or a
    // shift by one byte cannot pass.
    unsigned char nmk[16], dak[16];
    for (int i = 0; i < 16; ++i) {
        nmk[i] = static_cast<unsigned char>(0x10 + i);
        dak[i] = static_cast<unsigned char>(0xA0 + i);
    }
    const CMACAddress remote(0x00, 0xB0, 0x52, 0xAA, 0xBB, 0xCC);
    for (bool flag : {false, true}) {
        ThunderSetKey::CRequest request(vxtest::kDevice, vxtest::kHost, nmk, dak, remote, flag);
        ASSERT_EQ(request.Size(), 60u);
        EXPECT_EQ(LE(request, 15, 2), 0xA050u);
        // Bit 0 is set in both cases and the flag adds bit 1, which gives 1 or 3. The other fields
        // keep their places whatever the flag is.
        EXPECT_EQ(request.Data()[20], flag ? 3 : 1);
        EXPECT_EQ(ByteString(request.Data() + 21, 16), ByteString(nmk, 16));
        EXPECT_EQ(request.Data()[37], 0);
        EXPECT_EQ(CMACAddress(request.Data() + 38), remote);
        EXPECT_EQ(ByteString(request.Data() + 44, 16), ByteString(dak, 16));
    }
    EXPECT_EQ(ThunderSetKey::CConfirm(MmeFrame(MmeFrame::VS, 0xA051, 21).Bytes(20, {1})).GetStatus(), 1);
}

TEST(ThunderNetworkMessages, NetworkInfoVersionZero) {
    const CMACAddress cco(0x00, 0xB0, 0x52, 1, 1, 1), a(0x00, 0xB0, 0x52, 2, 2, 2),
        b(0x00, 0xB0, 0x52, 3, 3, 3);
    // A version-0 station record has 15 bytes: address 6, TEI 1, second address 6 and one byte for
    // each rate. Two records after the count at 38 end at 39 + 2 * 15 = 69, and the second starts
    // at 54.
    MmeFrame frame = MmeFrame(MmeFrame::VS, 0xA039, 69)
                         .Bytes(21, {1, 2, 3, 4, 5, 6, 7})
                         .Bytes(28, {0x0C, 0x05})
                         .Put(31, cco)
                         .Bytes(38, {2})
                         .Put(39, a)
                         .Bytes(45, {9})
                         .Put(46, b)
                         .Bytes(52, {16, 255})
                         .Put(54, b)
                         .Bytes(67, {100, 120});
    EXPECT_FALSE(ThunderNetworkInfo::CConfirm::IsValid(frame.Shorter()));
    ASSERT_TRUE(ThunderNetworkInfo::CConfirm::IsValid(frame));
    ThunderNetworkInfo::CConfirm confirm(frame);
    EXPECT_EQ(confirm.GetCCoAddress(), cco);
    EXPECT_EQ(confirm.GetNID(), (ByteString{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(confirm.GetSNID(), 0x0C);
    EXPECT_EQ(confirm.GetTEI(), 0x05);
    // The first station reports a rate of 255, the most that one byte can hold, and the confirm
    // counts as capped.
    EXPECT_TRUE(confirm.IsPhyRateCapped());
    const std::list<StationInfo> stations = confirm.GetStations();
    ASSERT_EQ(stations.size(), 2u);
    // The reference stays valid because it points into the local list, which lives to the end of
    // the test.
    const StationInfo& first = stations.front();
    EXPECT_EQ(first.GetAddress(), a);
    EXPECT_EQ(first.GetSecondAddress(), b);
    EXPECT_EQ(first.GetTEI(), 9);
    EXPECT_EQ(first.GetTxCodedRate(), 16u);
    // The raw rate is the coded rate times 21 / 16, so 16 gives 21 and 255 gives 334.6875.
    EXPECT_DOUBLE_EQ(first.GetTxRawRate(), 21.0);
    EXPECT_DOUBLE_EQ(first.GetRxRawRate(), 334.6875);
    // The 15 bytes of a version-0 record leave no room for a coupling path, so both directions
    // answer unknown.
    EXPECT_EQ(first.GetTxPath(), "unknown");
    EXPECT_EQ(first.GetRxPath(), "unknown");
    EXPECT_EQ(stations.back().GetAddress(), b);
    EXPECT_EQ(stations.back().GetRxCodedRate(), 120u);

    // Without stations there is no rate that could be at the limit.
    EXPECT_FALSE(ThunderNetworkInfo::CConfirm(MmeFrame(MmeFrame::VS, 0xA039, 39)).IsPhyRateCapped());
}

TEST(ThunderNetworkMessages, NetworkInfoVersionOne) {
    const CMACAddress cco(0x00, 0xB0, 0x52, 1, 1, 1), a(0x00, 0xB0, 0x52, 2, 2, 2);
    // A version-1 record has 24 bytes, so one station ends at 60 + 24 = 84. The rates take 16 bits
    // here, which is why 1000 and 800 fit where a version-0 record stops at 255.
    MmeFrame frame = MmeFrame(MmeFrame::V1VS, 0xA039, 84)
                         .Bytes(28, {7, 6, 5, 4, 3, 2, 1})
                         .Bytes(37, {0x0D, 0x02})
                         .Put(44, cco)
                         .Bytes(54, {1})
                         .Put(60, a)
                         .Bytes(66, {4})
                         .Put(70, cco)
                         .Set16(76, 1000)
                         .Bytes(78, {0x12})
                         .Set16(80, 800);
    EXPECT_FALSE(ThunderNetworkInfoV1::CConfirm::IsValid(frame.Shorter()));
    ASSERT_TRUE(ThunderNetworkInfoV1::CConfirm::IsValid(frame));
    EXPECT_FALSE(ThunderNetworkInfo::CConfirm::IsValid(frame))
        << "a version-1 frame is not a version-0 confirm";
    ThunderNetworkInfoV1::CConfirm confirm(frame);
    EXPECT_EQ(confirm.GetCCoAddress(), cco);
    EXPECT_EQ(confirm.GetNID(), (ByteString{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(confirm.GetSNID(), 0x0D);
    EXPECT_EQ(confirm.GetTEI(), 0x02);
    const auto stations = confirm.GetStations();
    ASSERT_EQ(stations.size(), 1u);
    const StationInfo& s = stations.front();
    EXPECT_EQ(s.GetAddress(), a);
    EXPECT_EQ(s.GetTEI(), 4);
    EXPECT_EQ(s.GetSecondAddress(), cco);
    EXPECT_EQ(s.GetTxCodedRate(), 1000u);
    EXPECT_EQ(s.GetRxCodedRate(), 800u);
    // Byte 78 packs the paths of both directions, so the single value 0x12 yields two different
    // names.
    EXPECT_EQ(s.GetTxPath(), "Alternate");
    EXPECT_EQ(s.GetRxPath(), "MIMO");
    // The record is filled in directly, so the path code is decoded without a frame around it. A
    // code that has no name gives a fixed text rather than an empty one.
    EXPECT_EQ(
        StationInfo(ThunderNetworkInfoCommon::StaDataV1{{}, 0, {}, {}, {}, 0x3F, 0, {}, {}}).GetTxPath(),
        "unknown");
    EXPECT_EQ(StationInfo::GetSelectedCouplingString(0), "Primary");
    EXPECT_EQ(StationInfo::GetSelectedCouplingString(15), "unknown");
}

TEST(ThunderNetworkMessages, LinkStatisticsBlocks) {
    // Byte 21 picks the blocks after the first 24 bytes: 0 is transmit with 40 bytes, 1 is receive
    // with 247, and 2 is both with transmit first. The minimum sizes are therefore 64, 271 and 24
    // + 40 + 247 = 311.
    EXPECT_FALSE(
        ThunderLinkStatistics::CConfirm::IsValid(MmeFrame(MmeFrame::VS, 0xA031, 270).Bytes(21, {1})));
    EXPECT_FALSE(
        ThunderLinkStatistics::CConfirm::IsValid(MmeFrame(MmeFrame::VS, 0xA031, 310).Bytes(21, {2})));
    EXPECT_TRUE(ThunderLinkStatistics::CConfirm::IsValid(MmeFrame(MmeFrame::VS, 0xA031, 311).Bytes(21, {2})));
    // 311 bytes are enough for the largest form, so this failure comes from the direction value 3
    // alone.
    EXPECT_FALSE(
        ThunderLinkStatistics::CConfirm::IsValid(MmeFrame(MmeFrame::VS, 0xA031, 311).Bytes(21, {3})));
    EXPECT_FALSE(ThunderLinkStatistics::CConfirm::IsValid(MmeFrame(MmeFrame::VS, 0xA031, 23)));

    MmeFrame rx = MmeFrame(MmeFrame::VS, 0xA031, 271).Bytes(21, {1});
    for (int i = 0; i < 6; ++i)
        rx.Set64(24 + 8 * i, 10 + i);
    // In the receive record six counters fill 48 bytes, the interval count stands at 48 and the
    // intervals begin at 49. An interval is a rate byte and 32 bytes of counters, so the second
    // one starts 33 bytes after the first.
    rx.Bytes(24 + 48, {2}).Bytes(24 + 49, {77}).Set64(24 + 50, 5).Bytes(24 + 49 + 33, {88});
    ASSERT_TRUE(ThunderLinkStatistics::CConfirm::IsValid(rx));
    ThunderLinkStatistics::CConfirm receive(rx);
    // Transmit counters that the frame does not carry read as zero, and the transmit error rate
    // below is then 0.0.
    const ThunderLinkStatistics::TxData tx = receive.GetTxData();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tx.t[i].Get(), 0u);
    const ThunderLinkStatistics::RxData r = receive.GetRxData();
    EXPECT_EQ(r.r[0].Get(), 10u);
    EXPECT_EQ(r.r[5].Get(), 15u);
    EXPECT_EQ(r.intervalCount, 2);
    EXPECT_EQ(r.intervals[0].rate, 77);
    EXPECT_EQ(r.intervals[0].counters[0].Get(), 5u);
    EXPECT_EQ(r.intervals[1].rate, 88);
    // The six counters hold 10 to 15. The first rate is r[3] / (r[2] + r[3]) = 13 / 25 and the
    // second is r[5] / (r[4] + r[5]) = 15 / 29.
    EXPECT_DOUBLE_EQ(receive.GetRxPBErrorRate(), 13.0 / 25.0);
    EXPECT_DOUBLE_EQ(receive.GetTurboBERErrorRate(), 15.0 / 29.0);
    EXPECT_DOUBLE_EQ(receive.GetTxPBErrorRate(), 0.0);

    // Transmit counters 3 and 4 are set to 3 and 1, which gives 1 / (3 + 1) = 0.25.
    MmeFrame both = MmeFrame(MmeFrame::VS, 0xA031, 311).Bytes(21, {2}).Set64(24 + 24, 3).Set64(24 + 32, 1);
    // The receive record now starts at 24 + 40 = 64. It has room for (247 - 49) / 33 = 6
    // intervals, and the count of 200 must not disturb the counters before them.
    both.Set64(64 + 16, 7).Bytes(64 + 48, {200}); // more intervals announced than the record holds
    ThunderLinkStatistics::CConfirm twoWay(both);
    EXPECT_DOUBLE_EQ(twoWay.GetTxPBErrorRate(), 0.25);
    EXPECT_EQ(twoWay.GetRxData().r[2].Get(), 7u);

    MmeFrame txOnly = MmeFrame(MmeFrame::VS, 0xA031, 64).Bytes(21, {0}).Set64(24, 42);
    ThunderLinkStatistics::CConfirm transmit(txOnly);
    EXPECT_EQ(transmit.GetTxData().t[0].Get(), 42u);
    EXPECT_EQ(transmit.GetRxData().r[0].Get(), 0u);

    // The result is the second count divided by the sum of both. Two zeros would divide by zero,
    // so that case is defined as 0.0.
    EXPECT_DOUBLE_EQ(ThunderLinkStatistics::CConfirm::ErrorRate(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(ThunderLinkStatistics::CConfirm::ErrorRate(0, 5), 1.0);
    EXPECT_DOUBLE_EQ(ThunderLinkStatistics::CConfirm::ErrorRate(3, 1), 0.25);
    // Counters whose sum passes 2^64 still give a rate within [0, 1].
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    // In 64-bit integers most + 1 is 0, so the sum has to be formed in floating point to keep a
    // usable divisor.
    EXPECT_DOUBLE_EQ(ThunderLinkStatistics::CConfirm::ErrorRate(most, 1), 1.0 / 18446744073709551616.0);
    // An integer sum would wrap to 2^64 - 2 and give about 1.0 instead of 0.5.
    EXPECT_DOUBLE_EQ(ThunderLinkStatistics::CConfirm::ErrorRate(most, most), 0.5);
    // This sum is exactly 2^64 and would wrap to 0 as well. The true quotient is so close to 1
    // that it rounds to 1.0 in a double.
    EXPECT_DOUBLE_EQ(ThunderLinkStatistics::CConfirm::ErrorRate(2, most - 1), 1.0);
}

TEST(ThunderNetworkMessages, TextsAndAttributes) {
    // The length byte at 21 claims 200 characters, but the text field has 64, from 22 to 85. The y
    // at 86 lies inside the frame and must still stay out of the result.
    MmeFrame mfg = MmeFrame(MmeFrame::VS, 0xA055, 86).Bytes(20, {0, 200});
    for (size_t i = 22; i < 86; ++i)
        mfg.Bytes(i, {'x'});
    mfg.Resize(120).Bytes(86, {'y'});
    EXPECT_EQ(ThunderGetManufacturingString::CConfirm(mfg).GetManufacturingString(), std::string(64, 'x'));
    // Five characters are announced but the text ends after two, and the shorter one wins.
    EXPECT_EQ(ThunderGetManufacturingString::CConfirm(
                  MmeFrame(MmeFrame::VS, 0xA055, 30).Bytes(21, {5}).Text(22, "ab"))
                  .GetManufacturingString(),
              "ab");

    MmeFrame attributes = MmeFrame(MmeFrame::VS, 0xA069, 29).Set32(22, 0x2002);
    // The frame ends before the byte at 29 + 112 = 141, so the security level falls back to 0.
    // This confirm is read before Resize changes the same frame.
    ThunderGetDeviceAttributes::CConfirm shortOne(attributes);
    EXPECT_EQ(shortOne.GetCookie(), 0x2002u);
    EXPECT_EQ(shortOne.GetSecurityLevel(), 0);
    EXPECT_EQ(
        ThunderGetDeviceAttributes::CConfirm(attributes.Resize(200).Bytes(29 + 112, {2})).GetSecurityLevel(),
        2);

    ThunderEthernetPhySettings::CConfirm phy(MmeFrame(MmeFrame::VS, 0xA06D, 25).Bytes(20, {0, 2, 1, 1}));
    EXPECT_EQ(phy.GetStatus(), 0);
    EXPECT_EQ(phy.GetLinkSpeed(), 2);
    EXPECT_EQ(phy.GetDuplexMode(), 1);
    EXPECT_EQ(phy.GetLinkStatus(), 1);
}
