#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

#include <cstdint>

// The 14-byte Ethernet II header at the start of every management frame, byte for byte
// as on the wire (ethertype or 802.3 length big-endian).
#pragma pack(push, 1)
class CMACHeader {
public:
    CMACHeader();
    CMACHeader(const CMACAddress& destination, const CMACAddress& source, unsigned short ethertype);

    CMACAddress Destination() const { return CMACAddress(m_destination); }
    CMACAddress Source() const { return CMACAddress(m_source); }
    unsigned short Type() const { return static_cast<unsigned short>(m_type[0] << 8 | m_type[1]); }

    // A frame of this ethertype addressed to `local` or to a group address.
    static bool IsValid(const IPacket& packet, const CMACAddress& local, unsigned short type);
    // An IEEE 802.3 length frame (length below 0x600, all of it present) addressed to
    // `local` or to a group address.
    static bool IsValid(const IPacket& packet, const CMACAddress& local);

private:
    static bool IsForUs(const IPacket& packet, const CMACAddress& local);

    unsigned char m_destination[6];
    unsigned char m_source[6];
    unsigned char m_type[2];
};
#pragma pack(pop)

static_assert(sizeof(CMACHeader) == 14, "the Ethernet header is 14 bytes");
