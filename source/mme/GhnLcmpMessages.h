#pragma once

#include "mme/GhnCfgLayerList.h"
#include "mme/GhnHeaders.h"
#include "mme/GhnTools.h"

#include <set>
#include <utility>

// LCMP requests and confirms of G.hn adapters: the topology table and the reading and
// writing of configuration-layer parameters.
namespace GhnMMs {
namespace LCMP {

const unsigned short cOpcodeReadRequest = 0x160;
const unsigned short cOpcodeReadConfirm = 0x161;
const unsigned short cOpcodeWriteRequest = 0x162;
const unsigned short cOpcodeWriteConfirm = 0x163;
const unsigned char cTypeTopology = 2;
const unsigned char cTypeCfgLayer = 3;
// The longest value a request carries (padding included): 1514-byte frames.
const size_t cMaxRequestValue = 1481;

#pragma pack(push, 1)

struct ReqData {
    MMH hdr;
    unsigned char type;
    unsigned char source[6];
    LE16 valueLength; // without cipher padding
    LE16 transactionId;
    unsigned char value[cMaxRequestValue];

    ReqData();
    // Bytes to send: the header length + 22.
    unsigned long Size() const { return hdr.segmentLen() + sizeof(MMH); }
};

struct CnfData {
    MMH hdr;
    unsigned char type;
    LE16 valueLength; // declared, without cipher padding
    LE16 transactionId;
    unsigned char value[23867];

    // Complete length - 5, cut to what the record holds.
    unsigned long lcmpValueLength() const;
    static bool IsValid(const IPacket& packet, unsigned short opcode, unsigned char type);
};

#pragma pack(pop)

static_assert(sizeof(ReqData) == 1514, "LCMP request record is 1514 bytes");
static_assert(sizeof(CnfData) == 23894, "LCMP confirm record holds 16 segments");

// A request record as an IPacket. A request that cannot be built as asked (a key that is
// neither empty nor 32 bytes, a list longer than 1481 bytes) has size 0 and must not be sent.
// A written value may be a password (in clear without a key), so the record is wiped when
// it ends.
class CRequestPacket : public IPacket {
public:
    ~CRequestPacket() override { util::SecureWipe(&m_data, sizeof m_data); }

    const unsigned char* Data() const override { return reinterpret_cast<const unsigned char*>(&m_data); }
    unsigned long Size() const override { return m_size; }
    bool IsBuilt() const { return m_size != 0; }

protected:
    CRequestPacket() = default;
    void Build(const CMACAddress& destination, const CMACAddress& source, unsigned short opcode,
               unsigned char type, unsigned short transactionId, const unsigned char* value, size_t carried,
               size_t declared);
    void Build(const CMACAddress& destination, const CMACAddress& source, unsigned short opcode,
               unsigned short transactionId, const GhnTools::KeyBytes& key,
               CfgLayerParamList_build_helper& list);

    ReqData m_data;
    unsigned long m_size = 0;
};

// A received LCMP confirm.
class CConfirmRecord {
public:
    explicit CConfirmRecord(const IPacket& packet);
    CConfirmRecord(const CConfirmRecord&) = delete;
    CConfirmRecord& operator=(const CConfirmRecord&) = delete;

    const CnfData& Data() const { return m_data; }
    CMACAddress GetAddress() const { return m_data.hdr.eth.Source(); }
    unsigned short GetTransactionId() const { return m_data.transactionId; }

protected:
    CfgLayerParamList_read_helper ListReader() const;

    CnfData m_data;
};

namespace ReadTopoTable {
class CRequest : public CRequestPacket {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId);
};

class CConfirm : public CConfirmRecord {
public:
    using CConfirmRecord::CConfirmRecord;
    static bool IsValid(const IPacket& packet);

    std::set<CMACAddress> GetRemoteAddressTable() const;
    std::set<CMACAddress> GetLocalAddressTable() const;
    // The frame's destination (the host adapter) is in the local table.
    bool IsLocalDevice() const;

private:
    std::set<CMACAddress> Entries(unsigned first, unsigned count) const;
};
} // namespace ReadTopoTable

namespace ReadCfgLayer {
class CRequest : public CRequestPacket {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId,
             const GhnTools::KeyBytes& key, const NameList& names);
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId,
             const GhnTools::KeyBytes& key, const std::string& name);
    // Asks for the names of all parameters.
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId,
             const GhnTools::KeyBytes& key);
    // Names from `first` on, as many as fit a 1481-byte list; `first` moves past them. A
    // name too long for any request is stepped over and gives a request of size 0.
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId,
             const GhnTools::KeyBytes& key, NameList::const_iterator& first, NameList::const_iterator last);
};

class CConfirm : public CConfirmRecord {
public:
    using CConfirmRecord::CConfirmRecord;
    static bool IsValid(const IPacket& packet);

    unsigned short GetSequenceNum() const { return m_data.hdr.sequence; }
    bool GetParams(const GhnTools::KeyBytes& key, ParamMap& params, bool& endSeen) const;
    bool GetParams(const GhnTools::KeyBytes& key, ParamMap& params) const;
    ParamMap GetParams(const GhnTools::KeyBytes& key) const; // empty when malformed
    bool GetNames(const GhnTools::KeyBytes& key, NameList& names, bool& endSeen) const;
};
} // namespace ReadCfgLayer

namespace WriteCfgLayer {
const unsigned short cTransactionId = 0xBEEF;

class CRequest : public CRequestPacket {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, const GhnTools::KeyBytes& key,
             const ParamMap& params);
    CRequest(const CMACAddress& destination, const CMACAddress& source, const GhnTools::KeyBytes& key,
             const std::vector<std::pair<std::string, CfgLayerParam>>& params);
};

class CConfirm : public CConfirmRecord {
public:
    using CConfirmRecord::CConfirmRecord;
    static bool IsValid(const IPacket& packet);

    // Every value a status; empty when the list is malformed.
    ParamMap GetParams(const GhnTools::KeyBytes& key) const;
};
} // namespace WriteCfgLayer

} // namespace LCMP
} // namespace GhnMMs
