/*
 * Builds the search request for streaming devices and a simulated device's answer to it, both as
 * complete Ethernet frames with IPv4 and UDP headers. WhoIsThere broadcasts the question; Answer
 * checks a received frame against the same layout and appends one reply or nothing. Both leave the
 * headers and checksums to Datagram, which uses the same port at both ends.
 */
#include "SimTarvo.h"

#include "SimAdapter.h"
#include "SimFrame.h"

namespace sim {

namespace {

const uint16_t kPort = 15472;
const uint8_t kMagic[3] = {0x8B, 0x30, 0xB6};

// IPv4 and UDP headers around a payload, both checksums filled.
Bytes Datagram(const CMACAddress& dst, const CMACAddress& src, uint32_t srcIp, uint32_t dstIp,
               const Bytes& payload) {
    Bytes f = EthHeader(dst, src, kEtherIPv4);
    size_t udpLength = 8 + payload.size();
    Put8(f, 14, 0x45);
    Put16Be(f, 16, static_cast<uint16_t>(20 + udpLength));
    // The packet's identification is made from the last two bytes of the sender's MAC address.
    Put8(f, 18, src[5]);
    Put8(f, 19, src[4]);
    Put16Be(f, 20, 0x4000);
    Put8(f, 22, 255);
    Put8(f, 23, 17);
    Put16Be(f, 26, static_cast<uint16_t>(srcIp >> 16));
    Put16Be(f, 28, static_cast<uint16_t>(srcIp));
    Put16Be(f, 30, static_cast<uint16_t>(dstIp >> 16));
    Put16Be(f, 32, static_cast<uint16_t>(dstIp));
    // Follows the other header fields because it covers all 20 bytes of them.
    Put16Be(f, 24, static_cast<uint16_t>(~CSimTarvo::Sum(f, 14, 20, 0)));
    Put16Be(f, 34, kPort);
    Put16Be(f, 36, kPort);
    Put16Be(f, 38, static_cast<uint16_t>(udpLength));
    PutBytes(f, 42, payload);
    // The UDP checksum also covers both addresses, the protocol and the UDP length; their sum is
    // the start value for the sum over the datagram.
    Bytes pseudo = GetRange(f, 26, 8);
    pseudo.push_back(0);
    pseudo.push_back(17);
    pseudo.push_back(static_cast<uint8_t>(udpLength >> 8));
    pseudo.push_back(static_cast<uint8_t>(udpLength));
    uint16_t sum = CSimTarvo::Sum(f, 34, udpLength, CSimTarvo::Sum(pseudo, 0, pseudo.size(), 0));
    uint16_t check = static_cast<uint16_t>(~sum);
    // In UDP over IPv4 a zero field means "no checksum", so a computed zero is sent as 0xFFFF.
    Put16Be(f, 40, check == 0 ? 0xFFFF : check);
    return f;
}

} // namespace

uint16_t CSimTarvo::Sum(const Bytes& b, size_t off, size_t n, uint32_t start) {
    uint32_t sum = start;
    // An odd last byte counts as a high half: 01 02 03 gives 0x0102 + 0x0300 = 0x0402.
    for (size_t i = 0; i < n; i += 2)
        sum += static_cast<uint32_t>(Get8(b, off + i) << 8) | (i + 1 < n ? Get8(b, off + i + 1) : 0);
    // Carries are added back in at the low end, so 0x10001 becomes 0x0002.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

Bytes CSimTarvo::WhoIsThere(const CMACAddress& src) {
    Bytes payload = {kMagic[0], kMagic[1], kMagic[2], 1, 1};
    return Datagram(CMACAddress::Broadcast(), src, 0, 0xFFFFFFFF, payload);
}

void CSimTarvo::Answer(const CSimAdapter& a, const Bytes& req, std::vector<Bytes>& out) {
    // The headers take 14 + 20 + 8 = 42 bytes and the question 5, so 47 bytes cover each field
    // read here.
    if (req.size() < 47 || Get8(req, 14) != 0x45 || Get8(req, 23) != 17 || Get16Be(req, 36) != kPort ||
        Get8(req, 42) != kMagic[0] || Get8(req, 43) != kMagic[1] || Get8(req, 44) != kMagic[2] ||
        Get8(req, 45) != 1 || Get8(req, 46) != 1)
        return;
    // At most 20 + 8 + 25 + 1400 = 1453 bytes of IP packet, which fits an Ethernet frame's 1500.
    std::string name = a.streamFile.substr(0, 1400);
    Bytes payload = {kMagic[0], kMagic[1], kMagic[2], 1, 0};
    Put8(payload, 5, a.server ? 1 : 0);
    Put8(payload, 6, a.channel);
    Put16Be(payload, 15, a.streamPort);
    Put16Be(payload, 23, static_cast<uint16_t>(name.size()));
    PutText(payload, 25, name, name.size());
    // The frame goes to the asker's MAC address, while the IP destination stays the broadcast
    // address.
    out.push_back(Datagram(GetMac(req, 6), a.mac, a.ip, 0xFFFFFFFF, payload));
}

} // namespace sim
