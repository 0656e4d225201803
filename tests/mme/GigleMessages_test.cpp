/*
 * Checks the Gigle message classes at byte level. Requests are built through their constructors
 * and compared with fixed offsets, while confirms and indications start as hand-made frames that
 * must first pass a static IsValid test before the record class reads them. The layout behind
 * these tests is version at byte 14, little-endian type at 15, two fragmentation bytes at 17, OUI
 * at 19, message id at 22 and the payload from 23. Many cases sit on a boundary, with a frame of
 * exactly the smallest accepted size beside one a byte shorter, or a count larger than the record
 * can hold.
 */
#include "MmeTestFrames.h"
#include "mme/GigleMessages.h"
#include "mme/HomePlugAvTools.h"

#include <gtest/gtest.h>

using namespace HomePlugAvMMEs;
using vxtest::LE;
using vxtest::MmeFrame;

namespace {

// A received Gigle frame: ethertype 0x8912, the Gigle OUI and a message id.
MmeFrame GigleFrame(uint16_t mmtype, size_t size, unsigned char id = 1, unsigned char version = 1) {
    // The frame is built with at least 23 bytes so that the writes up to the id at offset 22 have
    // room, whatever size was asked for. The final Resize then cuts it back: a request for 22
    // bytes gives a full header that has lost just its id byte.
    MmeFrame frame(MmeFrame::V1VS, mmtype, std::max<size_t>(size, 23), 0x8912);
    frame.Bytes(14, {version}).Bytes(19, {0x00, 0x1F, 0x84}).Bytes(22, {id});
    return frame.Resize(size);
}

// Returns a copy, so a slice of a temporary packet stays usable after that packet is gone. No
// bounds are checked; the caller must know that offset + length lies within the packet.
std::vector<unsigned char> Slice(const IPacket& packet, size_t offset, size_t length) {
    return std::vector<unsigned char>(packet.Data() + offset, packet.Data() + offset + length);
}

} // namespace

// Ten requests share one table for the common header, and the payloads are compared separately
// afterwards. Sizes follow from 23 header bytes plus payload, for example 23 + 8 = 31 for the
// network statistics request and 23 + 16 + 2 = 41 for the key request.
TEST(GigleMessages, Requests) {
    const CMACAddress d = vxtest::kDevice, s = vxtest::kHost;
    GigleStaRestart::CRequest restart(d, s);
    GigleNetworkInfo::CRequest networkInfo(d, s);
    GigleNetworkStats::CRequest networkStats(d, s);
    GigleInfo::CRequest info(d, s);
    GigleFactoryReset::CRequest reset(d, s);
    GigleGetParam::CRequest getParam(d, s, 0x4B);
    GigleGetParam::CRequest getParamHigh(d, s, 0x125);
    GigleDiscovery::CRequest discovery(CMACAddress::Broadcast(), s);
    GigleAuthorize::CRequest authorize(d, s, "AAAA-BBBB-CCCC-DDDD", vxtest::kOther);
    GigleSetKey::CRequest setKey(d, s, std::string("HomePlugAV"));
    struct Case {
        const char* name;
        // A reference lets one table hold different request classes without slicing them to their
        // base. It requires the requests to be named locals that outlive the table.
        const IPacket& request;
        uint16_t mmtype;
        size_t size;
        // The id is one byte, so a parameter number above 0xFF shows up here with its low byte
        // alone: 0x125 gives 0x25. The full number follows in the payload.
        unsigned char id;
    } cases[] = {
        {"restart", restart, 0xA020, 23, 1},
        {"network info", networkInfo, 0xA028, 25, 1},
        {"network stats", networkStats, 0xA02C, 31, 1},
        {"info", info, 0xA04C, 23, 1},
        {"factory reset", reset, 0xA054, 24, 1},
        {"get param", getParam, 0xA05C, 25, 0x4B},
        {"get param 0x125", getParamHigh, 0xA05C, 25, 0x25},
        {"discovery", discovery, 0xA070, 39, 1},
        {"authorize", authorize, 0xA010, 48, 1},
        {"set key", setKey, 0xA018, 41, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This must be an ASSERT: the lines below read up to offset 22, and a shorter packet would
        // be read past its end.
        ASSERT_EQ(c.request.Size(), c.size);
        EXPECT_EQ(CMACAddress(c.request.Data() + 6), s);
        EXPECT_EQ(c.request.Data()[12], 0x89);
        EXPECT_EQ(c.request.Data()[13], 0x12);
        EXPECT_EQ(c.request.Data()[14], 1);
        EXPECT_EQ(LE(c.request, 15, 2), c.mmtype);
        // Both fragmentation bytes must be zero in a request that is sent whole; the receive tests
        // further down refuse a frame where either is set.
        EXPECT_EQ(LE(c.request, 17, 2), 0u);
        EXPECT_EQ(Slice(c.request, 19, 3), (std::vector<unsigned char>{0x00, 0x1F, 0x84}));
        EXPECT_EQ(c.request.Data()[22], c.id);
    }
    EXPECT_EQ(LE(networkInfo, 23, 2), 0u);
    EXPECT_EQ(LE(networkStats, 23, 8), 0u);
    EXPECT_EQ(reset.Data()[23], 1);
    EXPECT_EQ(Slice(getParam, 23, 2), (std::vector<unsigned char>{0x4B, 0x00}));
    // The payload carries the parameter number as 16 bits, low byte first, so 0x125 becomes 0x25,
    // 0x01 and nothing is lost to the one-byte id.
    EXPECT_EQ(Slice(getParamHigh, 23, 2), (std::vector<unsigned char>{0x25, 0x01}));
    // One request goes to the broadcast address and the other to a device, and they are built
    // independently. Equal bytes show that the 16-byte value depends neither on the destination
    // nor on the moment of construction.
    EXPECT_EQ(Slice(discovery, 23, 16), Slice(GigleDiscovery::CRequest(d, s), 23, 16))
        << "always the same value";

    // The authorize request carries the key derived from the security ID, not the text itself. Its
    // payload is 16 key bytes at 23, a 6-byte address at 39 and three zero bytes at 45, which ends
    // the frame at 48.
    const auto dak = HomePlugAvTools::DeviceAccessKeyFromSecurityID("AAAA-BBBB-CCCC-DDDD");
    EXPECT_EQ(Slice(authorize, 23, 16), std::vector<unsigned char>(dak.begin(), dak.end()));
    EXPECT_EQ(CMACAddress(authorize.Data() + 39), vxtest::kOther);
    EXPECT_EQ(Slice(authorize, 45, 3), std::vector<unsigned char>(3, 0));
    // Given a string, the constructor stores 16 bytes derived from it, so the expected value is a
    // fixed vector. The raw overload tested below must copy its 16 bytes unchanged.
    EXPECT_EQ(Slice(setKey, 23, 16),
              (std::vector<unsigned char>{0x50, 0xD3, 0xE4, 0x93, 0x3F, 0x85, 0x5B, 0x70, 0x40, 0x78, 0x4D,
                                          0xF8, 0x15, 0xAA, 0x8D, 0xB7}));
    EXPECT_EQ(LE(setKey, 39, 2), 0u);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GigleSetKey::CRequest raw(d, s, key);
    EXPECT_EQ(Slice(raw, 23, 16), std::vector<unsigned char>(key, key + 16));
}

// The value begins at offset 28, so the frame size is 28 plus the value length: 38 for ten bytes
// and 28 for an empty value.
TEST(GigleMessages, SetParam) {
    GigleSetParam::CRequest ten(vxtest::kDevice, vxtest::kHost, 0x125, ByteString(10, 0x41));
    ASSERT_EQ(ten.Size(), 38u);
    EXPECT_EQ(LE(ten, 15, 2), 0xA058u);
    EXPECT_EQ(ten.Data()[22], 0x25);
    // The same number appears twice, cut to 0x25 in the id byte and in full here. A reader that
    // took the id alone could not tell 0x125 from 0x25.
    EXPECT_EQ(LE(ten, 23, 2), 0x125u);
    EXPECT_EQ(ten.Data()[25], 1);
    EXPECT_EQ(LE(ten, 26, 2), 10u);
    EXPECT_EQ(ten.Data()[37], 0x41);
    // Index 10 lies just past the ten bytes sent. The record's storage is larger than the packet,
    // so this reads valid memory that Size() does not cover.
    EXPECT_EQ(ten.GetRecord().value[10], 0) << "the rest of the value area is zero";
    GigleSetParam::CRequest empty(vxtest::kDevice, vxtest::kHost, 0x4B, ByteString());
    EXPECT_EQ(empty.Size(), 28u);
    // A value of 2000 bytes is cut to 1474. The packet size and the length field at 26 must shrink
    // together, otherwise the frame would announce more data than it holds.
    GigleSetParam::CRequest tooLong(vxtest::kDevice, vxtest::kHost, 0x4B, ByteString(2000, 1));
    EXPECT_EQ(tooLong.Size(), 28u + 1474u);
    EXPECT_EQ(LE(tooLong, 26, 2), 1474u);
}

// Starts from one acceptable frame and changes a single property at a time, so a failing line
// points at one rule. Versions 1 and 2 are accepted, while 0 and 3 lie just outside on either
// side.
TEST(GigleMessages, HeaderTests) {
    EXPECT_TRUE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 23), 0xA04D));
    EXPECT_TRUE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 23, 1, 2), 0xA04D)) << "version 2";
    EXPECT_FALSE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 23, 1, 0), 0xA04D));
    EXPECT_FALSE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 23, 1, 3), 0xA04D));
    EXPECT_FALSE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 22), 0xA04D));
    EXPECT_FALSE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 23).Bytes(17, {1}), 0xA04D)) << "fragmented";
    EXPECT_FALSE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 23).Bytes(18, {0x10}), 0xA04D)) << "fragmented";
    EXPECT_FALSE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 23).Bytes(21, {0x85}), 0xA04D)) << "other OUI";
    EXPECT_FALSE(GigleMmeHdr::IsValid(GigleFrame(0xA04D, 23, 2), 0xA04D));
    // The frame that IsValid has just refused for its id 2 passes here. Messages whose id carries
    // a parameter number or varies otherwise need this variant.
    EXPECT_TRUE(GigleMmeHdr::IsValidSkipIdCheck(GigleFrame(0xA04D, 23, 2), 0xA04D));
    EXPECT_TRUE(GigleMmeHdr::IsValidFragmented(GigleFrame(0xA042, 23, 7), 0xA042, 0));
    // Byte 17 still has to be zero in this variant: a frame with 1 there is refused even when 1 is
    // passed as the last argument.
    EXPECT_FALSE(GigleMmeHdr::IsValidFragmented(GigleFrame(0xA042, 23).Bytes(17, {1}), 0xA042, 1));

    GigleMmeHdr built(vxtest::kDevice, vxtest::kHost, 0xA05C, 0x4B);
    EXPECT_EQ(built.id, 0x4B);
    // Type() must give the ethertype as a number in host order, although the frame stores it as
    // 0x89, 0x12.
    EXPECT_EQ(built.hdr.eth.Type(), 0x8912);
}

// Runs the same probes against every table row's IsValid. The payload bytes are zero, so for
// messages with a list the minimum is that of an empty list; the network statistics confirm, for
// instance, needs 24 bytes for the header and a count of 0.
TEST(GigleMessages, ReceiveRecordTests) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the IsValid functions are static and share
        // this signature.
        bool (*valid)(const IPacket&);
        uint16_t mmtype;
        size_t minimum;
        // True where the message must carry id 1. Where it is false, as for the parameter
        // confirms, any check of the id would reject legitimate answers.
        bool idTested;
    } cases[] = {
        {"Authorize", &GigleAuthorize::CConfirm::IsValid, 0xA011, 24, true},
        {"AuthorizeInd", &GigleAuthorize::CIndication::IsValid, 0xA012, 24, false},
        {"GetNewSta", &GigleGetNewSta::CConfirm::IsValid, 0xA015, 24, true},
        {"SetKey", &GigleSetKey::CConfirm::IsValid, 0xA019, 24, true},
        {"StaRestart", &GigleStaRestart::CConfirm::IsValid, 0xA021, 23, true},
        {"NetworkInfo", &GigleNetworkInfo::CConfirm::IsValid, 0xA029, 24, true},
        {"NetworkStats", &GigleNetworkStats::CConfirm::IsValid, 0xA02D, 24, true},
        {"ChannelMonitor", &GigleChannelMonitor::CConfirm::IsValid, 0xA041, 33, true},
        {"ChannelMonitorInd", &GigleChannelMonitor::CIndication::IsValid, 0xA042, 23, false},
        {"Info", &GigleInfo::CConfirm::IsValid, 0xA04D, 53, true},
        {"Upgrade", &GigleUpgrade::CConfirm::IsValid, 0xA051, 60, false},
        {"FactoryReset", &GigleFactoryReset::CConfirm::IsValid, 0xA055, 23, true},
        {"SetParam", &GigleSetParam::CConfirm::IsValid, 0xA059, 24, false},
        {"GetParam", &GigleGetParam::CConfirm::IsValid, 0xA05D, 26, false},
        {"GetDebug", &GigleGetDebug::CConfirm::IsValid, 0xA061, 23, false},
        {"Error", &GigleError::CConfirm::IsValid, 0xA069, 24, false},
        {"Discovery", &GigleDiscovery::CConfirm::IsValid, 0xA071, 25, true},
        {"HdrCfgParamSet", &GigleHdrCfgParamSet::CConfirm::IsValid, 0xA07D, 23, false},
        {"UkeCmd", &GigleUkeCmd::CConfirm::IsValid, 0xA08D, 24, false},
        {"GetToneInfo", &GigleGetToneInfo::CConfirm::IsValid, 0xA091, 1180, true},
        {"LinkStats", &GigleLinkStats::CConfirm::IsValid, 0xA095, 163, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.valid(GigleFrame(c.mmtype, c.minimum)));
        EXPECT_TRUE(c.valid(GigleFrame(c.mmtype, c.minimum, 1, 2)));
        // At a minimum of 23 there is no payload byte to remove; the frame of 22 bytes, which
        // lacks part of the header, is covered by the header tests.
        if (c.minimum > 23) {
            EXPECT_FALSE(c.valid(GigleFrame(c.mmtype, c.minimum - 1)));
        }
        EXPECT_FALSE(c.valid(GigleFrame(c.mmtype, c.minimum, 1, 0)));
        EXPECT_FALSE(c.valid(GigleFrame(c.mmtype, c.minimum).Bytes(17, {1, 0x10})));
        // The probe uses id 2, so the expected result is the opposite of idTested. One line thus
        // covers both kinds of message.
        EXPECT_EQ(c.valid(GigleFrame(c.mmtype, c.minimum, 2)), !c.idTested);
    }
}

TEST(GigleMessages, InfoBootMessage) {
    // Builds an info confirm with a count at 47, that many 5-byte entries from 48, a 5-byte block
    // whose last byte is the text length, and then the text. With two entries the block starts at
    // 48 + 10 = 58, the length is at 62, and "Hello" fills 63 to 67, which gives 68 bytes.
    auto info = [](unsigned char entries, const std::string& boot, size_t extra = 0) {
        MmeFrame frame = GigleFrame(0xA04D, 48);
        frame.Set32(31, 0x01020304).Bytes(47, {entries});
        // The block must be allocated before the text is added: with an empty text nothing else
        // would extend the frame as far as the length byte.
        frame.Resize(48 + 5 * entries + 5);
        frame.Bytes(52 + 5 * entries, {static_cast<unsigned char>(boot.size())});
        frame.Text(53 + 5 * entries, boot);
        return frame.Resize(frame.Size() + extra);
    };
    const MmeFrame two = info(2, "Hello");
    ASSERT_EQ(two.Size(), 68u);
    EXPECT_TRUE(GigleInfo::CConfirm::IsValid(two));
    EXPECT_FALSE(GigleInfo::CConfirm::IsValid(two.Shorter()));
    EXPECT_FALSE(GigleInfo::CConfirm::IsValid(info(2, "").Shorter())) << "the block must be there";
    EXPECT_EQ(GigleInfo::CConfirm::SkipUcodeData(two), two.Data() + 58);
    const GigleInfo::CConfirm confirm(two);
    EXPECT_EQ(confirm.GetFirmwareVersion(), 0x01020304u);
    EXPECT_EQ(confirm.GetBootMessage(), "Hello");
    // The second overload works on the record held inside the confirm, so the pointer has to be
    // measured from that record and not from the received frame.
    EXPECT_EQ(GigleInfo::CConfirm::SkipUcodeData(confirm.GetRecord()),
              reinterpret_cast<const unsigned char*>(&confirm.GetRecord()) + 58);

    struct Case {
        std::string boot;
        std::string message;
        // Taken from the first character after "Version ", wherever that stands in the text: "fw
        // Version 2.4.1-b" gives 2 and "Version 10.1" gives 1. A character that is no digit, or
        // none at all, gives 0, and a text without the marker gives 3.
        int major;
    } cases[] = {
        {"\nBoot OK\nVersion 3.1.7\n\n", "Boot OK\nVersion 3.1.7", 3},
        {"Boot OK", "Boot OK", 3},
        {"Version X", "Version X", 0},
        {"fw Version 2.4.1-b", "fw Version 2.4.1-b", 2},
        {"Version 10.1", "Version 10.1", 1},
        {"Version ", "Version ", 0}, // only line feeds are trimmed
        {"\n\n\n", "", 3},
        {"", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boot);
        const GigleInfo::CConfirm parsed(info(0, c.boot));
        EXPECT_EQ(parsed.GetBootMessage(), c.message);
        EXPECT_EQ(parsed.GetMajorFirmwareVersion(), c.major);
    }

    // A frame longer than the record: the message stops at the record's end.
    const MmeFrame longest = info(255, std::string(255, 'a'));
    // The text starts at 53 + 5 * 255 = 1328 and the frame ends at 1583. The record holds 1514
    // bytes, so 186 characters of the 255 can be returned even though IsValid accepts the frame.
    ASSERT_EQ(longest.Size(), 53u + 1275u + 255u);
    ASSERT_TRUE(GigleInfo::CConfirm::IsValid(longest));
    EXPECT_EQ(GigleInfo::CConfirm(longest).GetBootMessage(), std::string(1514 - 1328, 'a'));
}

// Two confirms carry a count at 23 and fixed-size entries from 24: 10 bytes for a station and 19
// for a network. Two stations therefore need 44 bytes and three networks 81, and one byte less is
// refused.
TEST(GigleMessages, NetworkAndStationLists) {
    MmeFrame stats = GigleFrame(0xA02D, 44).Bytes(23, {2});
    // A station is a 6-byte address followed by two 16-bit rates, of which the low 11 bits count.
    // 0x0915 & 0x07FF is 277, and 0xF801 in the second station masks to 1.
    stats.Put(24, vxtest::kOther).Set16(30, 0x0915).Set16(32, 0x07FF).Set16(42, 0xF801);
    ASSERT_TRUE(GigleNetworkStats::CConfirm::IsValid(stats));
    EXPECT_FALSE(GigleNetworkStats::CConfirm::IsValid(stats.Shorter()));
    const auto stations = GigleNetworkStats::CConfirm(stats).GetStations();
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations.front().GetAddress(), vxtest::kOther);
    EXPECT_EQ(stations.front().GetTxRawRate(), 277);
    // The coded rate is the raw rate times 16 / 21: 277 * 16 / 21 is about 211.05.
    EXPECT_NEAR(stations.front().GetTxCodedRate(), 211.05, 0.01);
    EXPECT_EQ(stations.front().GetRxRawRate(), 2047);
    EXPECT_EQ(stations.back().GetRxRawRate(), 1);
    EXPECT_DOUBLE_EQ(stations.back().GetRxCodedRate(), 16.0 / 21.0);

    MmeFrame networks = GigleFrame(0xA029, 81).Bytes(23, {3});
    networks.Bytes(24 + 8, {0x2A}).Put(24 + 10, vxtest::kOther).Bytes(24 + 19 + 8, {0x2B});
    ASSERT_TRUE(GigleNetworkInfo::CConfirm::IsValid(networks));
    EXPECT_FALSE(GigleNetworkInfo::CConfirm::IsValid(networks.Shorter()));
    const auto list = GigleNetworkInfo::CConfirm(networks).GetNetworks();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front().GetTEI(), 0x2A);
    EXPECT_EQ(list.front().GetCCoAddress(), vxtest::kOther);
    EXPECT_EQ((++list.begin())->GetTEI(), 0x2B);

    // Counts beyond the record: the lists stop at what it holds.
    MmeFrame allNetworks = GigleFrame(0xA029, 24 + 19 * 255).Bytes(23, {255});
    ASSERT_TRUE(GigleNetworkInfo::CConfirm::IsValid(allNetworks));
    // The frame does hold 255 entries, but the record copy does not. 78 networks end at 24 + 78 *
    // 19 = 1506 and 149 stations at 24 + 149 * 10 = 1514; the next entry would be incomplete.
    EXPECT_EQ(GigleNetworkInfo::CConfirm(allNetworks).GetNetworks().size(), 78u);
    MmeFrame allStations = GigleFrame(0xA02D, 24 + 10 * 255).Bytes(23, {255});
    ASSERT_TRUE(GigleNetworkStats::CConfirm::IsValid(allStations));
    EXPECT_EQ(GigleNetworkStats::CConfirm(allStations).GetStations().size(), 149u);

    // The value 2 at byte 23 raises the accepted minimum from 24 bytes to 45.
    MmeFrame newSta = GigleFrame(0xA015, 23 + 22).Bytes(23, {2});
    EXPECT_TRUE(GigleGetNewSta::CConfirm::IsValid(newSta));
    EXPECT_FALSE(GigleGetNewSta::CConfirm::IsValid(newSta.Shorter()));
}

TEST(GigleMessages, DiscoveryAndParameters) {
    for (unsigned char kind : {0, 1, 2, 3, 4}) {
        const GigleDiscovery::CConfirm confirm(GigleFrame(0xA071, 25).Bytes(23, {kind}));
        // The cast prints the kind as a number in a failure message; an unsigned char would appear
        // as a control character.
        EXPECT_EQ(confirm.IsRemote(), kind == 2 || kind == 3) << int(kind);
    }
    // The length byte says 80 and 70 characters are present, but the name is limited to 64. Later
    // the length is 10 with a zero at offset 30, so the name ends after the five characters at 25
    // to 29.
    MmeFrame named = GigleFrame(0xA071, 25).Bytes(23, {1, 80}).Text(25, std::string(70, 'n'));
    EXPECT_EQ(GigleDiscovery::CConfirm(named).GetStationHFID(), std::string(64, 'n'));
    named.Bytes(24, {10}).Bytes(30, {0});
    EXPECT_EQ(GigleDiscovery::CConfirm(named).GetStationHFID(), "nnnnn");

    MmeFrame param = GigleFrame(0xA05D, 26, 0x4B).Bytes(23, {2}).Set16(24, 3);
    // Element size 2 times count 3 makes six data bytes, so the seventh, 'g', must not be
    // returned. GetData keeps the embedded zero, whereas GetDataString stops at it.
    param.Bytes(26, {'a', 'b', 0, 'd', 'e', 'f', 'g'});
    ASSERT_TRUE(GigleGetParam::CConfirm::IsValid(param));
    const GigleGetParam::CConfirm confirm(param);
    EXPECT_EQ(confirm.GetMsgId(), 0x4B);
    EXPECT_EQ(confirm.GetElementSize(), 2);
    EXPECT_EQ(confirm.GetElementCount(), 3);
    EXPECT_EQ(confirm.GetData(), (ByteString{'a', 'b', 0, 'd', 'e', 'f'}));
    EXPECT_EQ(confirm.GetDataString(), "ab");
    // 0xFF * 0xFFFF asks for over 16 million bytes. The result is limited to 1478, so neither the
    // fields nor the 26-byte frame decide how much memory is read.
    const GigleGetParam::CConfirm huge(GigleFrame(0xA05D, 26).Bytes(23, {0xFF}).Set16(24, 0xFFFF));
    EXPECT_EQ(huge.GetData().size(), 1478u);
    EXPECT_EQ(huge.GetDataString(), "");

    EXPECT_EQ(GigleSetParam::CConfirm(GigleFrame(0xA059, 24, 0x25)).GetMsgId(), 0x25);
    EXPECT_EQ(GigleAuthorize::CConfirm(GigleFrame(0xA011, 24).Bytes(23, {5})).GetStatus(), 5);
    // The frame ends with its header, and the record still yields a defined result of 0.
    EXPECT_EQ(GigleStaRestart::CConfirm(GigleFrame(0xA021, 23)).GetResult(), 0);
    const GigleChannelMonitor::CIndication indication(GigleFrame(0xA042, 40));
    // The frame's own length, 40, has to survive the copy into the record, since a channel monitor
    // indication varies in size from 23 bytes upwards.
    EXPECT_EQ(indication.GetFrameLength(), 40u);
    EXPECT_EQ(indication.GetAddress(), vxtest::kDevice);
}
