#pragma once

#include "mme/ThunderDeviceMessages.h"

#include <string>
#include <vector>

// Vendor messages that move whole modules (above all the parameter block) into and out
// of Thunder and Panther chips: the module-operation family (one MMTYPE pair, told apart
// by an operation code in the payload), the key-carrying NVM commit and the factory reset.
namespace HomePlugAvMMEs {

namespace ThunderModuleOperations {

const unsigned short cRequestType = 0xA0B0;
const unsigned short cConfirmType = 0xA0B1;
const unsigned short cReadMemory = 0x0000;
const unsigned short cReadNvm = 0x0001;
const unsigned short cStartWriteSession = 0x0010;
const unsigned short cWriteModule = 0x0011;
const unsigned short cCommitModules = 0x0012;
const unsigned long cMaxChunk = 1400;

#pragma pack(push, 1)
// The request header (25 bytes), then one operation block.
struct ThunderModOpReqHdr {
    MmeVSHdr hdr;
    LE32 reserved;
    unsigned char fixed; // 1: one operation block follows
};
// The start of an operation block: code, length from the code to the end, reserved.
struct OperationHdr {
    LE16 code;
    LE16 length;
    LE32 reserved;
};
// The confirm header (29 bytes), then the echoed operation block.
struct ThunderModOpCnfHdr {
    MmeVSHdr hdr;
    LE16 status;
    LE16 unused;
    LE32 reserved;       // must be 0
    unsigned char fixed; // must be 1

    // The shared test of the four module-operation confirms.
    static bool IsValid(const IPacket& packet);
};
#pragma pack(pop)

static_assert(sizeof(ThunderModOpReqHdr) == 25 && sizeof(OperationHdr) == 8 &&
                  sizeof(ThunderModOpCnfHdr) == 29,
              "module-operation headers");

// Fills the common part of a request: header, one block, operation code and length.
void InitRequest(ThunderModOpReqHdr& header, OperationHdr& operation, const CMACAddress& destination,
                 const CMACAddress& source, unsigned short code, unsigned short length);

// The operation code and data length of a received confirm (the frame holds 33 bytes).
unsigned short OperationCode(const IPacket& packet);
uint64_t OperationLength(const IPacket& packet);

// Base of the four confirms: the 16-bit status.
template <class Record>
class TModOpConfirm : public TReceiveRecord<Record> {
public:
    explicit TModOpConfirm(const IPacket& packet) : TReceiveRecord<Record>(packet) {}
    unsigned short GetStatus() const { return this->m_record.cnf.status; }
};

} // namespace ThunderModuleOperations

#pragma pack(push, 1)
// Module status of a session result; the second half is not interpreted.
struct MstData {
    LE16 status;
    unsigned char unused[2];
    operator unsigned short() const { return status; }
};
#pragma pack(pop)

namespace ThunderModuleOperationRead {

#pragma pack(push, 1)
struct ReqData {
    ThunderModuleOperations::ThunderModOpReqHdr req;
    ThunderModuleOperations::OperationHdr op;
    LE16 moduleId;
    LE16 moduleSubId;
    LE16 length;
    LE32 offset;
};
struct CnfData {
    ThunderModuleOperations::ThunderModOpCnfHdr cnf;
    ThunderModuleOperations::OperationHdr op;
    LE16 moduleId;
    LE16 moduleSubId;
    LE16 length;
    LE32 offset;
    unsigned char data[ThunderModuleOperations::cMaxChunk];
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, bool fromNvm, unsigned short moduleId,
             unsigned short moduleSubId, unsigned short length, unsigned int offset);
};

class CConfirm : public ThunderModuleOperations::TModOpConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TModOpConfirm(packet) {}
    bool IsFromNvm() const { return m_record.op.code.Get() == ThunderModuleOperations::cReadNvm; }
    unsigned short GetModuleID() const { return m_record.moduleId; }
    unsigned short GetModuleSubID() const { return m_record.moduleSubId; }
    unsigned short GetLength() const { return m_record.length; }
    unsigned int GetOffset() const { return m_record.offset; }
    // The returned bytes where the record holds them: GetDataSize() of them, at most 1400.
    const unsigned char* GetDataBytes() const { return m_record.data; }
    size_t GetDataSize() const;
    // A copy of the returned bytes.
    ByteString GetData() const { return ByteString(GetDataBytes(), GetDataSize()); }
};

} // namespace ThunderModuleOperationRead

namespace ThunderModuleOperationStartWriteSession {

const unsigned long cMaxModules = 123;
const unsigned long cMaxResults = 368;

#pragma pack(push, 1)
struct ModData {
    LE16 moduleId;
    LE16 moduleSubId;
    LE32 length;
    LE32 checksum;

    ModData() : moduleId(), moduleSubId(), length(), checksum() {}
    ModData(unsigned short id, unsigned short subId, unsigned int size, unsigned int sum) : ModData() {
        moduleId = id;
        moduleSubId = subId;
        length = size;
        checksum = sum;
    }
};
struct ReqData {
    ThunderModuleOperations::ThunderModOpReqHdr req;
    ThunderModuleOperations::OperationHdr op;
    LE32 sessionId;
    unsigned char count;
    ModData modules[cMaxModules];
};
struct CnfData {
    ThunderModuleOperations::ThunderModOpCnfHdr cnf;
    ThunderModuleOperations::OperationHdr op;
    LE32 sessionId;
    unsigned char count;
    MstData results[cMaxResults];
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    // Announces the modules of the range (at most 123); each element converts to ModData.
    template <class Iterator>
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int sessionId,
             Iterator first, Iterator last)
        : CRequest(destination, source, sessionId) {
        for (; first != last && m_record.count < cMaxModules; ++first)
            m_record.modules[m_record.count++] = static_cast<ModData>(*first);
        Finish();
    }

private:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int sessionId);
    void Finish();
};

class CConfirm : public ThunderModuleOperations::TModOpConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TModOpConfirm(packet) {}
    unsigned int GetSessionID() const { return m_record.sessionId; }
    // One status per announced module, in frame order.
    std::vector<unsigned short> GetModulesStatus() const;
};

} // namespace ThunderModuleOperationStartWriteSession

namespace ThunderModuleOperationWriteModule {

#pragma pack(push, 1)
struct ReqData {
    ThunderModuleOperations::ThunderModOpReqHdr req;
    ThunderModuleOperations::OperationHdr op;
    LE32 sessionId;
    unsigned char moduleIndex;
    LE16 moduleId;
    LE16 moduleSubId;
    LE16 length;
    LE32 offset;
    unsigned char data[ThunderModuleOperations::cMaxChunk];
};
struct CnfData {
    ThunderModuleOperations::ThunderModOpCnfHdr cnf;
    ThunderModuleOperations::OperationHdr op;
    LE32 sessionId;
    unsigned char moduleIndex;
    LE16 moduleId;
    LE16 moduleSubId;
    LE16 length;
    LE32 offset;
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    // Sends at most the first 1400 of the `size` bytes at `data`.
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int sessionId,
             unsigned char moduleIndex, unsigned short moduleId, unsigned short moduleSubId,
             unsigned int offset, const unsigned char* data, size_t size);
    // Sends at most the first 1400 bytes of `data`.
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int sessionId,
             unsigned char moduleIndex, unsigned short moduleId, unsigned short moduleSubId,
             unsigned int offset, const ByteString& data)
        : CRequest(destination, source, sessionId, moduleIndex, moduleId, moduleSubId, offset, data.data(),
                   data.size()) {}
};

class CConfirm : public ThunderModuleOperations::TModOpConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TModOpConfirm(packet) {}
    unsigned int GetSessionID() const { return m_record.sessionId; }
    unsigned char GetModuleIdx() const { return m_record.moduleIndex; }
    unsigned short GetModuleID() const { return m_record.moduleId; }
    unsigned short GetModuleSubID() const { return m_record.moduleSubId; }
    unsigned short GetLength() const { return m_record.length; }
    unsigned int GetOffset() const { return m_record.offset; }
};

} // namespace ThunderModuleOperationWriteModule

namespace ThunderModuleOperationCommitModules {

#pragma pack(push, 1)
struct ReqData {
    ThunderModuleOperations::ThunderModOpReqHdr req;
    ThunderModuleOperations::OperationHdr op;
    LE32 sessionId;
    LE32 commitAction;
    unsigned char reserved[20];
};
struct CnfData {
    ThunderModuleOperations::ThunderModOpCnfHdr cnf;
    ThunderModuleOperations::OperationHdr op;
    LE32 sessionId;
    unsigned char unused[4];
    unsigned char count;
    MstData results[ThunderModuleOperationStartWriteSession::cMaxResults];
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int sessionId,
             unsigned int commitAction);
};

class CConfirm : public ThunderModuleOperations::TModOpConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TModOpConfirm(packet) {}
    unsigned int GetSessionID() const { return m_record.sessionId; }
};

} // namespace ThunderModuleOperationCommitModules

namespace ThunderWriteModuleDataToNvramPTS {

const unsigned short cRequestType = 0xA080;
const unsigned short cConfirmType = 0xA081;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    unsigned char moduleSelector;
    unsigned char reserved;
    unsigned char deviceAccessKey[16];
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char moduleId;
};
#pragma pack(pop)

// Carries a key: never logged, and the key bytes are wiped when it goes.
class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char module,
             const std::string& securityId);
    ~CRequest() override;
    CRequest(const CRequest&) = default;
    CRequest& operator=(const CRequest&) = default;
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
    unsigned char GetModuleID() const { return m_record.moduleId; }
};

} // namespace ThunderWriteModuleDataToNvramPTS

namespace ThunderResetToFactoryDefaults {

const unsigned short cRequestType = 0xA07C;
const unsigned short cConfirmType = 0xA07D;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};

typedef TVendorStatusConfirm<CnfData, cConfirmType, 21> CConfirm;

} // namespace ThunderResetToFactoryDefaults

static_assert(sizeof(ThunderModuleOperationRead::ReqData) == 43 &&
                  sizeof(ThunderModuleOperationRead::CnfData) == 1447,
              "module read records");
static_assert(sizeof(ThunderModuleOperationStartWriteSession::ModData) == 12 &&
                  sizeof(ThunderModuleOperationStartWriteSession::ReqData) == 1514 &&
                  sizeof(ThunderModuleOperationStartWriteSession::CnfData) == 1514,
              "write-session records");
static_assert(sizeof(ThunderModuleOperationWriteModule::ReqData) == 1448 &&
                  sizeof(ThunderModuleOperationWriteModule::CnfData) == 52,
              "chunk records");
static_assert(sizeof(ThunderModuleOperationCommitModules::ReqData) == 61 &&
                  sizeof(ThunderModuleOperationCommitModules::CnfData) == 1518,
              "commit records");
static_assert(sizeof(ThunderWriteModuleDataToNvramPTS::ReqData) == 38 &&
                  sizeof(ThunderWriteModuleDataToNvramPTS::CnfData) == 22,
              "key commit records");
static_assert(sizeof(ThunderResetToFactoryDefaults::ReqData) == 20 &&
                  sizeof(ThunderResetToFactoryDefaults::CnfData) == 21,
              "factory reset records");

} // namespace HomePlugAvMMEs
