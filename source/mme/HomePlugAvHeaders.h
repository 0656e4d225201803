#pragma once

#include "mme/InitFromPacket.h"
#include "mme/LittleEndian.h"
#include "packet/CMACAddress.h"
#include "packet/CMACHeader.h"
#include "packet/IPacket.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <type_traits>

// The message headers of HomePlug AV management messages (MMEs) and the conventions that
// every record of the catalogue shares: packed frame images, offsets counted from the
// first byte of the Ethernet header, multi-byte fields little-endian.
namespace HomePlugAvMMEs {

const unsigned short cEtherTypeHomePlugAv = 0x88E1;
const unsigned short cEtherTypeGigle = 0x8912;

// Vendor OUIs in frame order.
extern const unsigned char cIntellonOUI[3];
extern const unsigned char cGigleOUI[3];
// The chip vendor's local-management address: only the station on the sender's Ethernet
// segment answers a vendor request sent to it.
extern const CMACAddress cIntellonLocalBroadcastAddr;

#pragma pack(push, 1)

// Message version 0, standard layout (17 bytes).
struct MmeV0Hdr {
    CMACHeader eth;
    unsigned char mmv;
    LE16 mmtype;

    MmeV0Hdr();
    static bool IsValid(const IPacket& packet, unsigned short mmtype);
    static bool IsValid(const IPacket& packet, unsigned char mmv, unsigned short mmtype);
};

// Message version 1 with the two fragmentation bytes (19 bytes).
struct MmeV1Hdr {
    CMACHeader eth;
    unsigned char mmv;
    LE16 mmtype;
    unsigned char fragment1; // message sequence
    unsigned char fragment2; // high nibble: last fragment index, low nibble: this index

    MmeV1Hdr();
    MmeV1Hdr(const CMACAddress& destination, const CMACAddress& source, unsigned short mmtype);
    static bool IsValid(const IPacket& packet, unsigned short mmtype);
};

// Message version 0 followed by a vendor OUI (20 bytes).
struct MmeVSHdr {
    CMACHeader eth;
    unsigned char mmv;
    LE16 mmtype;
    unsigned char oui[3];

    MmeVSHdr();
    MmeVSHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short mmtype,
             const unsigned char* oui);
    static bool IsValid(const IPacket& packet, unsigned short mmtype, const unsigned char* oui);
};

// Message version 1, fragmentation bytes, then a vendor OUI (22 bytes).
struct MmeV1VSHdr {
    CMACHeader eth;
    unsigned char mmv;
    LE16 mmtype;
    unsigned char fragment1;
    unsigned char fragment2;
    unsigned char oui[3];

    MmeV1VSHdr();
    MmeV1VSHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short mmtype,
               const unsigned char* oui);
    MmeV1VSHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short ethertype,
               unsigned short mmtype, const unsigned char* oui);
    static bool IsValid(const IPacket& packet, unsigned char mmv, unsigned short mmtype);
    static bool IsValid(const IPacket& packet, unsigned char mmv, unsigned short mmtype,
                        const unsigned char* oui);
    static bool IsValid(const IPacket& packet, unsigned short mmtype, const unsigned char* oui);
};

#pragma pack(pop)

static_assert(sizeof(MmeV0Hdr) == 17, "MmeV0Hdr is 17 bytes");
static_assert(sizeof(MmeV1Hdr) == 19, "MmeV1Hdr is 19 bytes");
static_assert(sizeof(MmeVSHdr) == 20, "MmeVSHdr is 20 bytes");
static_assert(sizeof(MmeV1VSHdr) == 22, "MmeV1VSHdr is 22 bytes");

// A vendor message of the Thunder/Panther chips: version-0 vendor header with the
// Intellon OUI and at least `minimum` bytes.
bool IsValidVendorFrame(const IPacket& packet, unsigned short mmtype, unsigned long minimum);

// The sending side of a record: an IPacket over a packed record built in place. The
// record starts all zero; `m_size` is the number of bytes sent (the whole record unless
// the message has a variable part).
template <class Record>
class TRequestRecord : public IPacket {
public:
    const unsigned char* Data() const override { return reinterpret_cast<const unsigned char*>(&m_record); }
    unsigned long Size() const override { return m_size; }
    const Record& GetRecord() const { return m_record; }

protected:
    TRequestRecord() : m_size(sizeof(Record)) {
        std::memset(static_cast<void*>(&m_record), 0, sizeof(Record));
    }

    Record m_record;
    unsigned long m_size;
};

// The first `count` entries of a record's fixed array (never more than it holds), each
// copied into an `Info`.
template <class Info, class Entry, size_t N>
std::list<Info> EntryList(const Entry (&entries)[N], unsigned long count) {
    return std::list<Info>(entries, entries + std::min<unsigned long>(count, N));
}

// The receiving side: a fixed-size record filled from a frame with InitFromPacket.
template <class Record>
class TReceiveRecord {
public:
    explicit TReceiveRecord(const IPacket& packet) { InitFromPacket(&m_record, sizeof(Record), packet); }
    // The sender of the frame.
    CMACAddress GetAddress() const {
        return CMACAddress(reinterpret_cast<const unsigned char*>(&m_record) + 6);
    }
    const Record& GetRecord() const { return m_record; }

protected:
    Record m_record;
    static_assert(std::is_trivially_copyable<Record>::value, "records are frame images");
};

} // namespace HomePlugAvMMEs
