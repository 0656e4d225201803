/*
 * Tests the HomePlug 1.0 and Turbo messages in three steps: requests compared byte for byte,
 * hand-made answers sent through a dispatcher that records which handler ran, and decoded values
 * such as rates and names. Small builders write the shared header, and the individual tests then
 * overwrite single bytes. In the dispatch cases two lengths matter independently, the real frame
 * size and the length byte at offset 16, which counts the data from offset 17 on.
 */
#include "MmeTestFrames.h"
#include "mme/HomePlug10Dispatcher.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace HomePlugMMEs;
using vxtest::kHost;
using vxtest::MmeFrame;

namespace {

const CMACAddress kAdapter(0x00, 0x04, 0x87, 0x01, 0x02, 0x03);

typedef std::vector<unsigned char> Bytes;

Bytes Of(const IPacket& packet) {
    return Bytes(packet.Data(), packet.Data() + packet.Size());
}

// A HomePlug 1.0 frame to the host: header with MCTRL 1, type and MELEN, then data.
MmeFrame Frame(unsigned char type, unsigned char melen, size_t size, const CMACAddress& destination = kHost) {
    MmeFrame frame(Bytes(size, 0));
    frame.Put(0, destination).Put(6, kAdapter).Bytes(12, {0x88, 0x7B, 0x01, type, melen});
    return frame;
}
// The vendor part takes four data bytes, the OUI at 17 and the opcode at 20, so the smallest
// consistent length is 4 and the message's own data starts at 21.
MmeFrame Turbo(unsigned char opcode, unsigned char melen, size_t size) {
    return Frame(0x02, melen, size).Bytes(17, {0x00, 0x04, 0x87, opcode});
}
MmeFrame Host(unsigned char subOpcode, unsigned char melen, size_t size) {
    return Frame(0x13, melen, size).Bytes(17, {subOpcode});
}

class Recorder : public CDispatcher {
public:
    std::vector<std::string> calls;
    void OnSetNetworkEncKeyConfirm(const CMACAddress&, const SetNetworkEncKey::CConfirm&) override {
        calls.push_back("SetNetworkEncKey");
    }
    void OnParamsAndStatsResponse(const CMACAddress&, const ParamsAndStats::CResponse& r) override {
        calls.push_back("ParamsAndStats");
        // Checked inside the handler because the response object belongs to the dispatcher's call.
        // The address must be the frame's sender, not the receiving host.
        EXPECT_EQ(r.GetAddress(), kAdapter);
    }
    void OnSetLocalParamsExtResponse(const CMACAddress&, const SetLocalParamsExt::CResponse&) override {
        calls.push_back("SetLocalParamsExt");
    }
    void OnInt51NetStatResponse(const CMACAddress&, const Int51NetStat::CResponse&) override {
        calls.push_back("Int51NetStat");
    }
    void OnTurboDeviceDescriptionResponse(const CMACAddress&,
                                          const TurboDeviceDescription::CResponse&) override {
        calls.push_back("TurboDeviceDescription");
    }
    void OnTurboChannelCapacitiesResponse(const CMACAddress&,
                                          const TurboChannelCapacities::CResponse&) override {
        calls.push_back("TurboChannelCapacities");
    }
    void OnTurboMacHostGetFirmwareVersionResponse(const CMACAddress&,
                                                  const TurboMacHostGetFirmwareVersion::CResponse&) override {
        calls.push_back("FirmwareVersion");
    }
    void OnTurboMacHostGetNetworkEncryptionKeyResponse(
        const CMACAddress&, const TurboMacHostGetNetworkEncryptionKey::CResponse&) override {
        calls.push_back("NetworkEncryptionKey");
    }
    // Catches the frames that belong to this family but match no message, so a rejected frame
    // leaves a visible entry instead of silence.
    void OnUnknownMme(const CMACAddress&, const IPacket&) override { calls.push_back("Unknown"); }
};

} // namespace

TEST(HomePlug10Messages, RequestLayouts) {
    // Destination, source and ethertype 0x887B, shared by the expected requests and written out so
    // that the test does not depend on the class it checks.
    const Bytes eth = {0x00, 0x04, 0x87, 0x01, 0x02, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0x7B};
    auto withEth = [&](Bytes rest) {
        Bytes bytes = eth;
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    // After the Ethernet header come the control byte 0x01, the type and the length. The length
    // counts only what follows: 0 here, 4 for OUI plus opcode, and 5 when one argument byte is
    // added.
    EXPECT_EQ(Of(ParamsAndStats::CRequest(kAdapter, kHost)), withEth({0x01, 0x07, 0x00}));
    EXPECT_EQ(Of(TurboDeviceDescription::CRequest(kAdapter, kHost)),
              withEth({0x01, 0x02, 0x04, 0x00, 0x04, 0x87, 0x10}));
    EXPECT_EQ(Of(TurboChannelCapacities::CRequest(kAdapter, kHost, 1)),
              withEth({0x01, 0x02, 0x05, 0x00, 0x04, 0x87, 0x18, 0x01}));
    Bytes int51 = withEth({0x01, 0x1A, 187, 0x80});
    // 17 header bytes plus 187 data bytes make 204. Only the first data byte, 0x80, is set; it
    // tells a request from a response, which has that bit clear.
    int51.resize(204, 0);
    EXPECT_EQ(Of(Int51NetStat::CRequest(kAdapter, kHost)), int51);
}

TEST(HomePlug10Messages, DispatchOrderAndValidity) {
    struct Case {
        const char* handler;
        // Valid rows use the smallest frame, such as 17 + 22 = 39 for type 0x08. Length 21 in a
        // 60-byte frame fails because the announced data is too short, and length 23 in 39 bytes
        // fails because it points one byte past the end.
        MmeFrame frame;
    } cases[] = {
        {"SetNetworkEncKey", Frame(0x06, 0, 17)},
        {"ParamsAndStats", Frame(0x08, 22, 39)},
        {"Unknown", Frame(0x08, 21, 60)},                   // data too short
        {"Unknown", Frame(0x08, 23, 39)},                   // MELEN beyond the frame
        {"Unknown", Frame(0x08, 22, 39).Bytes(14, {0x80})}, // no entries
        {"SetLocalParamsExt", Frame(0x19, 51, 68)},
        {"Int51NetStat", Frame(0x1A, 187, 204)},
        {"Unknown", Frame(0x1A, 187, 204).Bytes(17, {0x80})}, // an echoed request
        {"TurboDeviceDescription", Turbo(0x90, 11, 28)},
        {"Unknown", Turbo(0x90, 10, 28)},
        {"Unknown", Turbo(0x10, 11, 28)},                   // the request opcode
        {"Unknown", Turbo(0x90, 11, 28).Bytes(19, {0x88})}, // another OUI
        {"TurboChannelCapacities", Turbo(0x98, 4, 21)},
        {"FirmwareVersion", Host(0x20, 1, 18)},
        {"Unknown", Host(0x20, 0, 18)},
        {"NetworkEncryptionKey", Host(0x21, 10, 27)},
        {"Unknown", Host(0x21, 9, 27)},
        {"Unknown", Frame(0x55, 0, 17)},
    };
    for (const Case& c : cases) {
        Recorder dispatcher;
        // Dispatch returns true for unknown messages too: the result says that the frame belongs
        // to this family and this host, not that a specific handler took it.
        EXPECT_TRUE(dispatcher.Dispatch(kHost, c.frame)) << c.handler;
        EXPECT_EQ(dispatcher.calls, std::vector<std::string>{c.handler});
    }
    Recorder dispatcher;
    EXPECT_TRUE(dispatcher.Dispatch(kHost, Frame(0x08, 22, 39, CMACAddress::Broadcast())));
    // The next three frames are refused outright, for a foreign unicast address, another ethertype
    // and a frame cut too short. The single call recorded at the end stems from the broadcast
    // frame, so not even the unknown handler ran.
    EXPECT_FALSE(dispatcher.Dispatch(kHost, Frame(0x08, 22, 39, vxtest::kOther)));
    EXPECT_FALSE(dispatcher.Dispatch(kHost, Frame(0x08, 22, 39).Bytes(12, {0x88, 0xE1})));
    EXPECT_FALSE(dispatcher.Dispatch(kHost, Frame(0x08, 22, 39).Shorter(26)));
    EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"ParamsAndStats"});
}

TEST(HomePlug10Messages, Int51RatesAndDestinations) {
    MmeFrame frame = Frame(0x1A, 187, 204);
    // The lowest bit of the first address byte serves as a flag. GetAddress must return the
    // address with it cleared, 00:04:87:0A:0B:0C, while IsToneMapValid reports false.
    frame.Bytes(24, {0x01, 0x04, 0x87, 0x0A, 0x0B, 0x0C}).Set16(30, 420); // flagged: no tone map
    frame.Bytes(36, {0x00, 0x04, 0x87, 0x0D, 0x0E, 0x0F}).Set16(42, 0);
    // Destination records are 12 bytes long from offset 24 with the count at 6, so the fifteenth
    // has its count at 24 + 168 + 6 = 198. The last record ends exactly at 204.
    frame.Set16(24 + 14 * 12 + 6, 0xFFFF);
    Int51NetStat::CResponse response(frame);
    std::vector<Int51NetStat::Destination> destinations = response.GetDestinations();
    ASSERT_EQ(destinations.size(), 15u);
    EXPECT_EQ(destinations[0].GetAddress(), CMACAddress(0x00, 0x04, 0x87, 0x0A, 0x0B, 0x0C));
    EXPECT_FALSE(destinations[0].IsToneMapValid());
    EXPECT_TRUE(destinations[1].IsToneMapValid());
    // The coded rate is the count divided by 42, so 420 gives 10.0. The raw rate follows a formula
    // of its own, which does not pass through zero: a count of 0 gives a slightly negative value.
    EXPECT_DOUBLE_EQ(destinations[0].GetTxCodedRate(), 10.0);
    EXPECT_DOUBLE_EQ(destinations[0].GetTxRawRate(), 11.304722304722304);
    EXPECT_DOUBLE_EQ(destinations[1].GetTxCodedRate(), 0.0);
    EXPECT_DOUBLE_EQ(destinations[1].GetTxRawRate(), -0.12978912978912938);
    EXPECT_DOUBLE_EQ(destinations[14].GetTxCodedRate(), 65535 / 42.0);
}

TEST(HomePlug10Messages, TurboRates) {
    struct Case {
        // The coded rate is blocks / 42. The raw rate lies on straight lines between the points
        // (252, 6), (519, 14) and (2812, 85): 300 gives 6 + 48 * 8 / 267 = 7.438. Beyond 2812 the
        // last line simply continues, up to 2027.14 for 0xFFFF.
        unsigned short blocks;
        double coded, raw;
    } cases[] = {
        {0, 0.0, 0.0},
        {252, 6.0, 6.0},
        {300, 7.142857142857143, 7.438202247191011},
        {519, 12.357142857142858, 14.0},
        {1000, 23.80952380952381, 28.893589184474493},
        {2812, 66.95238095238095, 85.0},
        {0xFFFF, 1560.357142857143, 2027.1426079372004},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(TurboChannelCapacities::CodedRateFromBPBlk(c.blocks), c.coded) << c.blocks;
        EXPECT_DOUBLE_EQ(TurboChannelCapacities::RawRateFromBPBlk(c.blocks), c.raw) << c.blocks;
    }
}

TEST(HomePlug10Messages, ChannelCapacities) {
    MmeFrame frame = Turbo(0x98, 13, 30);
    // A record is 8 bytes, the address and a block count. Length 13 leaves 13 - 4 = 9 data bytes,
    // so the final 0x77 is an incomplete second record and must be ignored.
    frame.Bytes(21, {0x00, 0x04, 0x87, 0x0A, 0x0B, 0x0C, 0x03, 0xE8, 0x77});
    std::vector<TurboChannelCapacities::TxCap> caps =
        TurboChannelCapacities::CResponse(frame).GetTxCapacities();
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].GetAddress(), CMACAddress(0x00, 0x04, 0x87, 0x0A, 0x0B, 0x0C));
    EXPECT_EQ(caps[0].GetBlocks(), 1000); // big-endian
    EXPECT_DOUBLE_EQ(caps[0].GetRawTxRate(), 28.893589184474493);
    EXPECT_TRUE(TurboChannelCapacities::CResponse(Turbo(0x98, 4, 21)).GetTxCapacities().empty());
    // (255 - 4) / 8 gives 31 complete records; the three bytes left over are dropped.
    EXPECT_EQ(TurboChannelCapacities::CResponse(Turbo(0x98, 255, 272)).GetTxCapacities().size(), 31u);
}

TEST(HomePlug10Messages, DeviceDescription) {
    MmeFrame full = Turbo(0x90, 4 + 7 + 12, 40);
    // Two length-prefixed strings follow each other from offset 26, so the second has no fixed
    // place. A first length of 4 puts the second length byte at 27 + 4 = 31 and its text at 32.
    full.Bytes(21, {0x01}).Bytes(26, {4}).Text(27, "ACME").Bytes(31, {7}).Text(32, "Adapter");
    TurboDeviceDescription::CResponse description(full);
    EXPECT_TRUE(description.IsRemote());
    EXPECT_EQ(description.GetManufacturer(), "ACME");
    EXPECT_EQ(description.GetProductName(), "Adapter");

    MmeFrame tooLong = Turbo(0x90, 80, 97);
    // The announced 70 characters would fit into this frame, yet the result stops at 63.
    tooLong.Bytes(26, {70});
    TurboDeviceDescription::CResponse capped(tooLong);
    EXPECT_FALSE(capped.IsRemote());
    EXPECT_EQ(capped.GetManufacturer().size(), 63u);
    EXPECT_EQ(capped.GetProductName(), "");

    // A short frame reads as zeros beyond its end.
    MmeFrame shortFrame = Turbo(0x90, 11, 28);
    shortFrame.Bytes(26, {5, 'X'});
    TurboDeviceDescription::CResponse truncated(shortFrame);
    // The name keeps its announced five characters, with four zeros after the X. The expected
    // string needs an explicit length because a plain literal would end at the first zero.
    EXPECT_EQ(truncated.GetManufacturer(), std::string("X\0\0\0\0", 5));
    EXPECT_EQ(truncated.GetProductName(), "");
}
