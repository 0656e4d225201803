/*
 * Checks the WhoIsThere request byte by byte, and the Hello answer through its accessors, its
 * validity check and the dispatcher. Valid and faulty Hello frames come from vxtest::UdpFrame, and
 * each one goes both to CHello::IsValid and to a Recorder, whose verdicts must agree. The
 * request's checksums are also summed with SumWords and Fold, which share no code with the
 * messages under test.
 */
#include "TarvoTestFrames.h"
#include "mme/TarvoDispatcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace Tarvo;
using vxtest::kHost;
using vxtest::MmeFrame;

namespace {

const CMACAddress kStreamer(0x02, 0x11, 0x22, 0x33, 0x44, 0x55);

// Counts the callbacks and keeps the last file name. The adapter must be the address handed to
// Dispatch, even when the frame itself was sent to the broadcast address.
class Recorder : public CDispatcher {
public:
    int hellos = 0;
    std::string name;
    void OnTarvoHello(const CMACAddress& adapter, const CHello& hello) override {
        EXPECT_EQ(adapter, kHost);
        ++hellos;
        name = hello.GetStreamingFileName();
    }
};

MmeFrame Hello(const std::vector<unsigned char>& payload, const vxtest::UdpFrameOptions& options = {}) {
    return vxtest::UdpFrame(kHost, kStreamer, payload, options);
}

} // namespace

TEST(TarvoMessages, WhoIsThereLayout) {
    // The last two bytes differ, because they return in swapped order, 9A 12, as the IP
    // identification.
    const CMACAddress source(0x02, 0x00, 0x00, 0x00, 0x12, 0x9A);
    CWhoIsThere request(CMACAddress::Broadcast(), source, htonl(0xFFFFFFFF), 0);
    ASSERT_EQ(request.Size(), 47u);
    std::vector<unsigned char> bytes(request.Data(), request.Data() + request.Size());
    // EtherType to protocol, stopping before the IP checksum at byte 24. The total length 0x21 is
    // 33: 20 bytes of IP header, 8 of UDP header and 5 of payload.
    EXPECT_EQ(
        std::vector<unsigned char>(bytes.begin() + 12, bytes.begin() + 24),
        (std::vector<unsigned char>{0x08, 0x00, 0x45, 0x00, 0x00, 0x21, 0x9A, 0x12, 0x40, 0x00, 0xFF, 0x11}));
    // Addresses, ports and UDP length, stopping before the UDP checksum at byte 40. 0x3C70 is port
    // 15472, and the length 13 is 8 + 5.
    EXPECT_EQ(
        std::vector<unsigned char>(bytes.begin() + 26, bytes.begin() + 40),
        (std::vector<unsigned char>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x3C, 0x70, 0x3C, 0x70, 0x00, 0x0D}));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 42, bytes.end()),
              (std::vector<unsigned char>{0x8B, 0x30, 0xB6, 0x01, 0x01}));
    // A header summed with its own checksum in place gives all ones when it is intact.
    EXPECT_EQ(IPHdr::Checksum(request.Data() + 14, 20, 0), 0xFFFF);
    // Both checksums agree with the reference sum over big-endian words.
    EXPECT_EQ(vxtest::Fold(vxtest::SumWords(bytes, 14, 20)), 0xFFFF);
    // The UDP checksum also covers a pseudo header: both IP addresses, a zero, protocol 17 and the
    // UDP length. Its sum is the starting value for the sum over the 13 bytes of the datagram.
    std::vector<unsigned char> pseudo(bytes.begin() + 26, bytes.begin() + 34);
    pseudo.insert(pseudo.end(), {0, 17, 0, 13});
    EXPECT_EQ(vxtest::Fold(vxtest::SumWords(bytes, 34, 13, vxtest::SumWords(pseudo, 0, 12))), 0xFFFF);
    EXPECT_TRUE(IPHdr::IsValid(request, 17));
    EXPECT_TRUE(UDPHdr::IsValid(request, 15472));
    EXPECT_TRUE(TarvoHdr::IsValid(request, 1));
    EXPECT_FALSE(CHello::IsValid(request)); // a looped-back request is no answer
}

TEST(TarvoMessages, HelloFields) {
    MmeFrame frame = Hello(vxtest::HelloPayload(1, 3, 8080, "stream.mp3"));
    ASSERT_TRUE(CHello::IsValid(frame));
    CHello hello(frame);
    EXPECT_EQ(hello.GetAddress(), kStreamer);
    EXPECT_EQ(hello.GetIpAddress(), htonl(0x0A4D0002));
    EXPECT_TRUE(hello.IsServer());
    EXPECT_EQ(hello.GetChannel(), 3);
    EXPECT_EQ(hello.GetStreamingPort(), 8080);
    EXPECT_EQ(hello.GetStreamingFileName(), "stream.mp3");
    EXPECT_FALSE(CHello(Hello(vxtest::HelloPayload(0, 0, 1, ""))).IsServer());
}

TEST(TarvoMessages, HelloValidity) {
    const auto payload = vxtest::HelloPayload(1, 3, 8080, "stream.mp3");
    vxtest::UdpFrameOptions noChecksum, moreFragments, fragmentOffset, otherPort, options;
    noChecksum.udpChecksum = false;
    // 0x2000 is the more-fragments bit, and 0x0001 an offset of one 8-byte unit. Either marks a
    // piece of a datagram, which must be refused.
    moreFragments.fragment = 0x2000;
    fragmentOffset.fragment = 0x0001;
    otherPort.destinationPort = 15473;
    options.headerWords = 6;
    MmeFrame badUdpSum = Hello(payload);
    // Byte 40 is the high byte of the UDP checksum: 14 bytes of Ethernet, 20 of IP, then 6 into
    // the UDP header.
    badUdpSum.Raw()[40] ^= 0x01;
    MmeFrame badIpSum = Hello(payload);
    badIpSum.Raw()[24] ^= 0x01;
    // Without a UDP checksum, the changed name length is the sole reason to refuse the frame.
    MmeFrame nameBeyondFrame = Hello(payload, noChecksum); // a whole datagram whose name runs past it
    // The payload starts at byte 42 and the name length 23 bytes further on. It now says 11, while
    // "stream.mp3" has 10 characters.
    nameBeyondFrame.Bytes(65, {0x00, 0x0B});
    // The IP and UDP lengths still count the byte that was cut off.
    MmeFrame truncatedDatagram = Hello(payload).Shorter();
    // The name starts at byte 67, so 1433 characters make a frame of exactly 1500 bytes and 1434
    // go one byte past that limit.
    struct Case {
        const char* what;
        MmeFrame frame;
        bool valid;
    } cases[] = {
        {"don't fragment", Hello(payload), true},
        {"no UDP checksum", Hello(payload, noChecksum), true},
        {"wrong UDP checksum", badUdpSum, false},
        {"wrong IP checksum", badIpSum, false},
        {"more fragments", Hello(payload, moreFragments), false},
        {"fragment offset", Hello(payload, fragmentOffset), false},
        {"port 15473", Hello(payload, otherPort), false},
        {"version 2", Hello(vxtest::HelloPayload(1, 3, 8080, "x", 0, 2)), false},
        {"type 1", Hello(vxtest::HelloPayload(1, 3, 8080, "x", 1)), false},
        {"IP options", Hello(payload, options), false},
        {"truncated datagram", truncatedDatagram, false},
        {"name past the frame", nameBeyondFrame, false},
        {"name past byte 1500", Hello(vxtest::HelloPayload(1, 3, 8080, std::string(1434, 'n'))), false},
        {"name up to byte 1500", Hello(vxtest::HelloPayload(1, 3, 8080, std::string(1433, 'n'))), true},
        {"header only", MmeFrame(std::vector<unsigned char>(33, 0)), false},
    };
    // Each case gets a fresh Recorder, so a refused frame must leave its count at 0.
    for (const Case& c : cases) {
        EXPECT_EQ(CHello::IsValid(c.frame), c.valid) << c.what;
        Recorder dispatcher;
        EXPECT_EQ(dispatcher.Dispatch(kHost, c.frame), c.valid) << c.what;
        EXPECT_EQ(dispatcher.hellos, c.valid ? 1 : 0) << c.what;
    }
    // Only frames for this adapter or a group address.
    Recorder dispatcher;
    // Neither checksum covers the Ethernet header, so the frame stays intact and the destination
    // alone decides.
    MmeFrame toOther = Hello(payload).Put(0, vxtest::kOther);
    MmeFrame broadcast = Hello(payload).Put(0, CMACAddress::Broadcast());
    EXPECT_FALSE(dispatcher.Dispatch(kHost, toOther));
    EXPECT_TRUE(dispatcher.Dispatch(kHost, broadcast));
    EXPECT_EQ(dispatcher.name, "stream.mp3");
}
