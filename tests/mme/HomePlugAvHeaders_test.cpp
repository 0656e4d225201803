/*
 * Pins the byte layout of the MME headers and the rules by which their IsValid tests accept a
 * frame. Constructed headers are compared byte for byte with hand-written wire images, and
 * MmeFrame then supplies received frames with a wrong byte, version or length to show what causes
 * a refusal. The last tests cover how InitFromPacket fills a fixed-size record from a shorter or a
 * longer frame, and that a request goes out at its bare size.
 */
#include "MmeTestFrames.h"
#include "mme/HomePlugAvHeaders.h"
#include "mme/ThunderDeviceMessages.h"

#include <gtest/gtest.h>

using namespace HomePlugAvMMEs;
using vxtest::MmeFrame;

TEST(HomePlugAvHeaders, ConstructorsWriteTheWireLayout) {
    const CMACAddress dst = vxtest::kDevice, src = vxtest::kHost;
    MmeV1Hdr v1(dst, src, 0x6020);
    MmeVSHdr vs(dst, src, 0xA001, cIntellonOUI);
    MmeV1VSHdr v1vs(dst, src, 0xA038, cIntellonOUI);
    // The extra argument replaces the EtherType, which is 0x88E1 in the three headers above.
    MmeV1VSHdr gigle(dst, src, 0x8912, 0xA010, cGigleOUI);
    auto bytes = [](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        return std::vector<unsigned char>(b, b + n);
    };
    const std::vector<unsigned char> eth = {0x00, 0xB0, 0x52, 0x11, 0x22, 0x33, 0x02, 0, 0, 0, 0, 0x01};
    // The EtherType goes high byte first, but the message type in the tail is low byte first:
    // 0x88E1 is appended as 88 E1, while 0x6020 appears as 20 60.
    auto expect = [&](std::vector<unsigned char> tail, unsigned short type) {
        std::vector<unsigned char> all = eth;
        all.push_back(static_cast<unsigned char>(type >> 8));
        all.push_back(static_cast<unsigned char>(type));
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    EXPECT_EQ(bytes(&v1, sizeof v1), expect({1, 0x20, 0x60, 0, 0}, 0x88E1));
    EXPECT_EQ(bytes(&vs, sizeof vs), expect({0, 0x01, 0xA0, 0x00, 0xB0, 0x52}, 0x88E1));
    EXPECT_EQ(bytes(&v1vs, sizeof v1vs), expect({1, 0x38, 0xA0, 0, 0, 0x00, 0xB0, 0x52}, 0x88E1));
    EXPECT_EQ(bytes(&gigle, sizeof gigle), expect({1, 0x10, 0xA0, 0, 0, 0x00, 0x1F, 0x84}, 0x8912));
    // 14 Ethernet bytes, one version byte and two type bytes make 17, and the default constructor
    // must clear them all.
    MmeV0Hdr zero;
    EXPECT_EQ(bytes(&zero, sizeof zero), std::vector<unsigned char>(17, 0));
}

TEST(HomePlugAvHeaders, VersionOneNeedsUnfragmentedFrames) {
    EXPECT_TRUE(MmeV1Hdr::IsValid(MmeFrame(MmeFrame::V1, 0x6021, 19), 0x6021));
    // Bytes 17 and 18 hold the fragment field; a non-zero value in either one is enough for
    // refusal, although version, type and length fit.
    EXPECT_FALSE(MmeV1Hdr::IsValid(MmeFrame(MmeFrame::V1, 0x6021, 19).Bytes(17, {1, 0}), 0x6021));
    EXPECT_FALSE(MmeV1Hdr::IsValid(MmeFrame(MmeFrame::V1, 0x6021, 19).Bytes(17, {0, 1}), 0x6021));
    EXPECT_FALSE(MmeV1Hdr::IsValid(MmeFrame(MmeFrame::V1, 0x6021, 18), 0x6021));
    EXPECT_FALSE(MmeV1Hdr::IsValid(MmeFrame(MmeFrame::V0, 0x6021, 19), 0x6021));
    EXPECT_TRUE(MmeV1VSHdr::IsValid(MmeFrame(MmeFrame::V1VS, 0xA039, 22), 0xA039, cIntellonOUI));
    EXPECT_FALSE(
        MmeV1VSHdr::IsValid(MmeFrame(MmeFrame::V1VS, 0xA039, 22).Bytes(18, {0x21}), 0xA039, cIntellonOUI));
    EXPECT_FALSE(MmeV1VSHdr::IsValid(MmeFrame(MmeFrame::V1VS, 0xA039, 21), 0xA039, cIntellonOUI));
    // This overload takes the version and type but no OUI, so the overwritten vendor bytes 19 to
    // 21 do not matter.
    EXPECT_TRUE(MmeV1VSHdr::IsValid(MmeFrame(MmeFrame::V1VS, 0xA039, 22).Bytes(19, {9, 9, 9}), 1, 0xA039));
}

TEST(HomePlugAvHeaders, VendorHeaderChecksVersionTypeAndOui) {
    EXPECT_TRUE(MmeVSHdr::IsValid(MmeFrame(MmeFrame::VS, 0xA001, 20), 0xA001, cIntellonOUI));
    EXPECT_FALSE(
        MmeVSHdr::IsValid(MmeFrame(MmeFrame::VS, 0xA001, 20).Bytes(19, {0x53}), 0xA001, cIntellonOUI));
    EXPECT_FALSE(MmeVSHdr::IsValid(MmeFrame(MmeFrame::VS, 0xA001, 20).Bytes(14, {1}), 0xA001, cIntellonOUI));
    EXPECT_FALSE(MmeVSHdr::IsValid(MmeFrame(MmeFrame::VS, 0xA001, 19), 0xA001, cIntellonOUI));
    // 0xA001 is stored 01 A0: the swapped bytes are type 0x01A0.
    MmeFrame swapped = MmeFrame(MmeFrame::VS, 0xA001, 20).Bytes(15, {0xA0, 0x01});
    EXPECT_FALSE(MmeVSHdr::IsValid(swapped, 0xA001, cIntellonOUI));
    EXPECT_TRUE(MmeVSHdr::IsValid(swapped, 0x01A0, cIntellonOUI));
    // A version-1 vendor frame never passes the version-0 test, nor the reverse.
    EXPECT_FALSE(MmeV1VSHdr::IsValid(MmeFrame(MmeFrame::VS, 0xA039, 60), 0xA039, cIntellonOUI));
    EXPECT_TRUE(MmeV0Hdr::IsValid(MmeFrame(MmeFrame::V0, 0x8001, 17), 0x8001));
    EXPECT_FALSE(MmeV0Hdr::IsValid(MmeFrame(MmeFrame::V0, 0x8001, 16), 0x8001));
    EXPECT_TRUE(MmeV0Hdr::IsValid(MmeFrame(MmeFrame::V1, 0x8001, 17), 1, 0x8001));
    // The header test passes, the message's own length test does not.
    MmeFrame shortVersion(MmeFrame::VS, 0xA001, 21);
    EXPECT_TRUE(MmeVSHdr::IsValid(shortVersion, 0xA001, cIntellonOUI));
    EXPECT_FALSE(ThunderGetVersion::CConfirm::IsValid(shortVersion));
}

TEST(HomePlugAvHeaders, InitFromPacketZeroFillsAndCuts) {
    // The 0xEE fill exposes any byte that InitFromPacket leaves alone: 0 to 29 must become the
    // frame, 30 to 1059 zero.
    std::vector<unsigned char> record(1060, 0xEE);
    MmeFrame small(std::vector<unsigned char>(30, 0x11));
    InitFromPacket(record.data(), record.size(), small);
    EXPECT_EQ(std::vector<unsigned char>(record.begin(), record.begin() + 30),
              std::vector<unsigned char>(30, 0x11));
    EXPECT_EQ(std::vector<unsigned char>(record.begin() + 30, record.end()),
              std::vector<unsigned char>(1030, 0));

    // Eight guard bytes follow the 313 that the call is told about, so copying all 1514 frame
    // bytes would overwrite them.
    std::vector<unsigned char> bigRecord(313 + 8, 0xEE);
    MmeFrame big(std::vector<unsigned char>(1514, 0x22));
    InitFromPacket(bigRecord.data(), 313, big);
    EXPECT_EQ(bigRecord[312], 0x22);
    EXPECT_EQ(bigRecord[313], 0xEE) << "nothing beyond the record is written";
}

TEST(HomePlugAvHeaders, RequestsAreNotPadded) {
    ThunderResetDevice::CRequest reset(vxtest::kDevice, vxtest::kHost);
    EXPECT_EQ(reset.Size(), 20u);
    EXPECT_EQ(vxtest::Wire(reset).size(), 20u);
}
