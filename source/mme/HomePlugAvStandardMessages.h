/*
 * Describes each message as a packed struct that matches the frame byte for byte, wrapped in a
 * request or receive record class. For received messages, the static IsValid is meant to be called
 * on the packet first, and the record is then constructed from that same packet. The asserts at
 * the end pin the struct sizes, because the validity checks use literal offsets into the same
 * layouts.
 */
#pragma once

#include "mme/HomePlugAvHeaders.h"

#include <list>

// The messages of the catalogue without a vendor OUI: CM_BRG_INFO, CM_ENCRYPTED_PAYLOAD
// and the manufacturer push-button confirm.
namespace HomePlugAvMMEs {

#pragma pack(push, 1)

// Being six plain bytes, an array of these has no gaps and can start at any frame offset.
struct BridgeEntry {
    unsigned char address[6];
};

#pragma pack(pop)

// Walks six-byte bridged addresses.
class BrEntryIter {
public:
    BrEntryIter(const BridgeEntry* entries, unsigned long index) : m_entries(entries), m_index(index) {}
    BrEntryIter& operator++() {
        ++m_index;
        return *this;
    }
    CMACAddress operator*() const { return CMACAddress(m_entries[m_index].address); }
    // Compares the addresses of the current elements, so both iterators must walk the same array.
    bool operator!=(const BrEntryIter& other) const {
        return m_entries + m_index != other.m_entries + other.m_index;
    }

private:
    // Borrowed from the record, which must outlive the iterator.
    const BridgeEntry* m_entries;
    unsigned long m_index;
};

namespace BridgingInformation {

const unsigned short cRequestType = 0x6020;
const unsigned short cConfirmType = 0x6021;
// Sets the record size: 22 + 248 * 6 = 1510 bytes.
const unsigned long cMaxEntries = 248;

#pragma pack(push, 1)
struct ReqData {
    MmeV1Hdr hdr;
};
// The header takes 19 bytes, which puts `count` at offset 21 and the first entry at 22, the
// numbers CConfirm::IsValid uses.
struct CnfData {
    MmeV1Hdr hdr;
    unsigned char bridgingStation;
    unsigned char bridgeTei;
    // Taken from the frame as it is, so it may exceed cMaxEntries; limit it before indexing
    // `entries`.
    unsigned char count;
    BridgeEntry entries[cMaxEntries];
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};

class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    // The bridged addresses in frame order.
    std::list<CMACAddress> GetBridgeEntries() const;
};

} // namespace BridgingInformation

namespace EncryptedPayload {

const unsigned short cIndicationType = 0x6006;
const unsigned short cResponseType = 0x6007;
// The fields before the payload take 43 bytes, so a full record is 43 + 1471 = 1514 bytes.
const unsigned long cMaxPayload = 1471;

#pragma pack(push, 1)
struct IndData {
    MmeV1Hdr hdr;
    unsigned char peks;
    unsigned char avlnStatus;
    unsigned char pid;
    LE16 prn;
    unsigned char pmn;
    unsigned char iv[16];
    // Stands at offset 41, after 19 + 3 + 2 + 1 + 16 bytes; CRxIndication::IsValid reads it there
    // and checks it against both the record and the frame.
    LE16 length;
    unsigned char payload[cMaxPayload];
};
struct RspData {
    MmeV1Hdr hdr;
    unsigned char result;
    unsigned char pid;
    LE16 prn;
};
#pragma pack(pop)

class CRxIndication : public TReceiveRecord<IndData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CRxIndication(const IPacket& packet) : TReceiveRecord(packet) {}
};

class CResponse : public TReceiveRecord<RspData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CResponse(const IPacket& packet) : TReceiveRecord(packet) {}
};

} // namespace EncryptedPayload

namespace ThunderStartPushButtonEnc {

const unsigned short cConfirmType = 0x8001;

#pragma pack(push, 1)
struct CnfData {
    MmeV0Hdr hdr;
    LE32 value;
    unsigned char byte1;
    unsigned char byte2;
};
#pragma pack(pop)

class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
};

} // namespace ThunderStartPushButtonEnc

// A changed field or lost packing stops the build here instead of shifting every later field on
// the wire.
static_assert(sizeof(BridgingInformation::ReqData) == 19, "CM_BRG_INFO.REQ is 19 bytes");
static_assert(sizeof(BridgingInformation::CnfData) == 1510, "CM_BRG_INFO.CNF record is 1510 bytes");
static_assert(sizeof(EncryptedPayload::IndData) == 1514, "CM_ENCRYPTED_PAYLOAD.IND record is 1514 bytes");
static_assert(sizeof(EncryptedPayload::RspData) == 23, "CM_ENCRYPTED_PAYLOAD.RSP record is 23 bytes");
static_assert(sizeof(ThunderStartPushButtonEnc::CnfData) == 23, "push-button confirm record is 23 bytes");

} // namespace HomePlugAvMMEs
