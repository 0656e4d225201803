/*
 * Tests the address type and the Ethernet header check built on it. Addresses are parsed, printed,
 * compared and turned into a compact 32-bit form and back; the header tests then build raw frames
 * with a chosen destination, type field and size and ask whether a given local address should
 * accept them.
 */
#include "packet/CMACAddress.h"
#include "packet/CMACHeader.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
const CMACAddress kSample(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
}

TEST(CMACAddress, ParsesEveryAcceptedForm) {
    // A separator may be a colon, a dash or absent, independently at each byte boundary. Starting
    // from the broadcast address shows that every byte is replaced, since the sample contains no
    // FF.
    for (const char* text : {"001A2B3C4D5E", "00:1a:2b:3c:4d:5e", "00-1A-2B-3C-4D-5E", "00:1A2B-3C:4D5E"}) {
        CMACAddress mac = CMACAddress::Broadcast();
        EXPECT_TRUE(mac.FromString(text)) << text;
        EXPECT_EQ(mac, kSample) << text;
    }
}

TEST(CMACAddress, RejectsMalformedTextAndKeepsValue) {
    // Covers separators at the start, at the end or doubled, a one-digit byte, spaces, too many or
    // too few digits, a letter that is not hexadecimal and a dot. A failed parse must leave the
    // old value untouched.
    for (const char* text :
         {":00:1A:2B:3C:4D:5E", "00::1A:2B:3C:4D:5E", "0:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E ",
          " 00:1A:2B:3C:4D:5E", "00:1A:2B 3C:4D:5E", "00:1A:2B:3C:4D:5E:", "00:1A:2B:3C:4D:5E0",
          "00:1A:2B:3C:4D", "", "00:1A:2B:3C:4D:5G", "00.1A.2B.3C.4D.5E"}) {
        CMACAddress mac = kSample;
        EXPECT_FALSE(mac.FromString(text)) << '"' << text << '"';
        EXPECT_EQ(mac, kSample) << text;
    }
    // A constructor cannot return false, so unparsable text gives the null address, which tests as
    // false.
    CMACAddress unparsable(std::string("nonsense"));
    EXPECT_EQ(unparsable, CMACAddress::Null());
    EXPECT_FALSE(static_cast<bool>(unparsable));
}

TEST(CMACAddress, TextForms) {
    EXPECT_EQ(kSample.ToString(":"), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(CMACAddress::Broadcast().ToString("-"), "FF-FF-FF-FF-FF-FF");
    EXPECT_EQ(CMACAddress::Broadcast().ToString(""), "FFFFFFFFFFFF");
    EXPECT_EQ(kSample.ToString(" - "), "00 - 1A - 2B - 3C - 4D - 5E");
}

TEST(CMACAddress, OrderingAndKinds) {
    // The first byte weighs most: 00:00:00:00:00:FF sorts before 01:00:00:00:00:00.
    EXPECT_TRUE(CMACAddress(0, 0, 0, 0, 0, 0xFF) < CMACAddress(1, 0, 0, 0, 0, 0));
    EXPECT_TRUE(CMACAddress(1, 0, 0, 0, 0, 0) > CMACAddress(0, 0, 0, 0, 0, 0xFF));
    EXPECT_TRUE(kSample >= kSample);
    EXPECT_TRUE(CMACAddress::Broadcast().IsMulticast());
    EXPECT_TRUE(CMACAddress::Broadcast().IsBroadcast());
    // The lowest bit of the first byte marks a group address. It is set in 0x01 and 0xFF but not
    // in the sample's 0x00.
    CMACAddress group(0x01, 0x00, 0x5E, 0x00, 0x00, 0x01);
    EXPECT_TRUE(group.IsMulticast());
    EXPECT_FALSE(group.IsBroadcast());
    EXPECT_FALSE(kSample.IsMulticast());
    EXPECT_EQ(~CMACAddress::Null(), CMACAddress::Broadcast());
    EXPECT_EQ(kSample & CMACAddress(0xFF, 0xFF, 0xFF, 0, 0, 0), CMACAddress(0x00, 0x1A, 0x2B, 0, 0, 0));
    const unsigned char raw[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(CMACAddress(raw), CMACAddress(1, 2, 3, 4, 5, 6));
    // A char pointer is taken as six raw bytes, whereas a std::string is parsed as text.
    EXPECT_EQ(CMACAddress(reinterpret_cast<const char*>(raw))[5], 6);
}

TEST(CMACAddress, MakerOuisAndCompactForm) {
    auto ouis = CMACAddress::vorlix();
    ASSERT_EQ(ouis.size(), 6u);
    uint32_t position = 0;
    for (const CMACAddress& oui : ouis) {
        EXPECT_EQ(oui[3] | oui[4] | oui[5], 0);
        EXPECT_EQ(oui[0] & 0x02, 0x02) << "placeholder OUIs are locally administered";
        CMACAddress device(oui[0], oui[1], oui[2], 0xAB, 0xCD, 0xEF);
        EXPECT_TRUE(device.CheckOUI(ouis));
        uint32_t compact = device.ToLong();
        // The top byte is the position in the OUI list and the lower three are the device part:
        // the third OUI, at position 2, gives 0x02ABCDEF. Reordering the list would therefore
        // change what a stored compact value means.
        EXPECT_EQ(compact, position << 24 | 0xABCDEF);
        CMACAddress back = CMACAddress::Null();
        EXPECT_TRUE(back.FromLong2vorlixMAC(compact));
        EXPECT_EQ(back, device);
        ++position;
    }
    EXPECT_FALSE(kSample.CheckOUI(ouis));
    // An address outside the list gives all ones, whose top byte 0xFF is no valid position, so it
    // cannot convert back to a device.
    EXPECT_EQ(kSample.ToLong(), 0xFFFFFFFFu);
    CMACAddress unchanged = kSample;
    // Six OUIs have positions 0 to 5, so 6 is the first one refused. The target keeps its value.
    EXPECT_FALSE(unchanged.FromLong2vorlixMAC(6u << 24));
    EXPECT_FALSE(unchanged.FromLong2vorlixMAC(0xFF000001u));
    EXPECT_EQ(unchanged, kSample);
}

namespace {

// Builds a zero-filled frame of exactly this size. Below 14 bytes the type field is left out, so
// truncated frames can be made without writing past the end.
std::vector<unsigned char> Frame(const CMACAddress& destination, unsigned char typeHigh,
                                 unsigned char typeLow, size_t size) {
    std::vector<unsigned char> frame(size, 0);
    for (int i = 0; i < 6 && i < static_cast<int>(size); ++i)
        frame[i] = destination[i];
    if (size >= 14) {
        frame[12] = typeHigh;
        frame[13] = typeLow;
    }
    return frame;
}

bool Valid(const std::vector<unsigned char>& frame, const CMACAddress& local, unsigned short type) {
    return CMACHeader::IsValid(InPacket(frame.data(), frame.size()), local, type);
}

// Without an expected type the last two header bytes are checked as an 802.3 length instead.
bool Valid8023(const std::vector<unsigned char>& frame, const CMACAddress& local) {
    return CMACHeader::IsValid(InPacket(frame.data(), frame.size()), local);
}

} // namespace

TEST(CMACHeader, LayoutAndEthertypeTest) {
    CMACHeader header(CMACAddress::Broadcast(), kSample, 0x88E1);
    // Reads the object as it would go on the wire: destination at 0, source at 6, type at 12 with
    // its high byte first.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[6], 0x00);
    EXPECT_EQ(bytes[11], 0x5E);
    EXPECT_EQ(bytes[12], 0x88);
    EXPECT_EQ(bytes[13], 0xE1);
    EXPECT_EQ(header.Type(), 0x88E1);
    EXPECT_EQ(header.Source(), kSample);

    CMACAddress other(0x00, 0x11, 0x22, 0x33, 0x44, 0x55);
    // One byte short of the 14-byte header; the bare header below is enough.
    EXPECT_FALSE(Valid(Frame(kSample, 0x88, 0xE1, 13), kSample, 0x88E1));
    EXPECT_FALSE(Valid(Frame(other, 0x88, 0xE1, 60), kSample, 0x88E1));
    EXPECT_TRUE(Valid(Frame(CMACAddress::Broadcast(), 0x88, 0xE1, 60), kSample, 0x88E1));
    EXPECT_TRUE(Valid(Frame(kSample, 0x88, 0xE1, 14), kSample, 0x88E1));
    EXPECT_FALSE(Valid(Frame(kSample, 0xE1, 0x88, 60), kSample, 0x88E1));
}

TEST(CMACHeader, LengthFrameTest) {
    // 0x05FF is 1535, and 14 + 1535 = 1549 bytes make the frame complete. The next line's frame is
    // complete too, but from 1536 on the field is a type and not a length.
    EXPECT_TRUE(Valid8023(Frame(kSample, 0x05, 0xFF, 1549), kSample));  // 1535
    EXPECT_FALSE(Valid8023(Frame(kSample, 0x06, 0x00, 1550), kSample)); // 1536
    // A length of 100 needs 14 + 100 = 114 bytes, so 113 is one too few.
    EXPECT_FALSE(Valid8023(Frame(kSample, 0x00, 100, 113), kSample));
    EXPECT_TRUE(Valid8023(Frame(kSample, 0x00, 100, 114), kSample));
    EXPECT_FALSE(Valid8023(Frame(kSample, 0x00, 0, 13), kSample));
}
