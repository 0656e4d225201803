#pragma once

#include "mme/InitFromPacket.h"
#include "mme/LittleEndian.h"
#include "packet/CMACAddress.h"
#include "packet/CMACHeader.h"
#include "packet/IPacket.h"

// Frame headers of G.hn adapters: the LCMP management header (ethertype 0x22E3) and the
// LLC/SNAP header of the chip vendor's 802.3 length frames, with the few SNAP messages
// that are recognised. Offsets count from the first byte of the Ethernet header; fields
// after it are little-endian.
namespace GhnMMs {

const unsigned short cEtherTypeLcmp = 0x22E3;
extern const unsigned char cMaxLinearOUI[3];

#pragma pack(push, 1)

// The 8-byte LCMP management message header after the Ethernet header (22 bytes in all).
struct MMH {
    CMACHeader eth;
    unsigned char length0;        // length bits 0-7
    unsigned char length1Opcode0; // bits 0-3 length bits 8-11, bits 4-7 opcode bits 0-3
    unsigned char opcode1;        // opcode bits 4-11
    unsigned char reserved;       // 0 when sent
    unsigned char segment;        // bits 4-7 segment index, bits 0-3 index of the last segment
    LE16 sequence;
    unsigned char flags; // 0x10 when sent

    MMH();
    MMH(const CMACAddress& destination, const CMACAddress& source, unsigned short opcode,
        unsigned short sequence, unsigned short length, unsigned char segmentIndex,
        unsigned char lastSegmentIndex);

    // Bytes of this frame after the header (12 bits).
    unsigned short segmentLen() const {
        return static_cast<unsigned short>(length0 | (length1Opcode0 & 0x0F) << 8);
    }
    unsigned short opcode() const { return static_cast<unsigned short>(length1Opcode0 >> 4 | opcode1 << 4); }
    // Length of the whole message: a reassembled message carries length bits 12-15 in the
    // high nibble of the segment byte (its low nibble then 0).
    unsigned long completeLen() const;

    static unsigned short SegmentLen(const IPacket& packet);
    static unsigned short Opcode(const IPacket& packet);
    static unsigned long CompleteLen(const IPacket& packet);

    // An LCMP message of this opcode that is whole: unsegmented with all its bytes present
    // (Ethernet padding allowed), or reassembled with exactly its complete length.
    static bool IsValid(const IPacket& packet, unsigned short opcode);
};

// LLC/SNAP header of the vendor's 802.3 length frames (22 bytes).
struct SnapHdr {
    CMACHeader eth; // bytes 12-13: the 802.3 length
    unsigned char llc[3];
    unsigned char oui[3];
    unsigned char messageClass;
    unsigned char messageId;

    static bool IsValid(const IPacket& packet, unsigned char messageClass, unsigned char messageId);
};

#pragma pack(pop)

static_assert(sizeof(MMH) == 22, "LCMP header is 22 bytes");
static_assert(sizeof(SnapHdr) == 22, "SNAP header is 22 bytes");

// A received fixed-size record filled from the frame (zeros beyond a short frame).
template <class Record>
class CReceived {
public:
    explicit CReceived(const IPacket& packet) { InitFromPacket(&m_data, sizeof m_data, packet); }
    const Record& Data() const { return m_data; }
    CMACAddress GetAddress() const { return m_data.hdr.eth.Source(); }

protected:
    Record m_data;
};

namespace SpiritMacDiscover {
#pragma pack(push, 1)
struct MacData {
    SnapHdr hdr;
    unsigned char data[38];
};
#pragma pack(pop)
static_assert(sizeof(MacData) == 60, "MAC discovery record is 60 bytes");

class CResponse : public CReceived<MacData> {
public:
    using CReceived::CReceived;
    static bool IsValid(const IPacket& packet);
};
} // namespace SpiritMacDiscover

namespace SpiritFirmwareServer {
#pragma pack(push, 1)
struct RecvData {
    SnapHdr hdr;
    unsigned char data[10];
};
#pragma pack(pop)
static_assert(sizeof(RecvData) == 32, "firmware server record is 32 bytes");

class CInvitation : public CReceived<RecvData> {
public:
    using CReceived::CReceived;
    static bool IsValid(const IPacket& packet);
};
class CClientReady : public CReceived<RecvData> {
public:
    using CReceived::CReceived;
    static bool IsValid(const IPacket& packet);
};
class CDataAck : public CReceived<RecvData> {
public:
    using CReceived::CReceived;
    static bool IsValid(const IPacket& packet);
};
class CEndTxOk : public CReceived<RecvData> {
public:
    using CReceived::CReceived;
    static bool IsValid(const IPacket& packet);
};
} // namespace SpiritFirmwareServer

} // namespace GhnMMs
