/*
 * Builds the three diagnostic requests and decides whether received frames are long enough for
 * what they announce. Where a message carries a list, the check first requires the fixed part,
 * then reads the entry count from it, then compares the frame size with the space those entries
 * need. The access-level request also wipes its credential on destruction.
 */
#include "mme/ThunderDiagnosticMessages.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

namespace HomePlugAvMMEs {

namespace ThunderDiagnosticNetworkProbe {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char value) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.value = value;
}

bool CConfirm::IsValid(const IPacket& packet) {
    if (!IsValidVendorFrame(packet, cConfirmType, 24))
        return false;
    // Offset 23 is readable only because the test above asked for 24 bytes. Three networks need 24
    // + 3 * 29 = 111 bytes.
    const uint64_t count = packet.Data()[23];
    return packet.Size() >= 24 + sizeof(NetData) * count;
}

std::list<NetworkInfo> CConfirm::GetNetworks() const {
    return EntryList<NetworkInfo>(m_record.networks, m_record.count);
}

} // namespace ThunderDiagnosticNetworkProbe

namespace ThunderGPIOStateChange {

bool IsValidEventFrame(const IPacket& packet, unsigned short mmtype) {
    if (!IsValidVendorFrame(packet, mmtype, 26))
        return false;
    // The count is one byte, so at most 255 events are announced, 1046 bytes in total, and they
    // fit the record's 367 places.
    const uint64_t count = packet.Data()[25];
    return packet.Size() >= 26 + sizeof(EventData) * count;
}

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char first,
                   unsigned char second) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.first = first;
    m_record.second = second;
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidEventFrame(packet, cConfirmType);
}

bool CRxIndication::IsValid(const IPacket& packet) {
    return IsValidEventFrame(packet, cIndicationType);
}

} // namespace ThunderGPIOStateChange

namespace ThunderAccessLevelControl {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source,
                   const unsigned char* credential) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.one1 = 1;
    m_record.one2 = 1;
    m_record.credentialLength = static_cast<uint16_t>(cCredentialLength);
    // credential must point to at least 16 readable bytes; there is no test for null or length.
    std::memcpy(m_record.credential, credential, cCredentialLength);
}

CRequest::~CRequest() {
    // A plain memset just before the object dies may be removed by the compiler as a dead store;
    // OPENSSL_cleanse is not.
    OPENSSL_cleanse(m_record.credential, sizeof m_record.credential);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, 24);
}

} // namespace ThunderAccessLevelControl

namespace {

// The frame holds `fixed` bytes and `count` entries of `width` bytes after them.
bool HoldsEntries(const IPacket& packet, uint64_t fixed, uint64_t count, uint64_t width) {
    // 64-bit arithmetic keeps a 32-bit count from wrapping: 0xFFFFFFFF entries of 7 bytes give a
    // size no frame reaches, not a small one.
    return packet.Size() >= fixed + count * width;
}

} // namespace

bool ThunderEnumerationIdTable::CConfirm::IsValid(const IPacket& packet) {
    // The left test must come first, since it guarantees that the count at offsets 21 to 24
    // exists.
    return IsValidVendorFrame(packet, cConfirmType, 25) && HoldsEntries(packet, 25, ReadLE32(packet, 21), 7);
}

bool ThunderMultiportLinkStatus::CConfirm::IsValid(const IPacket& packet) {
    // Here the count is a single byte at offset 22, directly before the 6-byte entries.
    return IsValidVendorFrame(packet, cConfirmType, 23) && HoldsEntries(packet, 23, packet.Data()[22], 6);
}

bool ThunderGetProperty::CConfirm::IsValid(const IPacket& packet) {
    // With a width of 1 the count is simply the number of bytes that follow offset 36.
    return IsValidVendorFrame(packet, cConfirmType, 36) && HoldsEntries(packet, 36, ReadLE32(packet, 32), 1);
}

} // namespace HomePlugAvMMEs
