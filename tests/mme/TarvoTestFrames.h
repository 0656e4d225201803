/*
 * Builds the payload of a Hello and wraps it into a complete Ethernet, IPv4 and UDP frame.
 * UdpFrame writes the headers with empty checksum fields, copies the payload and then sums the
 * finished bytes. A byte changed afterwards leaves the checksums as they were, which is how a test
 * gets a frame with a wrong one. The sums are computed here, so they can serve as a reference for
 * the code under test.
 */
#pragma once

#include "MmeTestFrames.h"

#include <string>
#include <vector>

namespace vxtest {

// One's complement sum of big-endian 16-bit words, as a test's own reference.
inline uint32_t SumWords(const std::vector<unsigned char>& bytes, size_t from, size_t length,
                         uint32_t sum = 0) {
    // An odd last byte counts as the high half of a word padded with zero: 8B 30 B6 01 01 is
    // summed as 8B30 + B601 + 0100. A part whose sum is carried into another call must therefore
    // have an even length.
    for (size_t i = 0; i < length; i += 2)
        sum += static_cast<uint32_t>(bytes[from + i] << 8 | (i + 1 < length ? bytes[from + i + 1] : 0));
    return sum;
}
inline uint16_t Fold(uint32_t sum) {
    // Adding the carry can produce another one, hence the loop: 0x1FFFF becomes 0x10000 and then
    // 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// The UDP payload of a Hello: magic, version, type, server flag, channel, port, file name.
inline std::vector<unsigned char> HelloPayload(unsigned char server, unsigned char channel,
                                               unsigned short port, const std::string& name,
                                               unsigned char type = 0, unsigned char version = 1) {
    std::vector<unsigned char> payload = {0x8B, 0x30, 0xB6, version, type, server, channel};
    // Eight zero bytes bring the port to payload bytes 15 and 16.
    payload.resize(payload.size() + 8, 0);
    payload.push_back(static_cast<unsigned char>(port >> 8));
    payload.push_back(static_cast<unsigned char>(port));
    // Six more zero bytes bring the name length to payload byte 23, so the name starts at 25.
    payload.resize(payload.size() + 6, 0);
    // The high byte comes first: 1433 is stored as 05 99. Two bytes hold lengths up to 65535.
    payload.push_back(static_cast<unsigned char>(name.size() >> 8));
    payload.push_back(static_cast<unsigned char>(name.size()));
    payload.insert(payload.end(), name.begin(), name.end());
    return payload;
}

// A whole IPv4/UDP frame around `payload`, both checksums filled unless told otherwise.
struct UdpFrameOptions {
    unsigned short destinationPort = 15472;
    // The flags and fragment offset as one word; 0x4000 is don't fragment with offset 0.
    unsigned short fragment = 0x4000;
    // The IP header length in 4-byte words, from 5 (no options) to 15, as it shares its byte with
    // the version.
    unsigned char headerWords = 5;
    // When false the field stays 0, which in UDP over IPv4 means that no checksum was sent.
    bool udpChecksum = true;
};

inline MmeFrame UdpFrame(const CMACAddress& destination, const CMACAddress& source,
                         const std::vector<unsigned char>& payload, const UdpFrameOptions& options = {}) {
    const size_t ipLength = options.headerWords * 4u;
    const size_t udpLength = payload.size() + 8;
    std::vector<unsigned char> bytes(14 + ipLength + udpLength, 0);
    MmeFrame frame(bytes);
    frame.Put(0, destination).Put(6, source).Bytes(12, {0x08, 0x00});
    size_t total = ipLength + udpLength;
    frame.Bytes(14, {static_cast<unsigned char>(0x40 | options.headerWords),
                     0,
                     static_cast<unsigned char>(total >> 8),
                     static_cast<unsigned char>(total),
                     0x12,
                     0x34,
                     static_cast<unsigned char>(options.fragment >> 8),
                     static_cast<unsigned char>(options.fragment),
                     64,
                     17,
                     0,
                     0,
                     10,
                     77,
                     0,
                     2,
                     255,
                     255,
                     255,
                     255});
    // With 6 header words UDP starts at byte 38 instead of 34, and the four option bytes before it
    // stay zero.
    size_t udp = 14 + ipLength;
    frame.Bytes(udp,
                {0x3C, 0x70, static_cast<unsigned char>(options.destinationPort >> 8),
                 static_cast<unsigned char>(options.destinationPort),
                 static_cast<unsigned char>(udpLength >> 8), static_cast<unsigned char>(udpLength), 0, 0});
    for (size_t i = 0; i < payload.size(); ++i)
        frame.Raw()[udp + 8 + i] = payload[i];
    // Must follow the last write to the IP header and run while its checksum field is still zero,
    // since that field is part of the sum.
    uint16_t ipSum = static_cast<uint16_t>(~Fold(SumWords(frame.Raw(), 14, ipLength)));
    frame.Bytes(24, {static_cast<unsigned char>(ipSum >> 8), static_cast<unsigned char>(ipSum)});
    if (options.udpChecksum) {
        // The source and destination addresses, completed below to the 12-byte pseudo header. Its
        // even length keeps the words of the datagram aligned in the chained sum.
        std::vector<unsigned char> pseudo(frame.Raw().begin() + 26, frame.Raw().begin() + 34);
        pseudo.insert(pseudo.end(), {0, 17, static_cast<unsigned char>(udpLength >> 8),
                                     static_cast<unsigned char>(udpLength)});
        uint16_t udpSum = static_cast<uint16_t>(
            ~Fold(SumWords(frame.Raw(), udp, udpLength, SumWords(pseudo, 0, pseudo.size()))));
        // A computed 0 would read as "no checksum", so it is sent as its one's complement equal,
        // 0xFFFF.
        if (udpSum == 0)
            udpSum = 0xFFFF;
        frame.Bytes(udp + 6, {static_cast<unsigned char>(udpSum >> 8), static_cast<unsigned char>(udpSum)});
    }
    return frame;
}

} // namespace vxtest
