/*
 * Checks diagnostic and access messages, some field by field and others just by whether a frame is
 * recognised. Requests are read back at fixed offsets, while confirms are built at their shortest
 * accepted length and then cut by one byte to prove that limit. Where a frame carries a count or a
 * length of its own, the needed size grows with it. Those cases also try numbers far too large for
 * the frame.
 */
#include "MmeTestFrames.h"
#include "mme/ThunderDiagnosticMessages.h"

#include <gtest/gtest.h>

using namespace HomePlugAvMMEs;
using vxtest::LE;
using vxtest::MmeFrame;

TEST(ThunderDiagnosticMessages, NetworkProbe) {
    ThunderDiagnosticNetworkProbe::CRequest request(CMACAddress::Broadcast(), vxtest::kHost, 0);
    ASSERT_EQ(request.Size(), 21u);
    EXPECT_EQ(LE(request, 15, 2), 0xA0B4u);
    EXPECT_EQ(request.Data()[20], 0);

    // 24 bytes before the list and two networks of 29 bytes each.
    MmeFrame frame(MmeFrame::VS, 0xA0B5, 82);
    // Association state, SNID and the number of networks, at bytes 21 to 23.
    frame.Bytes(21, {3, 0x0E, 2});
    // The first network starts at byte 24: 7 bytes of NID, the SNID at 31, three single bytes, the
    // beacon offset at 35 and the coordinator's address at 37.
    frame.Bytes(24, {1, 2, 3, 4, 5, 6, 7, 0x0F, 1, 4, 2}).Set16(35, 100).Put(37, vxtest::kOther);
    // The rate at byte 43 and five counters from 45, all different so that a mixed-up accessor
    // shows. The last three bytes of the entry stay zero.
    frame.Set16(43, 150).Bytes(45, {10, 11, 12, 13, 14});
    // The second network starts 29 bytes after the first; its SNID is the eighth byte.
    frame.Bytes(24 + 29, {9, 9, 9, 9, 9, 9, 9, 0x01});
    // One byte less cuts into the second network, so the whole frame is refused instead of
    // returning just the first.
    EXPECT_FALSE(ThunderDiagnosticNetworkProbe::CConfirm::IsValid(frame.Shorter()));
    ASSERT_TRUE(ThunderDiagnosticNetworkProbe::CConfirm::IsValid(frame));
    const ThunderDiagnosticNetworkProbe::CConfirm confirm(frame);
    EXPECT_EQ(confirm.GetAssocState(), 3);
    EXPECT_EQ(confirm.GetSNID(), 0x0E);
    const auto networks = confirm.GetNetworks();
    ASSERT_EQ(networks.size(), 2u);
    // Refers into `networks`, which must therefore outlive it.
    const auto& first = networks.front();
    EXPECT_EQ(first.GetNID(), (ByteString{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(first.GetSNID(), 0x0F);
    EXPECT_EQ(first.GetHybridMode(), 1);
    EXPECT_EQ(first.GetNumBeaconSlots(), 4);
    EXPECT_EQ(first.GetCoordinatingStatus(), 2);
    EXPECT_EQ(first.GetBeaconOffsetTimeUnits(), 100);
    // One unit is 10.24 microseconds, so 100 units are 1024.
    EXPECT_DOUBLE_EQ(first.GetBeaconOffsetMicroSeconds(), 1024.0);
    EXPECT_EQ(first.GetCCoAddress(), vxtest::kOther);
    EXPECT_EQ(first.GetEstimatedAvgPhyRate(), 150);
    EXPECT_EQ(first.GetNumGoodAssocAuth(), 10);
    EXPECT_EQ(first.GetNumBadCouldNotAssoc(), 11);
    EXPECT_EQ(first.GetNumBadAssocFailure(), 12);
    EXPECT_EQ(first.GetNumBadCouldNotAuth(), 13);
    EXPECT_EQ(first.GetNumLeave(), 14);
    EXPECT_EQ(networks.back().GetSNID(), 0x01);

    // More networks than the record holds: the first 50.
    MmeFrame many(MmeFrame::VS, 0xA0B5, 24 + 29 * 60);
    // All 60 announced entries are in the frame, so it is valid and the limit of 50 applies to the
    // returned list alone.
    many.Bytes(23, {60});
    ASSERT_TRUE(ThunderDiagnosticNetworkProbe::CConfirm::IsValid(many));
    EXPECT_EQ(ThunderDiagnosticNetworkProbe::CConfirm(many).GetNetworks().size(), 50u);
    // 23 bytes end just before the count at byte 23, so there is no count to read.
    EXPECT_FALSE(ThunderDiagnosticNetworkProbe::CConfirm::IsValid(MmeFrame(MmeFrame::VS, 0xA0B5, 23)));
}

TEST(ThunderDiagnosticMessages, UserEventOutput) {
    // The arguments 0 and 1 go to bytes 20 and 21, followed by four zero bytes.
    ThunderGPIOStateChange::CRequest request(vxtest::kDevice, vxtest::kHost, 0, 1);
    ASSERT_EQ(request.Size(), 26u);
    EXPECT_EQ(LE(request, 15, 2), 0xA0BCu);
    EXPECT_EQ(request.Data()[20], 0);
    EXPECT_EQ(request.Data()[21], 1);
    EXPECT_EQ(LE(request, 22, 4), 0u);

    // The confirm and the indication share one layout and one length rule, so the same frame is
    // built for both with just the type changed.
    for (uint16_t mmtype : {0xA0BD, 0xA0BE}) {
        SCOPED_TRACE(mmtype);
        MmeFrame frame(MmeFrame::VS, mmtype, 38);
        // With 3 in byte 25, the 38 bytes are exactly enough.
        frame.Bytes(20, {4}).Bytes(25, {3});
        const bool confirm = mmtype == 0xA0BD;
        auto valid = [&](const IPacket& p) {
            return confirm ? ThunderGPIOStateChange::CConfirm::IsValid(p)
                           : ThunderGPIOStateChange::CRxIndication::IsValid(p);
        };
        EXPECT_TRUE(valid(frame));
        EXPECT_FALSE(valid(frame.Shorter()));
        // 25 bytes end just before the byte that holds the 3 above.
        EXPECT_FALSE(valid(MmeFrame(MmeFrame::VS, mmtype, 25)));
        if (confirm) {
            EXPECT_EQ(ThunderGPIOStateChange::CConfirm(frame).GetStatus(), 4);
        }
    }
}

TEST(ThunderDiagnosticMessages, AccessLevel) {
    // Rising values, so that the first and last bytes on the wire prove both position and order.
    const unsigned char credential[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ThunderAccessLevelControl::CRequest request(vxtest::kDevice, vxtest::kHost, credential);
    ASSERT_EQ(request.Size(), 48u);
    EXPECT_EQ(LE(request, 15, 2), 0xA148u);
    EXPECT_EQ(LE(request, 20, 4), 0u);
    EXPECT_EQ(request.Data()[24], 1);
    EXPECT_EQ(LE(request, 25, 2), 0u);
    EXPECT_EQ(request.Data()[27], 1);
    EXPECT_EQ(LE(request, 28, 2), 0u);
    // The credential's length, followed by its 16 bytes from 32 to 47.
    EXPECT_EQ(LE(request, 30, 2), 16u);
    EXPECT_EQ(request.Data()[32], 1);
    EXPECT_EQ(request.Data()[47], 16);

    // The result is at bytes 22 and 23, the last two of the shortest frame. It is zero here, which
    // counts as success.
    MmeFrame ok(MmeFrame::VS, 0xA149, 24);
    EXPECT_FALSE(ThunderAccessLevelControl::CConfirm::IsValid(ok.Shorter()));
    ASSERT_TRUE(ThunderAccessLevelControl::CConfirm::IsValid(ok));
    EXPECT_TRUE(ThunderAccessLevelControl::CConfirm(ok).IsSuccessful());
    // Set16 changes `ok` itself, so the check for success has to come first.
    EXPECT_FALSE(ThunderAccessLevelControl::CConfirm(ok.Set16(22, 1)).IsSuccessful());
}

TEST(ThunderDiagnosticMessages, RecognisedOnlyConfirms) {
    struct Case {
        const char* name;
        bool (*valid)(const IPacket&);
        uint16_t mmtype;
        size_t minimum;
    } cases[] = {
        {"VsSlaveMembership", &ThunderVsSlaveMembership::CConfirm::IsValid, 0xA079, 21},
        {"Classification", &ThunderClassification::CConfirm::IsValid, 0xA089, 21},
        {"VsSlaveRegistrationStatus", &ThunderVsSlaveRegistrationStatus::CRxIndication::IsValid, 0xA0A2, 28},
        {"VsBandwidthLimiting", &ThunderVsBandwidthLimiting::CConfirm::IsValid, 0xA0A5, 21},
        {"PowerLineLinkStatus", &ThunderPowerLineLinkStatus::CConfirm::IsValid, 0xA0B9, 22},
        {"EnumerationIdTable", &ThunderEnumerationIdTable::CConfirm::IsValid, 0xA0DD, 25},
        {"MultiportLinkStatus", &ThunderMultiportLinkStatus::CConfirm::IsValid, 0xA0D1, 23},
        {"MdioCommand", &ThunderMdioCommand::CConfirm::IsValid, 0xA09D, 25},
        {"GetProperty", &ThunderGetProperty::CConfirm::IsValid, 0xA0F9, 36},
        {"GetWatchdogReport", &ThunderGetWatchdogReport::CConfirm::IsValid, 0xA02E, 28},
        {"ReadFirmware", &ThunderReadFirmware::CConfirm::IsValid, 0xA065, 31},
        {"WriteAndExecuteApplet", &PantherWriteAndExecuteApplet::CConfirm::IsValid, 0xA099, 80},
        {"PibCustomization", &PantherPibCustomization::CConfirm::IsValid, 0xA231, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields after the header are zero, so for messages with a count or a length this is
        // the size without entries.
        const MmeFrame frame(MmeFrame::VS, c.mmtype, c.minimum);
        EXPECT_TRUE(c.valid(frame));
        EXPECT_FALSE(c.valid(frame.Shorter()));
        // The two extra bytes make up for the longer header, so the header form causes the refusal
        // and not a lack of data.
        EXPECT_FALSE(c.valid(MmeFrame(MmeFrame::V1VS, c.mmtype, c.minimum + 2)));
        // Adding 4 keeps the low two bits of the type, which tell request, confirm and indication
        // apart. The frame is thus of the same kind but belongs to another message.
        EXPECT_FALSE(c.valid(MmeFrame(MmeFrame::VS, c.mmtype + 4, c.minimum)));
    }

    // Counts and lengths in the frame: the entries must be there, and no sum wraps.
    MmeFrame table(MmeFrame::VS, 0xA0DD, 25 + 14);
    // Two entries of 7 bytes fill the 14 bytes behind the fixed part.
    table.Set32(21, 2);
    EXPECT_TRUE(ThunderEnumerationIdTable::CConfirm::IsValid(table));
    EXPECT_FALSE(ThunderEnumerationIdTable::CConfirm::IsValid(table.Shorter()));
    EXPECT_FALSE(ThunderEnumerationIdTable::CConfirm::IsValid(table.Set32(21, 0x80000000)));
    MmeFrame ports(MmeFrame::VS, 0xA0D1, 23 + 12);
    // Two ports of 6 bytes each fill the 12 bytes behind the fixed part.
    ports.Bytes(22, {2});
    EXPECT_TRUE(ThunderMultiportLinkStatus::CConfirm::IsValid(ports));
    EXPECT_FALSE(ThunderMultiportLinkStatus::CConfirm::IsValid(ports.Shorter()));
    MmeFrame property(MmeFrame::VS, 0xA0F9, 36 + 5);
    property.Set32(32, 5);
    EXPECT_TRUE(ThunderGetProperty::CConfirm::IsValid(property));
    EXPECT_FALSE(ThunderGetProperty::CConfirm::IsValid(property.Shorter()));
    // In 32 bits, 36 + 0xFFFFFFFF would wrap to 35 and seem to fit into the 41 bytes.
    EXPECT_FALSE(ThunderGetProperty::CConfirm::IsValid(property.Set32(32, 0xFFFFFFFF)));

    // The record keeps as many bytes as it holds.
    MmeFrame classification(MmeFrame::VS, 0xA089, 40);
    // The record is 31 bytes long and its payload starts at frame byte 20, so byte 30 is
    // payload[10], the last one kept, and byte 31 falls outside.
    classification.Bytes(30, {0x77}).Bytes(31, {0x88});
    const ThunderClassification::CConfirm confirm(classification);
    EXPECT_EQ(confirm.GetRecord().payload[10], 0x77);
    EXPECT_EQ(sizeof(confirm.GetRecord()), 31u);
    EXPECT_EQ(confirm.GetAddress(), vxtest::kDevice);
}
