/*
 * Lays out vendor request and confirm frames as packed byte records and wraps them in small
 * classes that build or read them. A message has its own namespace with a request type, a confirm
 * type one higher, the two records, a CRequest filled by its constructor and a CConfirm over a
 * received packet. A caller tests a packet with the static IsValid before it builds a CConfirm and
 * uses the getters. Confirms whose status byte matters go through TVendorConfirm or
 * TVendorStatusConfirm, the others through TReceiveRecord. Both network-information layouts end in
 * the same StationInfo class, so code that handles stations need not know the layout.
 */
#pragma once

#include "mme/ThunderDeviceMessages.h"

#include <list>
#include <string>
#include <string_view>

// Vendor messages of the Thunder and Panther chips about the powerline network and its
// links: network information (two layouts), link statistics, frame loopback, key setting,
// manufacturing string, device attributes and Ethernet PHY settings.
namespace HomePlugAvMMEs {

namespace ThunderNetworkInfoCommon {

#pragma pack(push, 1)
// Packing to one byte rules out padding, so records can be laid over the frame and station i
// starts 15 x i bytes into the array.
struct StaData {
    unsigned char address[6];
    unsigned char tei;
    unsigned char secondAddress[6];
    // One byte cannot express a rate above 255, so 255 may also stand for a faster link; the
    // version-1 record has 16 bits for each rate.
    unsigned char txRate;
    unsigned char rxRate;
};
struct StaDataV1 {
    unsigned char address[6];
    unsigned char tei;
    unsigned char reserved1[3];
    unsigned char secondAddress[6];
    LE16 txRate;
    // As an example, 0x21 means transmit path 2 and receive path 1.
    unsigned char coupling; // high nibble transmit path, low nibble receive path
    unsigned char unused1;
    LE16 rxRate;
    unsigned char unused2[2];
};
#pragma pack(pop)

static_assert(sizeof(StaData) == 15 && sizeof(StaDataV1) == 24, "station records");

// A station of either layout.
class StationInfo {
public:
    // The two constructors are the only place where the layouts differ; past them a station is
    // read the same way whichever record it came from.
    explicit StationInfo(const StaData& station);
    explicit StationInfo(const StaDataV1& station);

    const CMACAddress& GetAddress() const { return m_address; }
    const CMACAddress& GetSecondAddress() const { return m_secondAddress; }
    unsigned char GetTEI() const { return m_tei; }
    unsigned int GetTxCodedRate() const { return m_txCodedRate; }
    unsigned int GetRxCodedRate() const { return m_rxCodedRate; }
    unsigned char GetCoupling() const { return m_coupling; }
    // Coded rate x 21 / 16.
    double GetTxRawRate() const;
    // By the same factor, a coded rate of 160 gives 160 x 21 / 16 = 210.
    double GetRxRawRate() const;
    std::string GetTxPath() const;
    std::string GetRxPath() const;
    // Static with the value as a parameter, so a coupling can be turned into text without a
    // station at hand.
    static std::string GetSelectedCouplingString(unsigned char coupling);

private:
    CMACAddress m_address;
    CMACAddress m_secondAddress;
    unsigned char m_tei;
    // Wide enough for both sources, the one-byte rate of version 0 and the 16-bit rate of version
    // 1.
    uint32_t m_txCodedRate;
    uint32_t m_rxCodedRate;
    unsigned char m_coupling; // 255 for the version-0 layout, which has none
};

} // namespace ThunderNetworkInfoCommon

namespace ThunderNetworkInfo {

// ThunderNetworkInfoV1 uses the same two type numbers, so the type alone does not tell the layouts
// apart; the header form does (20 bytes here, 22 there).
const unsigned short cRequestType = 0xA038;
const unsigned short cConfirmType = 0xA039;
// With 39 bytes before the array, 98 stations end at 39 + 98 x 15 = 1509; one more would reach
// 1524, beyond the 1514 bytes of a full untagged Ethernet frame.
const unsigned long cMaxStations = 98;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char unused1;
    unsigned char nid[7];
    unsigned char snid;
    unsigned char tei;
    unsigned char unused2;
    unsigned char ccoAddress[6];
    unsigned char unused3;
    // Can say up to 255 although the array has 98 places, so a loop over the stations must be
    // bounded by the array as well.
    unsigned char count;
    ThunderNetworkInfoCommon::StaData stations[cMaxStations];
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
    CMACAddress GetCCoAddress() const { return CMACAddress(m_record.ccoAddress); }
    unsigned char GetTEI() const { return m_record.tei; }
    // The length is passed explicitly because the seven bytes are binary and may include zeros,
    // which would end a C string early.
    ByteString GetNID() const { return ByteString(m_record.nid, sizeof m_record.nid); }
    unsigned char GetSNID() const { return m_record.snid; }
    std::list<ThunderNetworkInfoCommon::StationInfo> GetStations() const;
    // The station records as the frame holds them: an answer that repeats the last one
    // repeats these bytes.
    std::string_view StationRecords() const;
    // True when any station reports a rate byte of 255.
    bool IsPhyRateCapped() const;

private:
    // Private because it is the common bound for whatever walks the station array; new readers of
    // the array should use it rather than the raw count byte.
    unsigned long StationCount() const;
};

} // namespace ThunderNetworkInfo

namespace ThunderNetworkInfoV1 {

const unsigned short cRequestType = 0xA038;
const unsigned short cConfirmType = 0xA039;
// The fixed part takes 60 bytes and a station 24, so 60 stations end at 60 + 60 x 24 = 1500.
const unsigned long cMaxStations = 60;

#pragma pack(push, 1)
struct ReqData {
    MmeV1VSHdr hdr;
    unsigned char reserved[4];
};
// The fields differ from version 0 in order and position as well as in header size, so a version-1
// frame must never be read through the version-0 record. The count, for instance, is at byte 54
// here and at byte 38 there.
struct CnfData {
    MmeV1VSHdr hdr;
    unsigned char unused1[5];
    unsigned char unused2;
    unsigned char nid[7];
    unsigned char unused3[2];
    unsigned char snid;
    unsigned char tei;
    unsigned char unused4[5];
    unsigned char ccoAddress[6];
    unsigned char unused5;
    unsigned char reserved1[3];
    unsigned char count;
    unsigned char reserved2[5];
    ThunderNetworkInfoCommon::StaDataV1 stations[cMaxStations];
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
    CMACAddress GetCCoAddress() const { return CMACAddress(m_record.ccoAddress); }
    unsigned char GetTEI() const { return m_record.tei; }
    ByteString GetNID() const { return ByteString(m_record.nid, sizeof m_record.nid); }
    unsigned char GetSNID() const { return m_record.snid; }
    // Yields the same StationInfo type as version 0, here with a real coupling byte in place of
    // the 255 marker.
    std::list<ThunderNetworkInfoCommon::StationInfo> GetStations() const;
    // A view owns no bytes: it is good only while the storage behind it lives. To compare with a
    // later answer, keep a std::string copy.
    std::string_view StationRecords() const;

private:
    unsigned long StationCount() const;
};

} // namespace ThunderNetworkInfoV1

namespace ThunderLinkStatistics {

const unsigned short cRequestType = 0xA030;
const unsigned short cConfirmType = 0xA031;
// Values for the direction byte, which both the request and the confirm carry.
const unsigned char cTransmit = 0;
const unsigned char cReceive = 1;
const unsigned char cBoth = 2;
const unsigned long cMaxIntervals = 6;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    unsigned char control;
    unsigned char direction;
    unsigned char linkId;
    unsigned char peer[6];
};
struct TxData {
    LE64 t[5]; // t3 PBs passed, t4 PBs failed
};
// At 33 bytes each, the 64-bit counters fall on unaligned addresses; go through the LE64 fields
// and do not take plain integer pointers to them.
struct RxInterval {
    unsigned char rate;
    LE64 counters[4];
};
struct RxData {
    LE64 r[6]; // r2 PBs passed, r3 PBs failed, r4 bits passed, r5 bits failed
    // The byte can exceed the six places of the array, so cap it with cMaxIntervals before
    // indexing. The part up to and including this byte is 49 bytes, so a block with two intervals
    // uses 49 + 2 x 33 = 115.
    unsigned char intervalCount;
    RxInterval intervals[cMaxIntervals];
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char direction;
    unsigned char unused1;
    unsigned char unused2;
    // Raw bytes instead of two typed members, because the direction decides which blocks are
    // present. There is room for both, 40 + 247 = 287 bytes; a receive block that follows a
    // transmit block starts at byte 40.
    unsigned char blocks[sizeof(TxData) + sizeof(RxData)];
};
#pragma pack(pop)

static_assert(sizeof(TxData) == 40 && sizeof(RxInterval) == 33 && sizeof(RxData) == 247,
              "link statistic blocks");

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char control,
             unsigned char direction, unsigned char linkId, const CMACAddress& peer);
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
    unsigned char GetDirection() const { return m_record.direction; }
    // Both block getters return by value, so the caller's result does not depend on the lifetime
    // of this confirm.
    TxData GetTxData() const;
    RxData GetRxData() const;
    // The error rates are fractions, not percentages: 990 good and 10 bad give 10 / 1000 = 0.01.
    // The zero result for no bad blocks also avoids 0 / 0 on an idle link.
    double GetTxPBErrorRate() const;
    double GetRxPBErrorRate() const;
    double GetTurboBERErrorRate() const;
    // bad / (good + bad); 0 when bad is 0.
    static double ErrorRate(uint64_t good, uint64_t bad);
};

} // namespace ThunderLinkStatistics

namespace ThunderFrameLoopback {

const unsigned short cRequestType = 0xA048;
const unsigned short cConfirmType = 0xA049;
const unsigned long cMaxFrame = 1038;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    unsigned char parameter;
    unsigned char reserved;
    LE16 length;
    // Always takes its full size on the wire, so the length field is what tells how much of it is
    // meaningful.
    unsigned char frame[cMaxFrame];
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char value;
    LE16 length;
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    // Embeds the first 1038 bytes of `frame`; always 1062 bytes on the wire.
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char parameter,
             const IPacket& frame);
};

// The 24 repeats sizeof(CnfData); if the record changes, change this number and the assertion at
// the end together.
typedef TVendorStatusConfirm<CnfData, cConfirmType, 24> CConfirm;

} // namespace ThunderFrameLoopback

namespace ThunderSetKey {

const unsigned short cRequestType = 0xA050;
const unsigned short cConfirmType = 0xA051;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    unsigned char keySelector; // 3 with the constructor's flag, otherwise 1
    unsigned char firstKey[16];
    unsigned char reserved;
    unsigned char remote[6];
    unsigned char secondKey[16];
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
};
#pragma pack(pop)

// Carries keys: never logged, and its key bytes are wiped when it goes.
class CRequest : public TRequestRecord<ReqData> {
public:
    // The key pointers carry no length, so each must lead to 16 bytes, the size of the fields they
    // fill.
    CRequest(const CMACAddress& destination, const CMACAddress& source, const unsigned char* firstKey,
             const unsigned char* secondKey, const CMACAddress& remote, bool flag);
    // Wiping here covers every way a request can end, including an early return or an exception in
    // the code that sends it.
    ~CRequest() override;
    // A copy holds its own key bytes and wipes them in its own destructor. Declaring the copy
    // operations also means there are no implicit moves: moving from a request copies it, and the
    // source keeps its keys until it is destroyed.
    CRequest(const CRequest&) = default;
    CRequest& operator=(const CRequest&) = default;
};

// The 21 is the header plus the status byte and must stay equal to sizeof(CnfData).
typedef TVendorStatusConfirm<CnfData, cConfirmType, 21> CConfirm;

} // namespace ThunderSetKey

namespace ThunderGetManufacturingString {

const unsigned short cRequestType = 0xA054;
const unsigned short cConfirmType = 0xA055;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    // May claim up to 255 bytes while the text field has 64, so it cannot serve as a bound by
    // itself.
    unsigned char length;
    unsigned char text[64];
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
    // At most 64 bytes, cut at the first zero byte.
    std::string GetManufacturingString() const;
};

} // namespace ThunderGetManufacturingString

namespace ThunderGetDeviceAttributes {

const unsigned short cRequestType = 0xA068;
const unsigned short cConfirmType = 0xA069;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    LE32 cookie;
    unsigned char type;
};
// The numbers in the field names are byte offsets within this structure, for example 16 + 16 + 5 x
// 4 = 52 for field52. Keep them true when a field is split or renamed.
struct BinAttr {
    unsigned char field0[16];
    unsigned char field16[16];
    LE32 values[5];
    unsigned char field52[8];
    unsigned char field60[12];
    unsigned char field72;
    unsigned char field73;
    unsigned char field74;
    LE32 field75;
    unsigned char field79[33];
    unsigned char securityLevel;
    LE16 field113;
    unsigned char field115;
    LE16 field116;
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char unused1[2];
    LE32 cookie;
    unsigned char unused2;
    unsigned char unused3[2];
    // Starts at byte 29 of the frame, which puts the security level, at offset 112 of the
    // attributes, at byte 141.
    BinAttr attributes;
    unsigned char unused4[1367];
};
#pragma pack(pop)

static_assert(sizeof(BinAttr) == 118, "binary attributes are 118 bytes");

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int cookie,
             unsigned char type);
};

// The record has no status byte, hence the plain TReceiveRecord base; there is no status getter to
// consult before reading the attributes.
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned int GetCookie() const { return m_record.cookie; }
    unsigned char GetSecurityLevel() const { return m_record.attributes.securityLevel; }
};

} // namespace ThunderGetDeviceAttributes

namespace ThunderEthernetPhySettings {

const unsigned short cRequestType = 0xA06C;
const unsigned short cConfirmType = 0xA06D;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    unsigned char selector;
    unsigned char reserved[5];
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char linkSpeed;
    unsigned char duplex;
    unsigned char linkStatus;
    unsigned char unused;
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char selector);
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
    unsigned char GetLinkSpeed() const { return m_record.linkSpeed; }
    unsigned char GetDuplexMode() const { return m_record.duplex; }
    unsigned char GetLinkStatus() const { return m_record.linkStatus; }
};

} // namespace ThunderEthernetPhySettings

// These assertions catch a changed field or lost packing at compile time, before it can shift what
// is read from the wire. Here 20 header + 19 fixed + 98 x 15 station bytes make 1509.
static_assert(sizeof(ThunderNetworkInfo::ReqData) == 20 && sizeof(ThunderNetworkInfo::CnfData) == 1509,
              "network information records");
static_assert(sizeof(ThunderNetworkInfoV1::ReqData) == 26 && sizeof(ThunderNetworkInfoV1::CnfData) == 1500,
              "network information v1 records");
// The confirm is 24 fixed bytes plus both blocks: 24 + 40 + 247 = 311.
static_assert(sizeof(ThunderLinkStatistics::ReqData) == 29 && sizeof(ThunderLinkStatistics::CnfData) == 311,
              "link statistics records");
static_assert(sizeof(ThunderFrameLoopback::ReqData) == 1062 && sizeof(ThunderFrameLoopback::CnfData) == 24,
              "loopback records");
static_assert(sizeof(ThunderSetKey::ReqData) == 60 && sizeof(ThunderSetKey::CnfData) == 21,
              "set-key records");
static_assert(sizeof(ThunderGetManufacturingString::ReqData) == 20 &&
                  sizeof(ThunderGetManufacturingString::CnfData) == 86,
              "manufacturing string records");
// The confirm adds up to 29 + 118 + 1367 = 1514, a full untagged Ethernet frame without its
// checksum.
static_assert(sizeof(ThunderGetDeviceAttributes::ReqData) == 25 &&
                  sizeof(ThunderGetDeviceAttributes::CnfData) == 1514,
              "device attribute records");
static_assert(sizeof(ThunderEthernetPhySettings::ReqData) == 26 &&
                  sizeof(ThunderEthernetPhySettings::CnfData) == 25,
              "Ethernet PHY records");

} // namespace HomePlugAvMMEs
