#pragma once

#include "mme/ThunderDeviceMessages.h"

#include <list>
#include <string>

// The vendor messages of Gigle chips: HomePlug AV-style frames under ethertype 0x8912 with
// the Gigle OUI and a one-byte message id after the vendor header (1, or the low byte of
// the parameter id for the parameter messages).
namespace HomePlugAvMMEs {

#pragma pack(push, 1)
struct GigleMmeHdr {
    MmeV1VSHdr hdr;
    unsigned char id;

    GigleMmeHdr();
    GigleMmeHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short mmtype);
    GigleMmeHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short mmtype,
                unsigned char id);

    // Message version 1 or 2, unfragmented, Gigle OUI, at least 23 bytes, message id 1.
    static bool IsValid(const IPacket& packet, unsigned short mmtype);
    // The same without the test of the message id.
    static bool IsValidSkipIdCheck(const IPacket& packet, unsigned short mmtype);
    // `fragment` is byte 17 of the frame; 0 gives the test without the message id.
    static bool IsValidFragmented(const IPacket& packet, unsigned short mmtype, unsigned char fragment);
};
#pragma pack(pop)

static_assert(sizeof(GigleMmeHdr) == 23, "GigleMmeHdr is 23 bytes");

// A Gigle record of `Size` bytes whose payload is kept but not read.
#pragma pack(push, 1)
template <unsigned long Size>
struct TGigleOpaqueData {
    GigleMmeHdr hdr;
    unsigned char payload[Size - sizeof(GigleMmeHdr)];
};
template <>
struct TGigleOpaqueData<sizeof(GigleMmeHdr)> {
    GigleMmeHdr hdr;
};
// A record with one status (or result) byte after the header.
struct GigleStatusData {
    GigleMmeHdr hdr;
    unsigned char status;
};
#pragma pack(pop)

// A confirm whose payload is kept but not read: the Gigle header of message `Type` (with or
// without the test of the message id) and `Minimum` bytes.
template <unsigned short Type, unsigned long Size, bool CheckId, unsigned long Minimum = Size>
class TGigleOpaqueConfirm : public TReceiveRecord<TGigleOpaqueData<Size>> {
public:
    static bool IsValid(const IPacket& packet) {
        const bool header =
            CheckId ? GigleMmeHdr::IsValid(packet, Type) : GigleMmeHdr::IsValidSkipIdCheck(packet, Type);
        return header && packet.Size() >= Minimum;
    }
    explicit TGigleOpaqueConfirm(const IPacket& packet) : TReceiveRecord<TGigleOpaqueData<Size>>(packet) {}
};

// A request that is the Gigle header and `Size - 23` zero bytes.
template <unsigned long Size>
class TGigleRequest : public TRequestRecord<TGigleOpaqueData<Size>> {
protected:
    TGigleRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short mmtype) {
        this->m_record.hdr = GigleMmeHdr(destination, source, mmtype);
    }
};

namespace GigleAuthorize {
const unsigned short cRequestType = 0xA010;
const unsigned short cConfirmType = 0xA011;
const unsigned short cIndicationType = 0xA012;
#pragma pack(push, 1)
struct ReqData {
    GigleMmeHdr hdr;
    unsigned char deviceAccessKey[16];
    unsigned char adapter[6];
    unsigned char reserved[3];
};
#pragma pack(pop)
typedef GigleStatusData CnfData;
typedef GigleStatusData IndData;

// Carries a key: never logged, and the key bytes are wiped when it goes.
class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, const std::string& securityId,
             const CMACAddress& adapter);
    ~CRequest() override;
    CRequest(const CRequest&) = default;
    CRequest& operator=(const CRequest&) = default;
};
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned char GetStatus() const { return m_record.status; }
};
class CIndication : public TReceiveRecord<IndData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CIndication(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned char GetStatus() const { return m_record.status; }
};
} // namespace GigleAuthorize

namespace GigleGetNewSta {
const unsigned short cConfirmType = 0xA015;
typedef TGigleOpaqueData<1524> CnfData;
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
};
} // namespace GigleGetNewSta

namespace GigleSetKey {
const unsigned short cRequestType = 0xA018;
const unsigned short cConfirmType = 0xA019;
#pragma pack(push, 1)
struct ReqData {
    GigleMmeHdr hdr;
    unsigned char networkKey[16];
    unsigned char reserved[2];
};
#pragma pack(pop)
typedef GigleStatusData CnfData;

// Carries a key: never logged, and the key bytes are wiped when it goes.
class CRequest : public TRequestRecord<ReqData> {
public:
    // The key derived from a network password.
    CRequest(const CMACAddress& destination, const CMACAddress& source, const std::string& password);
    // Sixteen key bytes as they are.
    CRequest(const CMACAddress& destination, const CMACAddress& source, const unsigned char* key);
    ~CRequest() override;
    CRequest(const CRequest&) = default;
    CRequest& operator=(const CRequest&) = default;
};
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned char GetStatus() const { return m_record.status; }
};
} // namespace GigleSetKey

namespace GigleStaRestart {
const unsigned short cRequestType = 0xA020;
const unsigned short cConfirmType = 0xA021;
typedef TGigleOpaqueData<23> ReqData;
typedef GigleStatusData CnfData;
class CRequest : public TGigleRequest<23> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned char GetResult() const { return m_record.status; }
};
} // namespace GigleStaRestart

namespace GigleNetworkInfo {
const unsigned short cRequestType = 0xA028;
const unsigned short cConfirmType = 0xA029;
const unsigned long cMaxNetworks = 78;
#pragma pack(push, 1)
struct NetData {
    unsigned char unused1[8];
    unsigned char tei;
    unsigned char unused2;
    unsigned char ccoAddress[6];
    unsigned char unused3[3];
};
struct CnfData {
    GigleMmeHdr hdr;
    unsigned char count;
    NetData networks[cMaxNetworks];
};
#pragma pack(pop)
typedef TGigleOpaqueData<25> ReqData;

// One network of the confirm (a copy of its record).
class NetworkInfo {
public:
    explicit NetworkInfo(const NetData& data) : m_data(data) {}
    unsigned char GetTEI() const { return m_data.tei; }
    CMACAddress GetCCoAddress() const { return CMACAddress(m_data.ccoAddress); }

private:
    NetData m_data;
};

class CRequest : public TGigleRequest<25> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    // In frame order; at most 78.
    std::list<NetworkInfo> GetNetworks() const;
};
} // namespace GigleNetworkInfo

namespace GigleNetworkStats {
const unsigned short cRequestType = 0xA02C;
const unsigned short cConfirmType = 0xA02D;
const unsigned long cMaxStations = 149;
#pragma pack(push, 1)
struct StaData {
    unsigned char address[6];
    LE16 txRate; // raw rate in the low 11 bits
    LE16 rxRate;
};
struct CnfData {
    GigleMmeHdr hdr;
    unsigned char count;
    StaData stations[cMaxStations];
};
#pragma pack(pop)
typedef TGigleOpaqueData<31> ReqData;

// One station of the confirm (a copy of its record).
class StationInfo {
public:
    explicit StationInfo(const StaData& data) : m_data(data) {}
    CMACAddress GetAddress() const { return CMACAddress(m_data.address); }
    int GetTxRawRate() const { return m_data.txRate.Get() & 0x7FF; }
    int GetRxRawRate() const { return m_data.rxRate.Get() & 0x7FF; }
    // Raw rate x 16 / 21.
    double GetTxCodedRate() const { return GetTxRawRate() * 16.0 / 21.0; }
    double GetRxCodedRate() const { return GetRxRawRate() * 16.0 / 21.0; }

private:
    StaData m_data;
};

class CRequest : public TGigleRequest<31> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    // In frame order; at most 149.
    std::list<StationInfo> GetStations() const;
};
} // namespace GigleNetworkStats

namespace GigleChannelMonitor {
const unsigned short cConfirmType = 0xA041;
const unsigned short cIndicationType = 0xA042;
typedef TGigleOpaqueData<33> CnfData;
typedef TGigleOpaqueData<1530> IndData;
typedef TGigleOpaqueConfirm<cConfirmType, 33, true> CConfirm;
class CIndication : public TReceiveRecord<IndData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CIndication(const IPacket& packet) : TReceiveRecord(packet), m_frameLength(packet.Size()) {}
    unsigned long GetFrameLength() const { return m_frameLength; }

private:
    unsigned long m_frameLength;
};
} // namespace GigleChannelMonitor

namespace GigleInfo {
const unsigned short cRequestType = 0xA04C;
const unsigned short cConfirmType = 0xA04D;
const unsigned long cEntriesOffset = 48;
const unsigned long cEntrySize = 5;
#pragma pack(push, 1)
struct CnfData {
    GigleMmeHdr hdr;
    unsigned char unused1[8];
    LE32 firmwareVersion;
    unsigned char unused2[12];
    unsigned char entryCount; // U entries of 5 bytes, a 5-byte block, the boot message
    unsigned char rest[1514 - 48];
};
#pragma pack(pop)
typedef TGigleOpaqueData<23> ReqData;

class CRequest : public TGigleRequest<23> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned int GetFirmwareVersion() const { return m_record.firmwareVersion; }
    // The boot message without line feeds at its start and end.
    std::string GetBootMessage() const;
    // The first digit of the number after "Version " in the boot message; 3 without it.
    int GetMajorFirmwareVersion() const;
    // The 5-byte block after the entries; the frame (or record) holds it.
    static const unsigned char* SkipUcodeData(const IPacket& packet);
    static const unsigned char* SkipUcodeData(const CnfData& record);
};
} // namespace GigleInfo

namespace GigleUpgrade {
const unsigned short cConfirmType = 0xA051;
typedef TGigleOpaqueData<60> CnfData;
typedef TGigleOpaqueConfirm<cConfirmType, 60, false> CConfirm;
} // namespace GigleUpgrade

namespace GigleFactoryReset {
const unsigned short cRequestType = 0xA054;
const unsigned short cConfirmType = 0xA055;
#pragma pack(push, 1)
struct ReqData {
    GigleMmeHdr hdr;
    unsigned char action;
};
#pragma pack(pop)
typedef TGigleOpaqueData<23> CnfData;
class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};
typedef TGigleOpaqueConfirm<cConfirmType, 23, true> CConfirm;
} // namespace GigleFactoryReset

namespace GigleSetParam {
const unsigned short cRequestType = 0xA058;
const unsigned short cConfirmType = 0xA059;
const unsigned long cMaxValue = 1474;
#pragma pack(push, 1)
struct ReqData {
    GigleMmeHdr hdr; // message id: the low byte of the parameter id
    LE16 parameterId;
    unsigned char elementSize;
    LE16 elementCount;
    unsigned char value[cMaxValue];
};
#pragma pack(pop)
typedef TGigleOpaqueData<24> CnfData;
class CRequest : public TRequestRecord<ReqData> {
public:
    // Sends at most the first 1474 bytes of `value`.
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short parameterId,
             const ByteString& value);
};
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned char GetMsgId() const { return m_record.hdr.id; }
};
} // namespace GigleSetParam

namespace GigleGetParam {
const unsigned short cRequestType = 0xA05C;
const unsigned short cConfirmType = 0xA05D;
const unsigned long cMaxData = 1478;
#pragma pack(push, 1)
struct ReqData {
    GigleMmeHdr hdr; // message id: the low byte of the parameter id
    LE16 parameterId;
};
struct CnfData {
    GigleMmeHdr hdr;
    unsigned char elementSize;
    LE16 elementCount;
    unsigned char data[cMaxData];
};
#pragma pack(pop)
class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short parameterId);
};
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned char GetMsgId() const { return m_record.hdr.id; }
    unsigned char GetElementSize() const { return m_record.elementSize; }
    unsigned short GetElementCount() const { return m_record.elementCount; }
    // Element count x element size bytes, at most 1478.
    ByteString GetData() const;
    // Element count bytes (at most 1478), cut at the first zero byte.
    std::string GetDataString() const;
};
} // namespace GigleGetParam

namespace GigleGetDebug {
const unsigned short cConfirmType = 0xA061;
typedef TGigleOpaqueData<42> CnfData;
typedef TGigleOpaqueConfirm<cConfirmType, 42, false, 23> CConfirm;
} // namespace GigleGetDebug

namespace GigleError {
const unsigned short cConfirmType = 0xA069;
typedef TGigleOpaqueData<24> CnfData;
typedef TGigleOpaqueConfirm<cConfirmType, 24, false> CConfirm;
} // namespace GigleError

namespace GigleDiscovery {
const unsigned short cRequestType = 0xA070;
const unsigned short cConfirmType = 0xA071;
const unsigned long cMaxHfid = 64;
// The fixed value that every discovery request carries.
extern const unsigned char cDiscoveryValue[16];
#pragma pack(push, 1)
struct ReqData {
    GigleMmeHdr hdr;
    unsigned char value[16];
};
struct CnfData {
    GigleMmeHdr hdr;
    unsigned char stationKind;
    unsigned char hfidLength;
    unsigned char hfid[cMaxHfid];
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
    // Station kinds 2 and 3 are remote adapters; any other is the host's own adapter.
    bool IsRemote() const { return m_record.stationKind == 2 || m_record.stationKind == 3; }
    // At most 64 bytes, cut at the first zero byte.
    std::string GetStationHFID() const;
};
} // namespace GigleDiscovery

namespace GigleHdrCfgParamSet {
const unsigned short cConfirmType = 0xA07D;
typedef TGigleOpaqueData<23> CnfData;
typedef TGigleOpaqueConfirm<cConfirmType, 23, false> CConfirm;
} // namespace GigleHdrCfgParamSet

namespace GigleUkeCmd {
const unsigned short cConfirmType = 0xA08D;
typedef TGigleOpaqueData<24> CnfData;
typedef TGigleOpaqueConfirm<cConfirmType, 24, false> CConfirm;
} // namespace GigleUkeCmd

namespace GigleGetToneInfo {
const unsigned short cConfirmType = 0xA091;
typedef TGigleOpaqueData<1180> CnfData;
typedef TGigleOpaqueConfirm<cConfirmType, 1180, true> CConfirm;
} // namespace GigleGetToneInfo

namespace GigleLinkStats {
const unsigned short cConfirmType = 0xA095;
typedef TGigleOpaqueData<163> CnfData;
typedef TGigleOpaqueConfirm<cConfirmType, 163, true> CConfirm;
} // namespace GigleLinkStats

static_assert(sizeof(GigleAuthorize::ReqData) == 48 && sizeof(GigleSetKey::ReqData) == 41 &&
                  sizeof(GigleStaRestart::ReqData) == 23 && sizeof(GigleNetworkInfo::ReqData) == 25 &&
                  sizeof(GigleNetworkStats::ReqData) == 31 && sizeof(GigleFactoryReset::ReqData) == 24 &&
                  sizeof(GigleSetParam::ReqData) == 1502 && sizeof(GigleGetParam::ReqData) == 25 &&
                  sizeof(GigleDiscovery::ReqData) == 39,
              "Gigle requests");
static_assert(sizeof(GigleAuthorize::CnfData) == 24 && sizeof(GigleGetNewSta::CnfData) == 1524 &&
                  sizeof(GigleNetworkInfo::NetData) == 19 && sizeof(GigleNetworkInfo::CnfData) == 1506 &&
                  sizeof(GigleNetworkStats::StaData) == 10 && sizeof(GigleNetworkStats::CnfData) == 1514 &&
                  sizeof(GigleChannelMonitor::IndData) == 1530 && sizeof(GigleInfo::CnfData) == 1514 &&
                  sizeof(GigleGetParam::CnfData) == 1504 && sizeof(GigleDiscovery::CnfData) == 89 &&
                  sizeof(GigleFactoryReset::CnfData) == 23,
              "Gigle receive records");

} // namespace HomePlugAvMMEs
