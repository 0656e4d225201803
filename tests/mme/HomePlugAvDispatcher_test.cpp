/*
 * Tests how received HomePlug AV frames reach their handlers, including Gigle frames and messages
 * split into fragments. A recorder derived from the dispatcher under test overrides its handlers
 * and notes which one ran, so most tests dispatch a hand-made frame and compare the list of names.
 * The reassembling dispatcher is fed fragments in good and bad order and judged by its handler
 * calls, its pending count and its log text. Finally a small request task shows that a matching
 * confirm completes it and that silence makes it fail.
 */
#include "MmeTestFrames.h"
#include "mme/HomePlugAvReassemblingDispatcher.h"
#include "mme/HomePlugAvRequestResponseHelper.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace HomePlugAvMMEs;
using vxtest::MmeFrame;

namespace {

// Records the name of every handler called, with the record's sender where it has one.
template <class Base>
class Recorder : public Base {
public:
    // Names in the order the handlers ran. Comparing the whole vector also shows a frame that was
    // delivered twice or to an additional handler.
    std::vector<std::string> calls;
    // Complete copies of the frames nobody recognised. They must be copies, because the packet is
    // only lent to the handler and a reassembled one exists nowhere else in the test.
    std::vector<std::vector<unsigned char>> unknown;

// One use produces a complete override and its recorded name: (GigleInfo, Confirm) makes
// OnGigleInfoConfirm, takes GigleInfo::CConfirm and records "GigleInfoConfirm". The override
// keyword turns a misspelt message or a changed base signature into a compile error instead of a
// handler that silently does not run.
#define VX_RECORD(Message, Kind)                                                                             \
    void On##Message##Kind(const CMACAddress&, const Message::C##Kind& r) override {                         \
        calls.push_back(#Message #Kind);                                                                     \
        last = r.GetAddress();                                                                               \
    }
    // The two macro arguments joined together are the strings the test tables must contain, so
    // renaming a message class here changes the expected names as well.
    VX_RECORD(BridgingInformation, Confirm)
    VX_RECORD(EncryptedPayload, RxIndication)
    VX_RECORD(EncryptedPayload, Response)
    VX_RECORD(ThunderStartPushButtonEnc, Confirm)
    VX_RECORD(ThunderGetVersion, Confirm)
    VX_RECORD(ThunderWriteMacMemory, Confirm)
    VX_RECORD(ThunderStartMAC, Confirm)
    VX_RECORD(ThunderGetNVMParams, Confirm)
    VX_RECORD(ThunderResetDevice, Confirm)
    VX_RECORD(ThunderWriteModuleData, Confirm)
    VX_RECORD(ThunderReadModuleData, Confirm)
    VX_RECORD(ThunderWriteModuleDataToNvram, Confirm)
    VX_RECORD(ThunderLinkStatistics, Confirm)
    VX_RECORD(ThunderNetworkInfo, Confirm)
    VX_RECORD(ThunderNetworkInfoV1, Confirm)
    VX_RECORD(ThunderFrameLoopback, Confirm)
    VX_RECORD(ThunderSetKey, Confirm)
    VX_RECORD(ThunderGetManufacturingString, Confirm)
    VX_RECORD(ThunderReadConfigurationBlock, Confirm)
    VX_RECORD(ThunderSetSDRAMConfig, Confirm)
    VX_RECORD(ThunderEmbeddedHostActionRequested, Indication)
    VX_RECORD(ThunderGetDeviceAttributes, Confirm)
    VX_RECORD(ThunderEthernetPhySettings, Confirm)
    VX_RECORD(ThunderResetToFactoryDefaults, Confirm)
    VX_RECORD(ThunderWriteModuleDataToNvramPTS, Confirm)
    VX_RECORD(ThunderModuleOperationRead, Confirm)
    VX_RECORD(ThunderModuleOperationStartWriteSession, Confirm)
    VX_RECORD(ThunderModuleOperationWriteModule, Confirm)
    VX_RECORD(ThunderModuleOperationCommitModules, Confirm)
    VX_RECORD(ThunderToneMapCharacteristics, Confirm)
    VX_RECORD(ThunderToneMapCharacteristicsV1, Confirm)
    VX_RECORD(ThunderVsSlaveMembership, Confirm)
    VX_RECORD(ThunderClassification, Confirm)
    VX_RECORD(ThunderRxToneMapCharacteristics, Confirm)
    VX_RECORD(ThunderRxToneMapCharacteristicsV1, Confirm)
    VX_RECORD(ThunderVsBandwidthLimiting, Confirm)
    VX_RECORD(ThunderDiagnosticNetworkProbe, Confirm)
    VX_RECORD(ThunderPowerLineLinkStatus, Confirm)
    VX_RECORD(ThunderEnumerationIdTable, Confirm)
    VX_RECORD(ThunderGPIOStateChange, Confirm)
    VX_RECORD(ThunderGPIOStateChange, RxIndication)
    VX_RECORD(ThunderMultiportLinkStatus, Confirm)
    VX_RECORD(ThunderMdioCommand, Confirm)
    VX_RECORD(ThunderGetProperty, Confirm)
    VX_RECORD(ThunderAccessLevelControl, Confirm)
    VX_RECORD(ThunderGetWatchdogReport, Confirm)
    VX_RECORD(ThunderReadFirmware, Confirm)
    VX_RECORD(PantherWriteAndExecuteApplet, Confirm)
    VX_RECORD(PantherPibCustomization, Confirm)
    VX_RECORD(GigleAuthorize, Confirm)
    VX_RECORD(GigleAuthorize, Indication)
    VX_RECORD(GigleDiscovery, Confirm)
    VX_RECORD(GigleStaRestart, Confirm)
    VX_RECORD(GigleFactoryReset, Confirm)
    VX_RECORD(GigleGetParam, Confirm)
    VX_RECORD(GigleGetDebug, Confirm)
    VX_RECORD(GigleInfo, Confirm)
    VX_RECORD(GigleNetworkInfo, Confirm)
    VX_RECORD(GigleNetworkStats, Confirm)
    VX_RECORD(GigleGetNewSta, Confirm)
    VX_RECORD(GigleSetKey, Confirm)
    VX_RECORD(GigleSetParam, Confirm)
    VX_RECORD(GigleHdrCfgParamSet, Confirm)
    VX_RECORD(GigleLinkStats, Confirm)
    VX_RECORD(GigleGetToneInfo, Confirm)
    VX_RECORD(GigleChannelMonitor, Confirm)
    VX_RECORD(GigleChannelMonitor, Indication)
    VX_RECORD(GigleUpgrade, Confirm)
    VX_RECORD(GigleError, Confirm)
    VX_RECORD(GigleUkeCmd, Confirm)
#undef VX_RECORD

    void OnThunderVsSlaveRegistrationStatusIndication(
        const CMACAddress&, const ThunderVsSlaveRegistrationStatus::CRxIndication& r) override {
        // Written by hand because the handler name ends in Indication while the record type is
        // CRxIndication. The macro uses one word for both and cannot express that.
        calls.push_back("ThunderVsSlaveRegistrationStatusIndication");
        last = r.GetAddress();
    }

    void OnUnknownMme(const CMACAddress&, const IPacket& packet) override {
        calls.push_back("Unknown");
        unknown.emplace_back(packet.Data(), packet.Data() + packet.Size());
    }

    // Sender of the most recently recorded message. It starts as the null address, and the unknown
    // handler leaves it alone, so a value equal to the device proves that a typed record was
    // really read.
    CMACAddress last = CMACAddress::Null();
};

} // namespace

// Sends a frame of exactly the minimum size for each table row through four situations: intact,
// one byte shorter, to the broadcast address and to somebody else's address.
TEST(HomePlugAvDispatcher, EachMessageReachesItsHandler) {
    struct Case {
        const char* handler;
        // The size is the smallest the message accepts, and a few rows need fields that make it
        // consistent. The four 0xA0B1 rows share a type and are told apart by the operation at 29;
        // their length at 31 counts from offset 29, so 47 bytes go with 47 - 29 = 18. Changing a
        // size without its length field would break the row.
        MmeFrame frame;
    } cases[] = {
        {"BridgingInformationConfirm", MmeFrame(MmeFrame::V1, 0x6021, 22)},
        {"EncryptedPayloadRxIndication", MmeFrame(MmeFrame::V1, 0x6006, 43).Bytes(21, {4})},
        {"EncryptedPayloadResponse", MmeFrame(MmeFrame::V1, 0x6007, 23)},
        {"ThunderStartPushButtonEncConfirm", MmeFrame(MmeFrame::V0, 0x8001, 23)},
        {"ThunderGetVersionConfirm", MmeFrame(MmeFrame::VS, 0xA001, 87)},
        {"ThunderWriteMacMemoryConfirm", MmeFrame(MmeFrame::VS, 0xA005, 29)},
        {"ThunderStartMACConfirm", MmeFrame(MmeFrame::VS, 0xA00D, 22)},
        {"ThunderGetNVMParamsConfirm", MmeFrame(MmeFrame::VS, 0xA011, 37)},
        {"ThunderResetDeviceConfirm", MmeFrame(MmeFrame::VS, 0xA01D, 21)},
        {"ThunderWriteModuleDataConfirm", MmeFrame(MmeFrame::VS, 0xA021, 29)},
        {"ThunderReadModuleDataConfirm", MmeFrame(MmeFrame::VS, 0xA025, 36)},
        {"ThunderWriteModuleDataToNvramConfirm", MmeFrame(MmeFrame::VS, 0xA029, 22)},
        {"ThunderLinkStatisticsConfirm", MmeFrame(MmeFrame::VS, 0xA031, 64)},
        {"ThunderNetworkInfoConfirm", MmeFrame(MmeFrame::VS, 0xA039, 39)},
        {"ThunderNetworkInfoV1Confirm", MmeFrame(MmeFrame::V1VS, 0xA039, 60)},
        {"ThunderFrameLoopbackConfirm", MmeFrame(MmeFrame::VS, 0xA049, 24)},
        {"ThunderSetKeyConfirm", MmeFrame(MmeFrame::VS, 0xA051, 21)},
        {"ThunderGetManufacturingStringConfirm", MmeFrame(MmeFrame::VS, 0xA055, 22)},
        {"ThunderReadConfigurationBlockConfirm", MmeFrame(MmeFrame::VS, 0xA059, 22)},
        {"ThunderSetSDRAMConfigConfirm", MmeFrame(MmeFrame::VS, 0xA05D, 21)},
        {"ThunderEmbeddedHostActionRequestedIndication", MmeFrame(MmeFrame::VS, 0xA062, 21)},
        {"ThunderGetDeviceAttributesConfirm", MmeFrame(MmeFrame::VS, 0xA069, 29)},
        {"ThunderEthernetPhySettingsConfirm", MmeFrame(MmeFrame::VS, 0xA06D, 25)},
        {"ThunderResetToFactoryDefaultsConfirm", MmeFrame(MmeFrame::VS, 0xA07D, 21)},
        {"ThunderWriteModuleDataToNvramPTSConfirm", MmeFrame(MmeFrame::VS, 0xA081, 22)},
        {"ThunderModuleOperationReadConfirm",
         MmeFrame(MmeFrame::VS, 0xA0B1, 47).Bytes(28, {1}).Set16(31, 18)},
        {"ThunderModuleOperationStartWriteSessionConfirm",
         MmeFrame(MmeFrame::VS, 0xA0B1, 42).Bytes(28, {1}).Set16(29, 0x10).Set16(31, 13)},
        {"ThunderModuleOperationWriteModuleConfirm",
         MmeFrame(MmeFrame::VS, 0xA0B1, 52).Bytes(28, {1}).Set16(29, 0x11).Set16(31, 23)},
        {"ThunderModuleOperationCommitModulesConfirm",
         MmeFrame(MmeFrame::VS, 0xA0B1, 46).Bytes(28, {1}).Set16(29, 0x12).Set16(31, 17)},
        {"ThunderToneMapCharacteristicsConfirm", MmeFrame(MmeFrame::VS, 0xA071, 603)},
        {"ThunderToneMapCharacteristicsV1Confirm",
         MmeFrame(MmeFrame::V1VS, 0xA071, 44).Set16(38, 1).Resize(45)},
        {"ThunderVsSlaveMembershipConfirm", MmeFrame(MmeFrame::VS, 0xA079, 21)},
        {"ThunderClassificationConfirm", MmeFrame(MmeFrame::VS, 0xA089, 21)},
        {"ThunderRxToneMapCharacteristicsConfirm", MmeFrame(MmeFrame::VS, 0xA091, 605)},
        {"ThunderRxToneMapCharacteristicsV1Confirm",
         MmeFrame(MmeFrame::V1VS, 0xA091, 48).Set16(38, 2).Resize(49)},
        {"ThunderVsSlaveRegistrationStatusIndication", MmeFrame(MmeFrame::VS, 0xA0A2, 28)},
        {"ThunderVsBandwidthLimitingConfirm", MmeFrame(MmeFrame::VS, 0xA0A5, 21)},
        {"ThunderDiagnosticNetworkProbeConfirm", MmeFrame(MmeFrame::VS, 0xA0B5, 53).Bytes(23, {1})},
        {"ThunderPowerLineLinkStatusConfirm", MmeFrame(MmeFrame::VS, 0xA0B9, 22)},
        {"ThunderEnumerationIdTableConfirm", MmeFrame(MmeFrame::VS, 0xA0DD, 32).Set32(21, 1)},
        {"ThunderGPIOStateChangeConfirm", MmeFrame(MmeFrame::VS, 0xA0BD, 30).Bytes(25, {1})},
        {"ThunderGPIOStateChangeRxIndication", MmeFrame(MmeFrame::VS, 0xA0BE, 30).Bytes(25, {1})},
        {"ThunderMultiportLinkStatusConfirm", MmeFrame(MmeFrame::VS, 0xA0D1, 29).Bytes(22, {1})},
        {"ThunderMdioCommandConfirm", MmeFrame(MmeFrame::VS, 0xA09D, 25)},
        {"ThunderGetPropertyConfirm", MmeFrame(MmeFrame::VS, 0xA0F9, 40).Set32(32, 4)},
        {"ThunderAccessLevelControlConfirm", MmeFrame(MmeFrame::VS, 0xA149, 24)},
        {"ThunderGetWatchdogReportConfirm", MmeFrame(MmeFrame::VS, 0xA02E, 28)},
        {"ThunderReadFirmwareConfirm", MmeFrame(MmeFrame::VS, 0xA065, 31)},
        {"PantherWriteAndExecuteAppletConfirm", MmeFrame(MmeFrame::VS, 0xA099, 80)},
        {"PantherPibCustomizationConfirm", MmeFrame(MmeFrame::VS, 0xA231, 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // A new recorder for each frame keeps calls from earlier rows out of the comparison.
        Recorder<CDispatcher> dispatcher;
        EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, c.frame));
        EXPECT_EQ(dispatcher.calls, std::vector<std::string>{c.handler});
        EXPECT_EQ(dispatcher.last, vxtest::kDevice);

        Recorder<CDispatcher> shortFrame;
        // The short frame is still accepted by the dispatcher, since its address and ethertype are
        // right. It must end in the unknown handler, as a typed record would promise bytes that
        // are not there.
        EXPECT_TRUE(shortFrame.Dispatch(vxtest::kHost, c.frame.Shorter()));
        EXPECT_EQ(shortFrame.calls, std::vector<std::string>{"Unknown"});

        // To a group address it is accepted too; to a foreign unicast address not at all.
        MmeFrame broadcast(c.frame);
        broadcast.Put(0, CMACAddress::Broadcast());
        Recorder<CDispatcher> group;
        EXPECT_TRUE(group.Dispatch(vxtest::kHost, broadcast));
        EXPECT_EQ(group.calls, std::vector<std::string>{c.handler});
        MmeFrame foreign(c.frame);
        foreign.Put(0, vxtest::kOther);
        Recorder<CDispatcher> other;
        // False means the frame was not taken at all, so the unknown handler must stay silent too.
        // That differs from the short frame above, which is taken but not recognised.
        EXPECT_FALSE(other.Dispatch(vxtest::kHost, foreign));
        EXPECT_TRUE(other.calls.empty());
    }
}

// Separates the two kinds of refusal. Another ethertype, or fewer than the 14 bytes of an Ethernet
// header, gives false and no call; a frame of this family that cannot be interpreted gives true
// and a call to the unknown handler.
TEST(HomePlugAvDispatcher, DeclinesOtherFamiliesAndShortFrames) {
    Recorder<CDispatcher> dispatcher;
    EXPECT_FALSE(dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA001, 87, 0x887B)));
    // With 13 bytes the ethertype itself is incomplete, so the family cannot be determined.
    EXPECT_FALSE(dispatcher.Dispatch(vxtest::kHost, MmeFrame(std::vector<unsigned char>(13, 0xFF))));
    EXPECT_TRUE(dispatcher.calls.empty());
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA0FE, 60)));
    // Exactly the Ethernet header: the family is known, but there is no message type left to read,
    // so the frame counts as unknown even though 0xA001 was asked for.
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA001, 14)));
    EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"Unknown", "Unknown"}));
}

// Both frames have type 0xA039 and 100 bytes, which is above the minimum of either layout (39 and
// 60). The size can therefore not decide, and the header version has to.
TEST(HomePlugAvDispatcher, VersionDecidesBetweenNetworkInfoLayouts) {
    Recorder<CDispatcher> dispatcher;
    dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::V1VS, 0xA039, 100));
    dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA039, 100));
    EXPECT_EQ(dispatcher.calls,
              (std::vector<std::string>{"ThunderNetworkInfoV1Confirm", "ThunderNetworkInfoConfirm"}));
}

// The same question for two more types. 700 bytes exceed the 603 and 605 bytes the older layouts
// need, so choosing the layout by size alone would be ambiguous here.
TEST(HomePlugAvDispatcher, VersionDecidesBetweenToneMapLayouts) {
    Recorder<CDispatcher> dispatcher;
    dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::V1VS, 0xA091, 700));
    dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA091, 700));
    dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::V1VS, 0xA071, 700));
    dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA071, 700));
    EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"ThunderRxToneMapCharacteristicsV1Confirm",
                                                          "ThunderRxToneMapCharacteristicsConfirm",
                                                          "ThunderToneMapCharacteristicsV1Confirm",
                                                          "ThunderToneMapCharacteristicsConfirm"}));
}

namespace {

// A Gigle frame: ethertype 0x8912, version 1, the Gigle OUI and message id 1.
MmeFrame GigleFrame(uint16_t mmtype, size_t size) {
    // The write at 19 covers the OUI and the id, up to offset 22, and the final Resize sets the
    // requested size again. Callers here ask for 23 bytes or more, so the header stays whole.
    return MmeFrame(MmeFrame::V1VS, mmtype, size, 0x8912).Bytes(19, {0x00, 0x1F, 0x84, 0x01}).Resize(size);
}

} // namespace

// Besides reaching the right handler, each row is repeated under the other ethertype, because the
// two families use overlapping type numbers. 0xA011, for example, is the authorize confirm here
// and ThunderGetNVMParams under HomePlug AV.
TEST(HomePlugAvDispatcher, EachGigleMessageReachesItsHandler) {
    struct Case {
        const char* handler;
        uint16_t mmtype;
        size_t size;
    } cases[] = {
        {"GigleAuthorizeConfirm", 0xA011, 24},      {"GigleAuthorizeIndication", 0xA012, 24},
        {"GigleDiscoveryConfirm", 0xA071, 25},      {"GigleStaRestartConfirm", 0xA021, 23},
        {"GigleFactoryResetConfirm", 0xA055, 23},   {"GigleGetParamConfirm", 0xA05D, 26},
        {"GigleGetDebugConfirm", 0xA061, 23},       {"GigleInfoConfirm", 0xA04D, 53},
        {"GigleNetworkInfoConfirm", 0xA029, 24},    {"GigleNetworkStatsConfirm", 0xA02D, 24},
        {"GigleGetNewStaConfirm", 0xA015, 24},      {"GigleSetKeyConfirm", 0xA019, 24},
        {"GigleSetParamConfirm", 0xA059, 24},       {"GigleHdrCfgParamSetConfirm", 0xA07D, 23},
        {"GigleLinkStatsConfirm", 0xA095, 163},     {"GigleGetToneInfoConfirm", 0xA091, 1180},
        {"GigleChannelMonitorConfirm", 0xA041, 33}, {"GigleChannelMonitorIndication", 0xA042, 23},
        {"GigleUpgradeConfirm", 0xA051, 60},        {"GigleErrorConfirm", 0xA069, 24},
        {"GigleUkeCmdConfirm", 0xA08D, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        Recorder<CDispatcher> dispatcher;
        EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, GigleFrame(c.mmtype, c.size)));
        EXPECT_EQ(dispatcher.calls, std::vector<std::string>{c.handler});
        EXPECT_EQ(dispatcher.last, vxtest::kDevice);

        // The same bytes under the HomePlug AV ethertype never reach a Gigle handler.
        MmeFrame thunder = GigleFrame(c.mmtype, c.size);
        // Only the two ethertype bytes change, in network order, so any difference in the outcome
        // is due to them.
        thunder.Bytes(12, {0x88, 0xE1});
        Recorder<CDispatcher> other;
        EXPECT_TRUE(other.Dispatch(vxtest::kHost, thunder));
        // Exactly one call is required before calls[0] may be read.
        ASSERT_EQ(other.calls.size(), 1u);
        // Which handler runs is left open, since some of these frames could satisfy a Thunder
        // message and others end as unknown. The recorded name must just not be a Gigle one.
        EXPECT_EQ(other.calls[0].find("Gigle"), std::string::npos);
    }
}

TEST(HomePlugAvDispatcher, GigleFramesNeverReachThunderHandlers) {
    Recorder<CDispatcher> dispatcher;
    // 37 bytes is the size at which ThunderGetNVMParams accepts type 0xA011, so this frame is long
    // enough for both families and the ethertype has to settle it.
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, GigleFrame(0xA011, 37)));
    // A Thunder header under the Gigle ethertype fits neither family's layout and must become
    // unknown, not fall through to the Thunder handlers.
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA011, 37, 0x8912)));
    EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"GigleAuthorizeConfirm", "Unknown"}));
    // The first argument is the address of the receiving adapter. The frame is addressed to kHost,
    // so for an adapter with another address it is foreign and is declined.
    EXPECT_FALSE(dispatcher.Dispatch(vxtest::kOther, GigleFrame(0xA011, 37)));
}

// Sends a message in three parts and expects a single handler call after the last. A second run
// uses a type without a handler, so that the rebuilt frame itself can be inspected byte by byte.
TEST(HomePlugAvReassemblingDispatcher, JoinsFragmentsInOrder) {
    vxtest::CLogCapture log;
    Recorder<CReassemblingDispatcher> dispatcher;
    // Byte 17 is the number that ties the parts of one message together. In byte 18 the low half
    // is this part's index and the high half the last index: 0x20, 0x21 and 0x22 are the three
    // parts of one message.
    auto fragment = [](unsigned char f, std::initializer_list<unsigned char> payload) {
        MmeFrame frame(MmeFrame::V1, 0x6021, 19);
        frame.Bytes(17, {0x05, f});
        // The frame begins as a bare 19-byte header and grows by the payload, so each part
        // contains nothing but the bytes listed by the caller.
        frame.Bytes(19, payload);
        return frame;
    };
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, fragment(0x20, {0, 0, 2, 1, 2, 3})));
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, fragment(0x21, {4, 5, 6, 7})));
    // Dispatch has returned true for both parts, yet no handler may run, not even the unknown one,
    // until the message is complete.
    EXPECT_TRUE(dispatcher.calls.empty());
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, fragment(0x22, {8, 9, 10, 11, 12, 13})));
    ASSERT_EQ(dispatcher.calls, std::vector<std::string>{"BridgingInformationConfirm"});
    // A finished message must leave the table, or it would keep a place that later messages need.
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
    const std::string text = log.Text();
    // The log line gives destination, source, header version, type, the number from byte 17 and
    // byte 18 in hexadecimal.
    EXPECT_NE(text.find("[mme] 020000000001 00B052112233 1 6021 5 20 first fragment\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[mme] 020000000001 00B052112233 1 6021 5 21 next fragment\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("5 22 next fragment\n"), std::string::npos) << text;

    // The rebuilt frame: unfragmented, the payloads in order.
    Recorder<CReassemblingDispatcher> unknown;
    auto typed = [&](unsigned char f, std::initializer_list<unsigned char> payload) {
        MmeFrame frame = fragment(f, payload);
        // No handler exists for 0x60FE, so the rebuilt frame goes to the unknown handler, which
        // keeps a copy of it.
        frame.Set16(15, 0x60FE);
        return frame;
    };
    unknown.Dispatch(vxtest::kHost, typed(0x20, {1}));
    unknown.Dispatch(vxtest::kHost, typed(0x21, {2, 3}));
    unknown.Dispatch(vxtest::kHost, typed(0x22, {4}));
    ASSERT_EQ(unknown.unknown.size(), 1u);
    const std::vector<unsigned char>& frame = unknown.unknown[0];
    // One 19-byte header plus 1 + 2 + 1 payload bytes. The headers of the later parts must not be
    // repeated in the result.
    ASSERT_EQ(frame.size(), 23u);
    // Both fragmentation bytes have to be cleared. Otherwise the validity tests would refuse the
    // rebuilt frame as a fragment, as the last case of the next test shows for byte 18.
    EXPECT_EQ(frame[17], 0);
    EXPECT_EQ(frame[18], 0);
    EXPECT_EQ(std::vector<unsigned char>(frame.begin() + 19, frame.end()),
              (std::vector<unsigned char>{1, 2, 3, 4}));
}

// Follows one message number through faults in a fixed order. Each step depends on what the
// previous one left in the table, so the calls cannot be rearranged.
TEST(HomePlugAvReassemblingDispatcher, GapsAndStrayFragmentsAreDropped) {
    vxtest::CLogCapture log;
    Recorder<CReassemblingDispatcher> dispatcher;
    auto fragment = [](unsigned char sequence, unsigned char f) {
        return MmeFrame(MmeFrame::V1, 0x6021, 30).Bytes(17, {sequence, f});
    };
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, fragment(1, 0x20)));
    // Part 2 arrives while part 1 is expected. The whole pending message is thrown away, since a
    // later part cannot fill the gap.
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, fragment(1, 0x22)));
    EXPECT_NE(log.Text().find("unexpected fragment, flush pending fragments\n"), std::string::npos);
    // This is the part that was missing, but its message has already been dropped, so it now
    // counts as a stray and must not open a new entry.
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, fragment(1, 0x21)));
    EXPECT_NE(log.Text().find("unknown non-first fragment, ignoring\n"), std::string::npos);
    // Index 1 with a last index of 0 contradicts itself. Only a part with index 0 may start a
    // message, so nothing is stored.
    EXPECT_TRUE(dispatcher.Dispatch(vxtest::kHost, fragment(1, 0x01)));
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
    EXPECT_TRUE(dispatcher.calls.empty());

    // A repeated first fragment restarts the message.
    dispatcher.Dispatch(vxtest::kHost, fragment(2, 0x10));
    // The second first part replaces the stored one instead of joining it or taking another place,
    // hence a pending count of 1. With 0x10 the last index is 1, so the single part 0x11 completes
    // the message.
    dispatcher.Dispatch(vxtest::kHost, fragment(2, 0x10));
    EXPECT_EQ(dispatcher.PendingCount(), 1u);
    dispatcher.Dispatch(vxtest::kHost, fragment(2, 0x11));
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
    EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"BridgingInformationConfirm"});

    // Byte 17 zero: no fragment; the version-1 tests refuse it.
    Recorder<CReassemblingDispatcher> plain;
    // The number in byte 17 decides whether reassembly is tried at all: with 0 there the frame
    // goes straight to the normal dispatch, whatever byte 18 says.
    EXPECT_TRUE(plain.Dispatch(vxtest::kHost, fragment(0, 0x21)));
    EXPECT_EQ(plain.calls, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(plain.PendingCount(), 0u);
}

// Checks two limits on memory that incoming frames could otherwise push up: the number of
// unfinished messages and the size of a single rebuilt frame.
TEST(HomePlugAvReassemblingDispatcher, PendingTableIsBounded) {
    vxtest::CLogCapture log;
    Recorder<CReassemblingDispatcher> dispatcher;
    // 0xF0 announces sixteen parts and the other fifteen do not follow, so none of the 40 messages
    // can finish and free its place. The cast is needed because an int variable in a braced list
    // of bytes would be a narrowing error.
    for (int sequence = 1; sequence <= 40; ++sequence)
        dispatcher.Dispatch(
            vxtest::kHost,
            MmeFrame(MmeFrame::V1, 0x6021, 30).Bytes(17, {static_cast<unsigned char>(sequence), 0xF0}));
    EXPECT_EQ(dispatcher.PendingCount(), CReassemblingDispatcher::cMaxPending);
    // The newest messages survive, the oldest were dropped.
    dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::V1, 0x6021, 30).Bytes(17, {40, 0xF1}));
    // Message 1 was displaced by newer ones, so its next part is a stray. It must be ignored, not
    // stored, and the count stays at the limit.
    dispatcher.Dispatch(vxtest::kHost, MmeFrame(MmeFrame::V1, 0x6021, 30).Bytes(17, {1, 0xF1}));
    EXPECT_NE(log.Text().find("unknown non-first fragment, ignoring\n"), std::string::npos);
    EXPECT_EQ(dispatcher.PendingCount(), CReassemblingDispatcher::cMaxPending);

    // A rebuilt frame never grows beyond its cap.
    Recorder<CReassemblingDispatcher> big;
    // Together the two parts would make 40000 + 40000 - 19 = 79981 bytes, which is above the cap.
    MmeFrame first = MmeFrame(MmeFrame::V1, 0x6021, 40000).Bytes(17, {9, 0x20});
    MmeFrame second = MmeFrame(MmeFrame::V1, 0x6021, 40000).Bytes(17, {9, 0x21});
    big.Dispatch(vxtest::kHost, first);
    big.Dispatch(vxtest::kHost, second);
    // Byte 18 announces three parts and only two were sent, so an empty table cannot mean that the
    // message was finished; it was flushed.
    EXPECT_EQ(big.PendingCount(), 0u);
    EXPECT_NE(log.Text().find("unexpected fragment, flush pending fragments\n"), std::string::npos);
}

namespace {

// A minimal request/response task over the HomePlug AV dispatcher: waits for a reset confirm.
class ResetTask : public CRequestResponseTask {
public:
    // The first number is the total time allowed and the second the interval between attempts,
    // both in milliseconds. 1500 / 500 leaves room for three requests.
    ResetTask() : CRequestResponseTask(1500, 500) {}
    // Counts the attempts in place of real traffic, so the test can tell a repeated request from a
    // mere wait.
    int sent = 0;

private:
    void SendRequest() override { ++sent; }
    // Overriding this one handler is what makes the task react to reset confirms. Other messages
    // go to the base class and leave the task open.
    void OnThunderResetDeviceConfirm(const CMACAddress& adapter,
                                     const ThunderResetDevice::CConfirm& confirm) override {
        // Both ends are compared: the adapter the frame came in on and the device that sent it.
        // Without this a confirm from another device would complete the task. Status 0 counts as
        // success and anything else as failure, but either way the task is finished.
        if (adapter == vxtest::kHost && confirm.GetAddress() == vxtest::kDevice)
            ResponseReceived(confirm.GetStatus() == 0 ? eSuccess : eFailure);
    }
};

} // namespace

TEST(HomePlugAvRequestResponseHelper, ConfirmCompletesTheTask) {
    ResetTask task;
    // The first beat sends the request and returns the time to wait until the next one.
    EXPECT_EQ(task.Drumbeat(), 500u);
    EXPECT_EQ(task.sent, 1);
    // A well-formed confirm of another type. PacketIndication returns false for it, and the task
    // must remain open for the answer it is waiting for.
    EXPECT_FALSE(task.GetReceiver().PacketIndication(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA001, 87)));
    EXPECT_FALSE(task.Complete());
    // The 21-byte reset confirm has a zero status, so one call both consumes the frame and ends
    // the task successfully.
    EXPECT_TRUE(task.GetReceiver().PacketIndication(vxtest::kHost, MmeFrame(MmeFrame::VS, 0xA01D, 21)));
    EXPECT_TRUE(task.Complete());
    EXPECT_TRUE(task.Successful());

    ResetTask silent;
    silent.Drumbeat();
    silent.Drumbeat();
    silent.Drumbeat();
    // Three beats have each sent a request, at 0, 500 and 1000 ms of the allowed 1500. The fourth
    // finds the time used up: it returns 0, sends nothing more and completes the task as failed.
    EXPECT_EQ(silent.Drumbeat(), 0u);
    EXPECT_EQ(silent.sent, 3);
    EXPECT_TRUE(silent.Complete());
    EXPECT_FALSE(silent.Successful());
}
