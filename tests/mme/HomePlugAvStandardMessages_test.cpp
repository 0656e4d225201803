/*
 * Checks messages that carry no vendor OUI: the bytes a bridging request puts on the wire, and
 * when confirmations, indications and responses accept a received frame. Length rules are probed
 * at their boundary, with a frame that just fits and one that is a byte short. A count or length
 * inside a frame must be covered by its real size, so IsValid is asserted before a CConfirm is
 * built and its entries are read.
 */
#include "MmeTestFrames.h"
#include "mme/HomePlugAvStandardMessages.h"

#include <gtest/gtest.h>

using namespace HomePlugAvMMEs;
using vxtest::MmeFrame;

TEST(BridgingInformation, RequestIsTheBareHeader) {
    BridgingInformation::CRequest request(vxtest::kDevice, vxtest::kHost);
    const auto wire = vxtest::Wire(request);
    ASSERT_EQ(wire.size(), 19u);
    EXPECT_EQ(wire[12], 0x88);
    EXPECT_EQ(wire[13], 0xE1);
    EXPECT_EQ(wire[14], 1);
    EXPECT_EQ(wire[15], 0x20);
    EXPECT_EQ(wire[16], 0x60);
    EXPECT_EQ(wire[17], 0);
    EXPECT_EQ(wire[18], 0);
    EXPECT_EQ(CMACAddress(&wire[0]), vxtest::kDevice);
    EXPECT_EQ(CMACAddress(&wire[6]), vxtest::kHost);
}

TEST(BridgingInformation, ConfirmNeedsEveryAnnouncedAddress) {
    // The count is byte 21, so 22 bytes with a zero count already form a complete confirmation.
    MmeFrame empty(MmeFrame::V1, 0x6021, 22);
    ASSERT_TRUE(BridgingInformation::CConfirm::IsValid(empty));
    EXPECT_TRUE(BridgingInformation::CConfirm(empty).GetBridgeEntries().empty());
    EXPECT_FALSE(BridgingInformation::CConfirm::IsValid(empty.Shorter()));

    const CMACAddress a(1, 2, 3, 4, 5, 6), b(0x10, 0x20, 0x30, 0x40, 0x50, 0x60), c(0xAA, 0, 0, 0, 0, 0xBB);
    MmeFrame three = MmeFrame(MmeFrame::V1, 0x6021, 40).Bytes(21, {3}).Put(22, a).Put(28, b).Put(34, c);
    // The count still says 3, which needs 22 + 3 * 6 = 40 bytes; 34 bytes hold only two addresses,
    // and 39 cut the last one.
    EXPECT_FALSE(BridgingInformation::CConfirm::IsValid(MmeFrame(three).Resize(34)));
    EXPECT_FALSE(BridgingInformation::CConfirm::IsValid(three.Shorter()));
    ASSERT_TRUE(BridgingInformation::CConfirm::IsValid(three));
    const BridgingInformation::CConfirm confirm(three);
    EXPECT_EQ(confirm.GetBridgeEntries(), (std::list<CMACAddress>{a, b, c}));
    EXPECT_EQ(confirm.GetAddress(), vxtest::kDevice);

    EXPECT_FALSE(BridgingInformation::CConfirm::IsValid(MmeFrame(empty).Bytes(18, {0x10})));
}

TEST(EncryptedPayload, IndicationChecksProtocolAndLength) {
    // Byte 21 is the protocol and bytes 41 and 42 the payload length, so a frame needs at least 43
    // + length bytes.
    auto indication = [](size_t size, unsigned char pid, uint16_t length) {
        return MmeFrame(MmeFrame::V1, 0x6006, size).Bytes(21, {pid}).Set16(41, length);
    };
    EXPECT_TRUE(EncryptedPayload::CRxIndication::IsValid(indication(1514, 4, 1471)));
    // 43 + 1472 = 1515 covers the announced length, yet the frame is over 1514 bytes and is
    // refused.
    EXPECT_FALSE(EncryptedPayload::CRxIndication::IsValid(indication(1515, 4, 1472)));
    EXPECT_FALSE(EncryptedPayload::CRxIndication::IsValid(indication(142, 4, 100)));
    EXPECT_TRUE(EncryptedPayload::CRxIndication::IsValid(indication(143, 4, 100)));
    EXPECT_FALSE(EncryptedPayload::CRxIndication::IsValid(indication(143, 3, 100)));
    EXPECT_TRUE(EncryptedPayload::CRxIndication::IsValid(indication(43, 4, 0)));
    EXPECT_FALSE(EncryptedPayload::CRxIndication::IsValid(indication(43, 4, 0).Shorter()));

    EXPECT_TRUE(EncryptedPayload::CResponse::IsValid(MmeFrame(MmeFrame::V1, 0x6007, 23)));
    EXPECT_FALSE(EncryptedPayload::CResponse::IsValid(MmeFrame(MmeFrame::V1, 0x6007, 22)));
}

TEST(ThunderStartPushButtonEnc, ConfirmIsVersionZero) {
    EXPECT_TRUE(ThunderStartPushButtonEnc::CConfirm::IsValid(MmeFrame(MmeFrame::V0, 0x8001, 23)));
    EXPECT_FALSE(ThunderStartPushButtonEnc::CConfirm::IsValid(MmeFrame(MmeFrame::V0, 0x8001, 22)));
    EXPECT_FALSE(ThunderStartPushButtonEnc::CConfirm::IsValid(MmeFrame(MmeFrame::V1, 0x8001, 23)));
}
