#pragma once

#include "mme/ThunderDeviceMessages.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

// Tone-map messages of the Thunder and Panther chips: the per-carrier modulation that a
// station uses towards a peer, for transmit and receive, in the older version-0 layout and
// in the version-1 layout that also carries MIMO tone maps (two streams and a precoding
// matrix, as a chain of type/length/value nodes).
namespace HomePlugAvMMEs {

namespace ThunderToneMapCharacteristicsCommon {

const unsigned long cMaxCarriersV0 = 1155;
const unsigned long cMaxCarriersV1 = 2880;
const unsigned long cCarrierBytesV0 = 578;
const unsigned long cDataAreaV1 = 4800;
const unsigned char cSingleStream = 0;
const unsigned char cMimo = 2;

// The modulation code (0 to 15) of one carrier.
class Carrier {
public:
    Carrier(unsigned char value = 0) : m_value(value) {}
    operator unsigned char() const { return m_value; }

private:
    unsigned char m_value;
};

// Walks 4-bit carrier values packed two to a byte, the even carrier in the low half.
class ModCarrierIter {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Carrier;
    using difference_type = std::ptrdiff_t;
    using pointer = const Carrier*;
    using reference = Carrier;

    ModCarrierIter(const unsigned char* carriers, unsigned short index)
        : m_byte(carriers + index / 2), m_high((index & 1) != 0) {}

    Carrier operator*() const {
        return Carrier(static_cast<unsigned char>(m_high ? *m_byte >> 4 : *m_byte & 0x0F));
    }
    ModCarrierIter& operator++() {
        if (m_high)
            ++m_byte;
        m_high = !m_high;
        return *this;
    }
    ModCarrierIter operator++(int) {
        ModCarrierIter before(*this);
        ++*this;
        return before;
    }
    bool operator!=(const ModCarrierIter& other) const {
        return m_byte != other.m_byte || m_high != other.m_high;
    }
    bool operator==(const ModCarrierIter& other) const { return !(*this != other); }

private:
    const unsigned char* m_byte;
    bool m_high;
};

// The first `count` carriers of the packed bytes.
std::vector<Carrier> CarrierVector(const unsigned char* carriers, unsigned short count);

// The three nodes of a MIMO chain (each pointing at its type field); null until found.
struct MimoTlvNodes {
    const unsigned char* node[3] = {nullptr, nullptr, nullptr};
};

enum ePreMtxType { ePsi = 0, eTheta = 1 };

// Parses the chain: a 32-bit total length, then exactly three nodes (types 0, 1, 2 in
// this order) that fill it exactly. `nodes` may be null.
bool ParseMimoTlvChain(const unsigned char* data, unsigned long length, MimoTlvNodes* nodes);
// The tone-map node of stream 0 or 1 when the chain parses and the node is consistent.
const unsigned char* GetMimoChainTonmap(const unsigned char* data, unsigned long length, int stream);
// The precoding-matrix node when the chain parses and the node is consistent.
const unsigned char* GetMimoPrecodingMatrix(const unsigned char* data, unsigned long length);
// Every other element from position 0 (psi) or 1 (theta).
std::vector<unsigned char> MimoPrecodingMatrixByType(unsigned int count, const unsigned char* elements,
                                                     ePreMtxType type);

// Readers of a version-1 confirm, given its type, active-carrier field and data area.
unsigned short ActiveCarrierCountV1(unsigned char type, unsigned short active, const unsigned char* area,
                                    unsigned int stream);
std::vector<Carrier> CarriersV1(unsigned char type, unsigned short active, const unsigned char* area,
                                unsigned int stream);
unsigned char PrecodingGroupingV1(unsigned char type, const unsigned char* area);
std::vector<unsigned char> PrecodingElementsV1(unsigned char type, const unsigned char* area,
                                               ePreMtxType which);
// The average AGC gain stored in a stream's tone-map node (MIMO maps only).
unsigned char StreamAverageAgcV1(const unsigned char* area, unsigned int stream);

// The test of a version-1 confirm: header, fixed part, then the carriers or the chain.
bool IsValidV1(const IPacket& packet, unsigned short mmtype, unsigned long areaOffset);

#pragma pack(push, 1)
struct ReqDataV0 {
    MmeVSHdr hdr;
    unsigned char peer[6];
    unsigned char slot;
};
struct ReqDataV1 {
    MmeV1VSHdr hdr;
    unsigned char reserved1;
    unsigned char reserved2[3];
    unsigned char peer[6];
    unsigned char slot;
    unsigned char reserved3;
};
// The fixed part of a version-1 confirm (44 bytes).
struct CnfHdrV1 {
    MmeV1VSHdr hdr;
    unsigned char status;
    unsigned char unused1[11];
    unsigned char slot;
    unsigned char type; // 0 single stream, 2 MIMO
    unsigned char count;
    unsigned char unused2;
    LE16 activeCarriers;
    unsigned char unused3[4];
};
#pragma pack(pop)

static_assert(sizeof(ReqDataV0) == 27 && sizeof(ReqDataV1) == 34 && sizeof(CnfHdrV1) == 44,
              "tone-map request records");

// A tone-map request of either layout.
template <class Record>
class TToneMapRequest : public TRequestRecord<Record> {
protected:
    void SetPeer(const CMACAddress& peer, unsigned char slot) {
        for (int i = 0; i < 6; ++i)
            this->m_record.peer[i] = peer[i];
        this->m_record.slot = slot;
    }
};

// Accessors shared by the two version-0 confirms.
template <class Record>
class TToneMapConfirmV0 : public TVendorConfirm<Record> {
public:
    explicit TToneMapConfirmV0(const IPacket& packet) : TVendorConfirm<Record>(packet) {}
    unsigned char GetToneMapSlot() const { return this->m_record.slot; }
    unsigned char GetToneMapCount() const { return this->m_record.count; }
    unsigned short GetActiveCarrierCount() const {
        return static_cast<unsigned short>(
            std::min<unsigned long>(this->m_record.activeCarriers.Get(), cMaxCarriersV0));
    }
    std::vector<Carrier> GetCarriers() const {
        return CarrierVector(this->m_record.carriers, GetActiveCarrierCount());
    }
};

// Accessors shared by the two version-1 confirms; the chain is parsed on every call.
template <class Record>
class TToneMapConfirmV1 : public TReceiveRecord<Record> {
public:
    explicit TToneMapConfirmV1(const IPacket& packet) : TReceiveRecord<Record>(packet) {}
    unsigned char GetStatus() const { return this->m_record.cnf.status; }
    unsigned char GetToneMapSlot() const { return this->m_record.cnf.slot; }
    unsigned char GetToneMapType() const { return this->m_record.cnf.type; }
    unsigned char GetToneMapCount() const { return this->m_record.cnf.count; }
    unsigned short GetActiveCarrierCount(unsigned int stream) const {
        return ActiveCarrierCountV1(GetToneMapType(), this->m_record.cnf.activeCarriers, this->m_record.data,
                                    stream);
    }
    std::vector<Carrier> GetCarriers(unsigned int stream) const {
        return CarriersV1(GetToneMapType(), this->m_record.cnf.activeCarriers, this->m_record.data, stream);
    }
    unsigned char GetPrecodingMatrixGrouping() const {
        return PrecodingGroupingV1(GetToneMapType(), this->m_record.data);
    }
    std::vector<unsigned char> GetPrecodingMatrixPsi() const {
        return PrecodingElementsV1(GetToneMapType(), this->m_record.data, ePsi);
    }
    std::vector<unsigned char> GetPrecodingMatrixTheta() const {
        return PrecodingElementsV1(GetToneMapType(), this->m_record.data, eTheta);
    }
};

} // namespace ThunderToneMapCharacteristicsCommon

namespace ThunderToneMapCharacteristics {

const unsigned short cRequestType = 0xA070;
const unsigned short cConfirmType = 0xA071;

typedef ThunderToneMapCharacteristicsCommon::ReqDataV0 ReqData;

#pragma pack(push, 1)
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char slot;
    unsigned char count;
    LE16 activeCarriers;
    unsigned char carriers[ThunderToneMapCharacteristicsCommon::cCarrierBytesV0];
};
#pragma pack(pop)

class CRequest : public ThunderToneMapCharacteristicsCommon::TToneMapRequest<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, const CMACAddress& peer,
             unsigned char slot);
};

class CConfirm : public ThunderToneMapCharacteristicsCommon::TToneMapConfirmV0<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TToneMapConfirmV0(packet) {}
};

} // namespace ThunderToneMapCharacteristics

namespace ThunderRxToneMapCharacteristics {

const unsigned short cRequestType = 0xA090;
const unsigned short cConfirmType = 0xA091;

typedef ThunderToneMapCharacteristicsCommon::ReqDataV0 ReqData;

#pragma pack(push, 1)
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char slot;
    unsigned char count;
    LE16 activeCarriers;
    unsigned char carriers[ThunderToneMapCharacteristicsCommon::cCarrierBytesV0];
    unsigned char guardInterval;
    unsigned char averageAgc;
};
#pragma pack(pop)

class CRequest : public ThunderToneMapCharacteristicsCommon::TToneMapRequest<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, const CMACAddress& peer,
             unsigned char slot);
};

class CConfirm : public ThunderToneMapCharacteristicsCommon::TToneMapConfirmV0<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TToneMapConfirmV0(packet) {}
    unsigned char GetGuardIntervalLength() const { return m_record.guardInterval; }
    unsigned char GetAverageAGC() const { return m_record.averageAgc; }
};

} // namespace ThunderRxToneMapCharacteristics

namespace ThunderToneMapCharacteristicsV1 {

const unsigned short cRequestType = 0xA070;
const unsigned short cConfirmType = 0xA071;
const unsigned long cAreaOffset = 44;

typedef ThunderToneMapCharacteristicsCommon::ReqDataV1 ReqData;

#pragma pack(push, 1)
struct CnfData {
    ThunderToneMapCharacteristicsCommon::CnfHdrV1 cnf;
    unsigned char data[ThunderToneMapCharacteristicsCommon::cDataAreaV1];
};
#pragma pack(pop)

class CRequest : public ThunderToneMapCharacteristicsCommon::TToneMapRequest<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, const CMACAddress& peer,
             unsigned char slot);
};

class CConfirm : public ThunderToneMapCharacteristicsCommon::TToneMapConfirmV1<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TToneMapConfirmV1(packet) {}
};

} // namespace ThunderToneMapCharacteristicsV1

namespace ThunderRxToneMapCharacteristicsV1 {

const unsigned short cRequestType = 0xA090;
const unsigned short cConfirmType = 0xA091;
const unsigned long cAreaOffset = 48;

typedef ThunderToneMapCharacteristicsCommon::ReqDataV1 ReqData;

#pragma pack(push, 1)
struct CnfData {
    ThunderToneMapCharacteristicsCommon::CnfHdrV1 cnf;
    unsigned char guardInterval;
    unsigned char unused1;
    unsigned char averageAgc; // of a single-stream map
    unsigned char unused2;
    unsigned char data[ThunderToneMapCharacteristicsCommon::cDataAreaV1];
};
#pragma pack(pop)

class CRequest : public ThunderToneMapCharacteristicsCommon::TToneMapRequest<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, const CMACAddress& peer,
             unsigned char slot);
};

class CConfirm : public ThunderToneMapCharacteristicsCommon::TToneMapConfirmV1<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TToneMapConfirmV1(packet) {}
    unsigned char GetGuardIntervalLength() const { return m_record.guardInterval; }
    unsigned char GetAverageAGC(unsigned int stream) const;
};

} // namespace ThunderRxToneMapCharacteristicsV1

static_assert(sizeof(ThunderToneMapCharacteristics::CnfData) == 603 &&
                  sizeof(ThunderRxToneMapCharacteristics::CnfData) == 605,
              "version-0 tone-map confirms");
static_assert(sizeof(ThunderToneMapCharacteristicsV1::CnfData) == 4844 &&
                  sizeof(ThunderRxToneMapCharacteristicsV1::CnfData) == 4848,
              "version-1 tone-map confirms");

} // namespace HomePlugAvMMEs
