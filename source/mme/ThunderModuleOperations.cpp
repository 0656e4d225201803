/*
 * Builds the requests that read modules, open a write session, write chunks and commit them, plus
 * a key-carrying commit and a factory reset, and checks most of the confirms. The four module
 * operations share one message type, so InitRequest writes their common header and each IsValid
 * also tests the operation code. IsValid belongs before the use of a confirm's getters, since it
 * compares announced lengths and counts with the frame. One session id runs through the start,
 * write and commit requests.
 */
#include "mme/ThunderModuleOperations.h"

#include "mme/HomePlugAvTools.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

namespace HomePlugAvMMEs {

namespace ThunderModuleOperations {

// The size test comes before the reads at 24 and 28, so a short frame is refused without reading
// past its end. The status is not tested, so a confirm that reports an error still passes and the
// caller has to look at GetStatus.
bool ThunderModOpCnfHdr::IsValid(const IPacket& packet) {
    return MmeVSHdr::IsValid(packet, cConfirmType, cIntellonOUI) && packet.Size() >= 29 &&
           ReadLE32(packet, 24) == 0 && packet.Data()[28] == 1;
}

void InitRequest(ThunderModOpReqHdr& header, OperationHdr& operation, const CMACAddress& destination,
                 const CMACAddress& source, unsigned short code, unsigned short length) {
    header.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    header.fixed = 1;
    operation.code = code;
    operation.length = length;
}

unsigned short OperationCode(const IPacket& packet) {
    return ReadLE16(packet, 29);
}

uint64_t OperationLength(const IPacket& packet) {
    return ReadLE16(packet, 31);
}

} // namespace ThunderModuleOperations

using namespace ThunderModuleOperations;

namespace {
const unsigned long cBlockOffset = 25; // the operation data length counts from here
} // namespace

namespace ThunderModuleOperationRead {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, bool fromNvm,
                   unsigned short moduleId, unsigned short moduleSubId, unsigned short length,
                   unsigned int offset) {
    // 18 is the 8-byte operation header plus 10 bytes of module fields; with the 25 bytes before
    // it this makes the 43-byte record.
    InitRequest(m_record.req, m_record.op, destination, source, fromNvm ? cReadNvm : cReadMemory, 18);
    m_record.moduleId = moduleId;
    m_record.moduleSubId = moduleSubId;
    m_record.length = length;
    m_record.offset = offset;
}

bool CConfirm::IsValid(const IPacket& packet) {
    // With 47 bytes present, the unsigned subtractions below cannot wrap round.
    if (!ThunderModOpCnfHdr::IsValid(packet) || packet.Size() < 47)
        return false;
    const unsigned short code = OperationCode(packet);
    const uint64_t dataLength = ReadLE16(packet, 41);
    return (code == cReadMemory || code == cReadNvm) && OperationLength(packet) <= packet.Size() - 29 &&
           dataLength <= packet.Size() - 47;
}

// IsValid bounds the length by the frame, not by the array, so it is capped at 1400 here.
size_t CConfirm::GetDataSize() const {
    return std::min<size_t>(m_record.length, cMaxChunk);
}

} // namespace ThunderModuleOperationRead

namespace ThunderModuleOperationStartWriteSession {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int sessionId) {
    InitRequest(m_record.req, m_record.op, destination, source, cStartWriteSession, 13);
    m_record.sessionId = sessionId;
}

// Has to run after the modules are filled in, because count decides both sizes. Two modules give a
// length of 12 * 2 + 13 = 37 and a frame of 62 bytes, which leaves out the unused array slots.
void CRequest::Finish() {
    m_record.op.length = static_cast<uint16_t>(12 * m_record.count + 13);
    m_size = m_record.op.length + cBlockOffset;
}

bool CConfirm::IsValid(const IPacket& packet) {
    if (!ThunderModOpCnfHdr::IsValid(packet) || packet.Size() < 42)
        return false;
    const uint64_t count = packet.Data()[41];
    return OperationCode(packet) == cStartWriteSession && OperationLength(packet) <= packet.Size() - 29 &&
           4 * count <= packet.Size() - 42;
}

// Each MstData converts to its 16-bit status while the vector is built.
std::vector<unsigned short> CConfirm::GetModulesStatus() const {
    const size_t count = std::min<size_t>(m_record.count, cMaxResults);
    return std::vector<unsigned short>(m_record.results, m_record.results + count);
}

} // namespace ThunderModuleOperationStartWriteSession

namespace ThunderModuleOperationWriteModule {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int sessionId,
                   unsigned char moduleIndex, unsigned short moduleId, unsigned short moduleSubId,
                   unsigned int offset, const unsigned char* data, size_t size) {
    // The length fields are set from m, not size, so the rest of a longer buffer needs further
    // requests with higher offsets.
    const size_t m = std::min<size_t>(size, cMaxChunk);
    InitRequest(m_record.req, m_record.op, destination, source, cWriteModule,
                static_cast<unsigned short>(m + 23));
    m_record.sessionId = sessionId;
    m_record.moduleIndex = moduleIndex;
    m_record.moduleId = moduleId;
    m_record.moduleSubId = moduleSubId;
    m_record.length = static_cast<uint16_t>(m);
    m_record.offset = offset;
    // An empty chunk skips the copy, so data may be null then.
    if (m > 0)
        std::memcpy(m_record.data, data, m);
    m_size = 48 + m;
}

bool CConfirm::IsValid(const IPacket& packet) {
    // This confirm carries the 23 bytes of fields without the data, hence the exact length: 29 +
    // 23 = 52.
    return ThunderModOpCnfHdr::IsValid(packet) && packet.Size() >= 52 &&
           OperationCode(packet) == cWriteModule && OperationLength(packet) == 23;
}

} // namespace ThunderModuleOperationWriteModule

namespace ThunderModuleOperationCommitModules {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int sessionId,
                   unsigned int commitAction) {
    InitRequest(m_record.req, m_record.op, destination, source, cCommitModules, 36);
    m_record.sessionId = sessionId;
    m_record.commitAction = commitAction;
}

bool CConfirm::IsValid(const IPacket& packet) {
    if (!ThunderModOpCnfHdr::IsValid(packet) || packet.Size() < 46)
        return false;
    // The count sits four bytes later than in the session confirm; three results need 46 + 12 = 58
    // bytes.
    const uint64_t count = packet.Data()[45];
    return OperationCode(packet) == cCommitModules && OperationLength(packet) <= packet.Size() - 29 &&
           4 * count <= packet.Size() - 46;
}

} // namespace ThunderModuleOperationCommitModules

namespace ThunderWriteModuleDataToNvramPTS {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char module,
                   const std::string& securityId) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.moduleSelector = module;
    HomePlugAvTools::DeviceAccessKeyFromSecurityID(securityId, m_record.deviceAccessKey);
}

// OPENSSL_cleanse is used because a plain memset on memory about to be released may be optimised
// away. A copied request holds its own key and wipes it in turn.
CRequest::~CRequest() {
    OPENSSL_cleanse(m_record.deviceAccessKey, sizeof m_record.deviceAccessKey);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, 22);
}

} // namespace ThunderWriteModuleDataToNvramPTS

namespace ThunderResetToFactoryDefaults {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
}

} // namespace ThunderResetToFactoryDefaults

} // namespace HomePlugAvMMEs
