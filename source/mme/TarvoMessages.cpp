/*
 * Builds and checks raw Ethernet frames that carry IPv4, UDP and a small discovery protocol,
 * writing the header bytes itself. The header records nest, and each constructor adds its own
 * bytes to the payload length it passes on: 5 for the discovery fields, then 8 for UDP, then 20
 * for IPv4. The IPv4 checksum is set during construction, while the UDP checksum has to wait until
 * the bytes behind its header are in place. An answer is tested from the outside in, ending with
 * its file name length, because the later tests rely on lengths established by the earlier ones.
 */
#include "mme/TarvoMessages.h"

#include <cstring>

namespace Tarvo {

// The extern declaration in the header gives this const array external linkage; without it the
// name would be local to this source file.
const unsigned char cTarvoMagic[3] = {0x8B, 0x30, 0xB6};

namespace {

const size_t cIpHeaderLength = 20;
const size_t cIpOffset = 14;
const size_t cUdpOffset = 34;

// The bytes 0x3C 0x70 give 0x3C70, which is port 15472, whatever the byte order of the host.
unsigned short ReadBE16(const unsigned char* p) {
    return static_cast<unsigned short>(p[0] << 8 | p[1]);
}

void PutBE16(unsigned char* p, unsigned short value) {
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value & 0xFF);
}

// Checksums are summed over words as they lie in memory, so the result is stored the same way.
// Going through PutBE16 would swap its bytes on a little-endian host.
void PutMemoryOrder(unsigned char* p, uint16_t value) {
    std::memcpy(p, &value, 2);
}

// Sum over the pseudo-header (source, destination, zero, protocol, UDP length) and the
// `length` UDP bytes at `udp`, with the IPv4 header at `ip`.
uint16_t UdpSum(const unsigned char* ip, const unsigned char* udp, size_t length) {
    unsigned char pseudo[12];
    std::memcpy(pseudo, ip + 12, 4);
    std::memcpy(pseudo + 4, ip + 16, 4);
    pseudo[8] = 0;
    pseudo[9] = cProtocolUdp;
    PutBE16(pseudo + 10, static_cast<unsigned short>(length));
    // The 12 pseudo-header bytes form whole words, so their sum can seed the sum over the datagram
    // without moving any byte to the other half of a word.
    return IPHdr::Checksum(udp, length, IPHdr::Checksum(pseudo, sizeof pseudo, 0));
}

} // namespace

IPHdr::IPHdr() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

IPHdr::IPHdr(const CMACAddress& destinationMac, const CMACAddress& sourceMac, unsigned short payloadLength,
             unsigned char typeOfService, unsigned char protocol, uint32_t destinationIp, uint32_t sourceIp)
    : eth(destinationMac, sourceMac, cEtherTypeIPv4) {
    versionAndLength = 0x45;
    this->typeOfService = typeOfService;
    // payloadLength excludes the IPv4 header and must not exceed 65515, or the 16-bit total wraps.
    // The 13-byte UDP datagram of CWhoIsThere gives 33.
    PutBE16(totalLength, static_cast<unsigned short>(payloadLength + cIpHeaderLength));
    identification[0] = sourceMac[5];
    identification[1] = sourceMac[4];
    // Sets the don't-fragment flag with fragment offset 0; IsValid masks this flag out, so such
    // frames pass.
    PutBE16(fragment, 0x4000);
    timeToLive = 255;
    this->protocol = protocol;
    std::memcpy(source, &sourceIp, 4);
    std::memcpy(destination, &destinationIp, 4);
    // The checksum field counts as zero while the header is summed, and the other header fields
    // must have their final values by now.
    checksum[0] = checksum[1] = 0;
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(this) + cIpOffset;
    PutMemoryOrder(checksum, static_cast<uint16_t>(~Checksum(ip, cIpHeaderLength, 0)));
}

uint16_t IPHdr::Checksum(const void* data, size_t length, uint32_t start) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t sum = start;
    for (; length >= 2; p += 2, length -= 2) {
        uint16_t word;
        std::memcpy(&word, p, 2);
        sum += word;
    }
    if (length == 1) {
        // An odd last byte is paired with a zero byte behind it. In a chained sum an odd block may
        // therefore only come last.
        unsigned char last[2] = {*p, 0};
        uint16_t word;
        std::memcpy(&word, last, 2);
        sum += word;
    }
    // Folding repeats because adding the carry can carry again: 0x1FFFF becomes 0x10000, then
    // 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

bool IPHdr::IsValid(const IPacket& packet, unsigned char protocol) {
    if (packet.Size() < sizeof(IPHdr))
        return false;
    const unsigned char* ip = packet.Data() + cIpOffset;
    unsigned total = ReadBE16(ip + 2);
    // Bytes beyond the total length are accepted, since Ethernet pads short frames. The mask
    // 0x3FFF covers the more-fragments flag and the fragment offset. A header summed together with
    // its own stored complement gives 0xFFFF.
    return ip[0] >> 4 == 4 && (ip[0] & 0x0F) * 4u == cIpHeaderLength && total >= cIpHeaderLength &&
           packet.Size() >= cIpOffset + total && (ReadBE16(ip + 6) & 0x3FFF) == 0 &&
           Checksum(ip, cIpHeaderLength, 0) == 0xFFFF && ip[9] == protocol;
}

UDPHdr::UDPHdr() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

UDPHdr::UDPHdr(const CMACAddress& destinationMac, const CMACAddress& sourceMac, unsigned short payloadLength,
               unsigned short destinationPort, unsigned short sourcePort, uint32_t destinationIp,
               uint32_t sourceIp)
    : ip(destinationMac, sourceMac, static_cast<unsigned short>(payloadLength + 8), 0, cProtocolUdp,
         destinationIp, sourceIp) {
    PutBE16(this->sourcePort, sourcePort);
    PutBE16(this->destinationPort, destinationPort);
    PutBE16(length, static_cast<unsigned short>(payloadLength + 8));
    checksum[0] = checksum[1] = 0;
}

void UDPHdr::UpdateChecksum() {
    const unsigned char* frame = reinterpret_cast<const unsigned char*>(this);
    // The old checksum must be cleared first or it would enter the new sum. This also lets the
    // method be called again after the payload changes.
    checksum[0] = checksum[1] = 0;
    uint16_t value = static_cast<uint16_t>(~UdpSum(frame + cIpOffset, frame + cUdpOffset, ReadBE16(length)));
    // In UDP a checksum of zero means that none was calculated, so a computed 0 is sent as 0xFFFF,
    // its equal in ones' complement arithmetic.
    PutMemoryOrder(checksum, value == 0 ? 0xFFFF : value);
}

bool UDPHdr::IsChecksumValid(const UDPHdr& header) {
    if (header.checksum[0] == 0 && header.checksum[1] == 0)
        return true;
    const unsigned char* frame = reinterpret_cast<const unsigned char*>(&header);
    return UdpSum(frame + cIpOffset, frame + cUdpOffset, ReadBE16(header.length)) == 0xFFFF;
}

bool UDPHdr::IsValid(const IPacket& packet, unsigned short destinationPort) {
    if (packet.Size() < sizeof(UDPHdr))
        return false;
    const unsigned char* p = packet.Data();
    unsigned udpLength = ReadBE16(p + 38);
    unsigned total = ReadBE16(p + cIpOffset + 2);
    // The UDP bytes lie within the datagram, and IPHdr::IsValid made sure all of it is present.
    if (udpLength < 8 || total < cIpHeaderLength || total - cIpHeaderLength < udpLength ||
        packet.Size() < cIpOffset + total)
        return false;
    // The checksum reads udpLength bytes from offset 34 on, so it may run only after the bounds
    // tests above.
    return IsChecksumValid(*reinterpret_cast<const UDPHdr*>(p)) && ReadBE16(p + 36) == destinationPort;
}

TarvoHdr::TarvoHdr() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

// Leaves the UDP checksum at zero. Whoever uses this header calls UpdateChecksum once the payload
// is in place, as CWhoIsThere does with its empty one.
TarvoHdr::TarvoHdr(const CMACAddress& destinationMac, const CMACAddress& sourceMac,
                   unsigned short payloadLength, uint32_t destinationIp, uint32_t sourceIp,
                   unsigned char type)
    : udp(destinationMac, sourceMac, static_cast<unsigned short>(payloadLength + 5), cTarvoPort, cTarvoPort,
          destinationIp, sourceIp) {
    std::memcpy(magic, cTarvoMagic, 3);
    version = cTarvoVersion;
    this->type = type;
}

bool TarvoHdr::IsValid(const IPacket& packet, unsigned char type) {
    if (packet.Size() < sizeof(TarvoHdr))
        return false;
    const unsigned char* p = packet.Data();
    // The discovery fields start at 14 + 20 + 8 = 42.
    return std::memcmp(p + 42, cTarvoMagic, 3) == 0 && p[45] == cTarvoVersion && p[46] == type;
}

CWhoIsThere::CWhoIsThere(const CMACAddress& destinationMac, const CMACAddress& sourceMac,
                         uint32_t destinationIp, uint32_t sourceIp)
    : m_data(destinationMac, sourceMac, 0, destinationIp, sourceIp, cTypeWhoIsThere) {
    m_data.udp.UpdateChecksum();
}

CHello::CHello(const IPacket& packet) {
    InitFromPacket(&m_data, sizeof m_data, packet);
}

bool CHello::IsValid(const IPacket& packet) {
    if (!IPHdr::IsValid(packet, cProtocolUdp) || !UDPHdr::IsValid(packet, cTarvoPort) ||
        !TarvoHdr::IsValid(packet, cTypeHello) || packet.Size() < 67)
        return false;
    // The name length lies at offset 65 and the name at 67, so a 10-byte name needs 77 bytes. The
    // second test limits the name to the 1433 bytes the record can hold.
    unsigned long end = 67ul + ReadBE16(packet.Data() + 65);
    return packet.Size() >= end && end <= sizeof(TarvoHelloData);
}

uint32_t CHello::GetIpAddress() const {
    uint32_t address;
    std::memcpy(&address, m_data.hdr.udp.ip.source, 4);
    return address;
}

unsigned short CHello::GetStreamingPort() const {
    return ReadBE16(m_data.streamingPort);
}

std::string CHello::GetStreamingFileName() const {
    size_t length = ReadBE16(m_data.fileNameLength);
    // IsValid already refuses longer names; the clamp keeps the read inside the array for a record
    // built without that test. Zero bytes within the length stay in the string.
    if (length > sizeof m_data.fileName)
        length = sizeof m_data.fileName;
    return std::string(reinterpret_cast<const char*>(m_data.fileName), length);
}

} // namespace Tarvo
