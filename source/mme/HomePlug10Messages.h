#pragma once

#include "mme/InitFromPacket.h"
#include "packet/CMACAddress.h"
#include "packet/CMACHeader.h"
#include "packet/IPacket.h"

#include <string>
#include <vector>

// HomePlug 1.0 management frames (ethertype 0x887B) and the vendor "Turbo" frames on the
// same ethertype. Only the first management entry of a frame is read.
namespace HomePlugMMEs {

const unsigned short cEtherTypeHomePlug = 0x887B;
extern const unsigned char cCogencyOUI[3];

#pragma pack(push, 1)

// Ethernet header, MCTRL (entry count in the low 7 bits), MME type and MELEN (17 bytes).
struct MmeHdr {
    CMACHeader eth;
    unsigned char mctrl;
    unsigned char type;
    unsigned char length; // data bytes from offset 17

    MmeHdr();
    MmeHdr(const CMACAddress& destination, const CMACAddress& source, unsigned char type,
           unsigned char length);
    static bool IsValid(const IPacket& packet, unsigned char type, unsigned char minimumLength);
};

// Vendor frame: MME type 0x02, OUI, opcode; MELEN counts the OUI and the opcode (21 bytes).
struct TurboVSHdr {
    MmeHdr hdr;
    unsigned char oui[3];
    unsigned char opcode;

    TurboVSHdr();
    TurboVSHdr(const CMACAddress& destination, const CMACAddress& source, unsigned char opcode,
               unsigned char lengthAfterOpcode);
    // A response (the request's opcode with bit 7 set) of the vendor's OUI.
    static bool IsValid(const IPacket& packet, unsigned char requestOpcode, unsigned char minimumAfterOpcode);
};

// Host frame: MME type 0x13 and a sub-opcode that MELEN counts (18 bytes).
struct TurboMHHdr {
    MmeHdr hdr;
    unsigned char subOpcode;

    static bool IsValid(const IPacket& packet, unsigned char subOpcode, unsigned char minimumAfterSubOpcode);
};

#pragma pack(pop)

static_assert(sizeof(MmeHdr) == 17 && sizeof(TurboVSHdr) == 21 && sizeof(TurboMHHdr) == 18, "packed headers");

// A request record sent as it stands.
template <class Record>
class CRequestRecord : public IPacket {
public:
    const unsigned char* Data() const override { return reinterpret_cast<const unsigned char*>(&m_data); }
    unsigned long Size() const override { return sizeof m_data; }

protected:
    Record m_data;
};

// A received record: zero-filled, then the frame copied in (zeros beyond a short frame).
template <size_t N>
class CReceivedRecord {
public:
    explicit CReceivedRecord(const IPacket& packet) { InitFromPacket(m_data, N, packet); }
    CMACAddress GetAddress() const { return CMACAddress(m_data + 6); }

protected:
    unsigned char m_data[N];
};

namespace SetNetworkEncKey {
class CConfirm : public CReceivedRecord<17> {
public:
    using CReceivedRecord::CReceivedRecord;
    static bool IsValid(const IPacket& packet);
};
} // namespace SetNetworkEncKey

namespace ParamsAndStats {
class CRequest : public CRequestRecord<MmeHdr> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};
class CResponse : public CReceivedRecord<39> {
public:
    using CReceivedRecord::CReceivedRecord;
    static bool IsValid(const IPacket& packet);
};
} // namespace ParamsAndStats

namespace SetLocalParamsExt {
class CResponse : public CReceivedRecord<68> {
public:
    using CReceivedRecord::CReceivedRecord;
    static bool IsValid(const IPacket& packet);
};
} // namespace SetLocalParamsExt

namespace Int51NetStat {
#pragma pack(push, 1)
struct ReqData {
    MmeHdr hdr;
    unsigned char data[187];
};
struct DstData {
    unsigned char address[6];        // bit 0 of the first byte: no valid tone map
    unsigned char codedRateCount[2]; // little-endian
    unsigned char unused[4];
};
#pragma pack(pop)
static_assert(sizeof(ReqData) == 204 && sizeof(DstData) == 12, "Int51 records");

class CRequest : public CRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};

class Destination {
public:
    explicit Destination(const DstData& data);
    CMACAddress GetAddress() const; // flag bit cleared
    bool IsToneMapValid() const;
    unsigned short GetCodedRateCount() const { return m_count; }
    double GetTxCodedRate() const; // Mbit/s
    double GetTxRawRate() const;   // Mbit/s

private:
    unsigned char m_address[6];
    unsigned short m_count;
};

class CResponse : public CReceivedRecord<204> {
public:
    using CReceivedRecord::CReceivedRecord;
    static bool IsValid(const IPacket& packet);
    static constexpr size_t cDestinations = 15;
    // All 15 records in frame order, empty ones included.
    std::vector<Destination> GetDestinations() const;
};
} // namespace Int51NetStat

namespace TurboDeviceDescription {
class CRequest : public CRequestRecord<TurboVSHdr> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};
class CResponse : public CReceivedRecord<91> {
public:
    using CReceivedRecord::CReceivedRecord;
    static bool IsValid(const IPacket& packet);
    bool IsRemote() const { return (m_data[21] & 0x01) != 0; }
    std::string GetManufacturer() const;
    std::string GetProductName() const;
};
} // namespace TurboDeviceDescription

namespace TurboChannelCapacities {
#pragma pack(push, 1)
struct ReqData {
    TurboVSHdr hdr;
    unsigned char argument;
};
#pragma pack(pop)

double CodedRateFromBPBlk(unsigned short blocks); // Mbit/s
double RawRateFromBPBlk(unsigned short blocks);   // Mbit/s

class CRequest : public CRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char argument);
};

class TxCap {
public:
    explicit TxCap(const unsigned char* record); // 8 bytes: peer MAC, big-endian block count
    CMACAddress GetAddress() const { return m_address; }
    unsigned short GetBlocks() const { return m_blocks; }
    double GetCodedTxRate() const { return CodedRateFromBPBlk(m_blocks); }
    double GetRawTxRate() const { return RawRateFromBPBlk(m_blocks); }

private:
    CMACAddress m_address;
    unsigned short m_blocks;
};

class CResponse : public CReceivedRecord<277> {
public:
    using CReceivedRecord::CReceivedRecord;
    static bool IsValid(const IPacket& packet);
    std::vector<TxCap> GetTxCapacities() const;
};
} // namespace TurboChannelCapacities

namespace TurboMacHostGetFirmwareVersion {
class CResponse : public CReceivedRecord<1514> {
public:
    using CReceivedRecord::CReceivedRecord;
    static bool IsValid(const IPacket& packet);
};
} // namespace TurboMacHostGetFirmwareVersion

namespace TurboMacHostGetNetworkEncryptionKey {
class CResponse : public CReceivedRecord<27> {
public:
    using CReceivedRecord::CReceivedRecord;
    static bool IsValid(const IPacket& packet);
};
} // namespace TurboMacHostGetNetworkEncryptionKey

} // namespace HomePlugMMEs
