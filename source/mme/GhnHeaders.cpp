/*
 * Packs and unpacks the LCMP header and decides whether a received frame is a given LCMP or SNAP
 * message. The tests check the size before reading fields at fixed offsets, and the dispatcher
 * relies on them before it builds a record.
 */
#include "mme/GhnHeaders.h"

#include <cstring>

namespace GhnMMs {

const unsigned char cMaxLinearOUI[3] = {0x00, 0x13, 0x9D};

namespace {

const unsigned char cLlcSnap[3] = {0xAA, 0xAA, 0x03};
const unsigned char cSegmentByte = 18;

// A low nibble other than 0 makes the high nibble a segment index, so it adds nothing. Otherwise
// it extends the length: 0x234 with segment byte 0x10 gives 0x1234.
unsigned long CompleteLength(unsigned short segmentLength, unsigned char segment) {
    if ((segment & 0x0F) != 0)
        return segmentLength;
    return segmentLength | static_cast<unsigned long>(segment >> 4) << 12;
}

} // namespace

MMH::MMH() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

MMH::MMH(const CMACAddress& destination, const CMACAddress& source, unsigned short opcode,
         unsigned short sequence, unsigned short length, unsigned char segmentIndex,
         unsigned char lastSegmentIndex)
    : eth(destination, source, cEtherTypeLcmp) {
    // Length and opcode share the middle byte: length 0x456 with opcode 0x123 gives 56 34 12. Bits
    // above the twelfth are dropped from both.
    length0 = static_cast<unsigned char>(length & 0xFF);
    length1Opcode0 = static_cast<unsigned char>((length >> 8 & 0x0F) | (opcode & 0x0F) << 4);
    opcode1 = static_cast<unsigned char>(opcode >> 4 & 0xFF);
    reserved = 0;
    segment = static_cast<unsigned char>((segmentIndex & 0x0F) << 4 | (lastSegmentIndex & 0x0F));
    this->sequence = sequence;
    flags = 0x10;
}

unsigned long MMH::completeLen() const {
    return CompleteLength(segmentLen(), segment);
}

// Reads without a size check; the caller must know that the frame holds a full header, as
// IsValid() makes sure first.
unsigned short MMH::SegmentLen(const IPacket& packet) {
    const unsigned char* p = packet.Data();
    return static_cast<unsigned short>(p[14] | (p[15] & 0x0F) << 8);
}

unsigned short MMH::Opcode(const IPacket& packet) {
    const unsigned char* p = packet.Data();
    return static_cast<unsigned short>(p[15] >> 4 | p[16] << 4);
}

unsigned long MMH::CompleteLen(const IPacket& packet) {
    return CompleteLength(SegmentLen(packet), packet.Data()[cSegmentByte]);
}

bool MMH::IsValid(const IPacket& packet, unsigned short opcode) {
    if (packet.Size() < sizeof(MMH) || Opcode(packet) != opcode)
        return false;
    unsigned char segment = packet.Data()[cSegmentByte];
    if (segment == 0)
        return packet.Size() >= SegmentLen(packet) + sizeof(MMH);
    if ((segment & 0x0F) == 0)
        return packet.Size() == CompleteLen(packet) + sizeof(MMH);
    // The low nibble is not 0, so this is one piece of a longer message and has to be reassembled
    // first.
    return false;
}

bool SnapHdr::IsValid(const IPacket& packet, unsigned char messageClass, unsigned char messageId) {
    if (packet.Size() < sizeof(SnapHdr))
        return false;
    const unsigned char* p = packet.Data();
    return std::memcmp(p + 14, cLlcSnap, 3) == 0 && std::memcmp(p + 17, cMaxLinearOUI, 3) == 0 &&
           p[20] == messageClass && p[21] == messageId;
}

namespace SpiritMacDiscover {
bool CResponse::IsValid(const IPacket& packet) {
    // Only the 22 header bytes are required; a shorter body than the record's is filled with
    // zeros.
    return SnapHdr::IsValid(packet, 12, 2);
}
} // namespace SpiritMacDiscover

namespace SpiritFirmwareServer {
namespace {
bool IsFirmwareServer(const IPacket& packet, unsigned char id) {
    return SnapHdr::IsValid(packet, 11, id) && packet.Size() >= sizeof(RecvData);
}
} // namespace

bool CInvitation::IsValid(const IPacket& packet) {
    const unsigned char* p = packet.Data();
    // The size test must come first: it guarantees 32 bytes, and these are the last four.
    return IsFirmwareServer(packet, 0) && p[28] == 0 && p[29] == 0 && p[30] == 0 && p[31] == 0;
}
bool CClientReady::IsValid(const IPacket& packet) {
    return IsFirmwareServer(packet, 2);
}
bool CDataAck::IsValid(const IPacket& packet) {
    return IsFirmwareServer(packet, 4);
}
bool CEndTxOk::IsValid(const IPacket& packet) {
    return IsFirmwareServer(packet, 7);
}
} // namespace SpiritFirmwareServer

} // namespace GhnMMs
