/*
 * Builds the 14-byte header and tests whether a received frame is meant for a local address. Both
 * IsValid overloads call IsForUs first; its size check is what keeps their reads of bytes 12 and
 * 13 within the packet.
 */
#include "packet/CMACHeader.h"

#include <cstring>

CMACHeader::CMACHeader() : m_destination{}, m_source{}, m_type{} {}

CMACHeader::CMACHeader(const CMACAddress& destination, const CMACAddress& source, unsigned short ethertype) {
    std::memcpy(m_destination, static_cast<const unsigned char*>(destination), 6);
    std::memcpy(m_source, static_cast<const unsigned char*>(source), 6);
    m_type[0] = static_cast<unsigned char>(ethertype >> 8);
    m_type[1] = static_cast<unsigned char>(ethertype);
}

bool CMACHeader::IsForUs(const IPacket& packet, const CMACAddress& local) {
    if (packet.Size() < sizeof(CMACHeader))
        return false;
    CMACAddress destination(packet.Data());
    // Broadcast passes as well, since its group bit is set.
    return destination == local || destination.IsMulticast();
}

bool CMACHeader::IsValid(const IPacket& packet, const CMACAddress& local, unsigned short type) {
    if (!IsForUs(packet, local))
        return false;
    const unsigned char* data = packet.Data();
    return static_cast<unsigned short>(data[12] << 8 | data[13]) == type;
}

bool CMACHeader::IsValid(const IPacket& packet, const CMACAddress& local) {
    if (!IsForUs(packet, local))
        return false;
    const unsigned char* data = packet.Data();
    unsigned long length = static_cast<unsigned long>(data[12] << 8 | data[13]);
    // Extra bytes are allowed because short frames are padded: length 3 needs 17 bytes, and a
    // 60-byte frame also passes.
    return length < 0x600 && packet.Size() >= length + 14;
}
