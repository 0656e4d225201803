/*
 * Builds and recognises the four header layouts on which the message records rest. Constructors
 * fill a header for sending; the IsValid functions check a received frame by size, version, type
 * and, where the layout has them, fragmentation bytes and OUI. The size test always comes first,
 * because the later checks index the packet without bounds of their own.
 */
#include "mme/HomePlugAvHeaders.h"

namespace HomePlugAvMMEs {

const unsigned char cIntellonOUI[3] = {0x00, 0xB0, 0x52};
const unsigned char cGigleOUI[3] = {0x00, 0x1F, 0x84};
// Starts with the bytes of cIntellonOUI. The low bit of the first byte is clear, so in Ethernet
// terms this is an individual address, not a group one.
const CMACAddress cIntellonLocalBroadcastAddr(0x00, 0xB0, 0x52, 0x00, 0x00, 0x01);

namespace {

const unsigned long cMmvOffset = 14;
const unsigned long cMmtypeOffset = 15;

// `minimum` must be at least 17, since bytes 14 to 16 are read once the size passes. Type bytes 01
// 60 in the frame compare equal to 0x6001.
bool HasVersionAndType(const IPacket& packet, unsigned long minimum, unsigned char mmv,
                       unsigned short mmtype) {
    return packet.Size() >= minimum && packet.Data()[cMmvOffset] == mmv &&
           ReadLE16(packet, cMmtypeOffset) == mmtype;
}

// Needs a frame of 19 bytes or more. A nonzero value in either byte refuses the frame, so parts of
// a split message are not accepted.
bool IsUnfragmented(const IPacket& packet) {
    return packet.Data()[17] == 0 && packet.Data()[18] == 0;
}

// Reads three bytes from `offset`; callers check the size beforehand.
bool HasOui(const IPacket& packet, unsigned long offset, const unsigned char* oui) {
    const unsigned char* p = packet.Data() + offset;
    return p[0] == oui[0] && p[1] == oui[1] && p[2] == oui[2];
}

} // namespace

MmeV0Hdr::MmeV0Hdr() : eth(), mmv(0), mmtype() {}

bool MmeV0Hdr::IsValid(const IPacket& packet, unsigned short type) {
    return IsValid(packet, 0, type);
}

bool MmeV0Hdr::IsValid(const IPacket& packet, unsigned char version, unsigned short type) {
    return HasVersionAndType(packet, sizeof(MmeV0Hdr), version, type);
}

// Leaves the version at 0, which this type's own IsValid refuses; a header meant for sending needs
// the other constructor.
MmeV1Hdr::MmeV1Hdr() : eth(), mmv(0), mmtype(), fragment1(0), fragment2(0) {}

MmeV1Hdr::MmeV1Hdr(const CMACAddress& destination, const CMACAddress& source, unsigned short type)
    : eth(destination, source, cEtherTypeHomePlugAv), mmv(1), mmtype(), fragment1(0), fragment2(0) {
    mmtype = type;
}

bool MmeV1Hdr::IsValid(const IPacket& packet, unsigned short type) {
    return HasVersionAndType(packet, sizeof(MmeV1Hdr), 1, type) && IsUnfragmented(packet);
}

MmeVSHdr::MmeVSHdr() : eth(), mmv(0), mmtype(), oui{0, 0, 0} {}

// `vendor` must point to three bytes; they are copied.
MmeVSHdr::MmeVSHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short type,
                   const unsigned char* vendor)
    : eth(destination, source, cEtherTypeHomePlugAv), mmv(0), mmtype(), oui{vendor[0], vendor[1], vendor[2]} {
    mmtype = type;
}

bool MmeVSHdr::IsValid(const IPacket& packet, unsigned short type, const unsigned char* vendor) {
    return HasVersionAndType(packet, sizeof(MmeVSHdr), 0, type) && HasOui(packet, 17, vendor);
}

MmeV1VSHdr::MmeV1VSHdr() : eth(), mmv(0), mmtype(), fragment1(0), fragment2(0), oui{0, 0, 0} {}

MmeV1VSHdr::MmeV1VSHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short type,
                       const unsigned char* vendor)
    : MmeV1VSHdr(destination, source, cEtherTypeHomePlugAv, type, vendor) {}

// Both numbers are unsigned short, so swapping ethertype and type would compile unnoticed.
MmeV1VSHdr::MmeV1VSHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short ethertype,
                       unsigned short type, const unsigned char* vendor)
    : eth(destination, source, ethertype), mmv(1), mmtype(), fragment1(0),
      fragment2(0), oui{vendor[0], vendor[1], vendor[2]} {
    mmtype = type;
}

bool MmeV1VSHdr::IsValid(const IPacket& packet, unsigned char version, unsigned short type) {
    return HasVersionAndType(packet, sizeof(MmeV1VSHdr), version, type) && IsUnfragmented(packet);
}

bool MmeV1VSHdr::IsValid(const IPacket& packet, unsigned char version, unsigned short type,
                         const unsigned char* vendor) {
    return IsValid(packet, version, type) && HasOui(packet, 19, vendor);
}

// Chosen over the other three-argument overload by its pointer argument; the version is fixed at
// 1.
bool MmeV1VSHdr::IsValid(const IPacket& packet, unsigned short type, const unsigned char* vendor) {
    return IsValid(packet, 1, type, vendor);
}

// The header test alone guarantees 20 bytes; a larger `minimum` covers the fields behind it.
bool IsValidVendorFrame(const IPacket& packet, unsigned short mmtype, unsigned long minimum) {
    return MmeVSHdr::IsValid(packet, mmtype, cIntellonOUI) && packet.Size() >= minimum;
}

} // namespace HomePlugAvMMEs
