/*
 * Fills the request records and tests and interprets the confirms for reading a chip's version,
 * resetting it and moving module data. Each request constructor writes a vendor header with its
 * message type and then its own fields. The IsValid functions check the message type and a minimum
 * size, whereas the module data checksum is a separate test on the finished record.
 */
#include "mme/ThunderDeviceMessages.h"

#include "mme/HomePlugTools.h"

#include <algorithm>
#include <cstring>

namespace HomePlugAvMMEs {

namespace ThunderGetVersion {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int request) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.request = request;
}

bool CConfirm::IsValid(const IPacket& packet) {
    // The version text starts at offset 23, so 87 bytes cover its first 64; the frame may be
    // shorter than the 313-byte record.
    return IsValidVendorFrame(packet, cConfirmType, 87);
}

std::string CConfirm::GetVersion() const {
    const unsigned char* text = m_record.version;
    const size_t length = m_record.versionLength; // at most 255, within the 290-byte field
    // With a length of 10 and a zero at index 6 the result has 6 characters; without a zero it has
    // all 10.
    const unsigned char* end = std::find(text, text + length, 0);
    return std::string(text, end);
}

int CConfirm::GetDeviceType() const {
    const unsigned char id = m_record.deviceId;
    if (id >= 1 && id <= 5)
        return 3;
    // Id 32 is shared by both families, and the 32-bit value at frame offset 277, which is
    // version[254], decides between them. Ids 0, 6 to 31 and above 32 yield 4.
    if (id == 32) {
        LE32 marker;
        std::memcpy(&marker, reinterpret_cast<const unsigned char*>(&m_record) + 277, sizeof marker);
        return marker.Get() == 0x001CFCFC ? 4 : 3;
    }
    return 4;
}

bool CConfirm::TextIs(const char* text) const {
    // Including the zero makes this a match of the whole text: "BootLoader" compares 11 bytes and
    // does not match a longer name that starts the same. The announced length plays no part.
    const size_t length = std::strlen(text) + 1; // with its terminating zero
    return length <= sizeof(m_record.version) && std::memcmp(m_record.version, text, length) == 0;
}

bool CConfirm::IsBootloader() const {
    const unsigned char id = m_record.deviceId;
    switch (id) {
    case 1:
        return TextIs("INT6000_SoftLoader") || TextIs("BootLoader");
    case 2:
    case 4:
    case 5:
        return false;
    case 6:
        return true;
    default:
        // Ids from 32 up are never reported as a bootloader, whatever their text.
        return id < 32 && TextIs("BootLoader"); // 0, 3 and 7 to 31
    }
}

} // namespace ThunderGetVersion

namespace ThunderResetDevice {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
}

} // namespace ThunderResetDevice

namespace ThunderWriteModuleData {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char moduleId,
                   unsigned int offset, const unsigned char* data, size_t size) {
    const size_t n = std::min<size_t>(size, cMaxData);
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.moduleId = moduleId;
    m_record.length = static_cast<uint16_t>(n);
    m_record.offset = offset;
    // An empty block may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0)
        std::memcpy(m_record.data, data, n);
    // The count is in four-byte units, so a full block of 1024 bytes gives 256.
    m_record.checksum = HomePlugTools::Checksum(m_record.data, n / 4);
    // The fields ahead of the data take 32 bytes. A 100-byte block makes a frame of 132 bytes, a
    // full one 1056, the whole record.
    m_size = 32 + n;
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, 29);
}

} // namespace ThunderWriteModuleData

namespace ThunderReadModuleData {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char moduleId,
                   unsigned short length, unsigned int offset) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.moduleId = moduleId;
    m_record.length = length;
    m_record.offset = offset;
}

bool CConfirm::IsValid(const IPacket& packet) {
    // The first 36 bytes end where the data begins, so a confirm without data passes.
    return IsValidVendorFrame(packet, cConfirmType, 36);
}

size_t CConfirm::GetDataSize() const {
    // The announced length comes from the frame; the limit keeps GetData and IsChecksumValid
    // inside the 1024-byte array.
    return std::min<size_t>(m_record.length, cMaxData);
}

bool CConfirm::IsChecksumValid() const {
    return HomePlugTools::Checksum(m_record.data, GetDataSize() / 4) == m_record.checksum.Get();
}

} // namespace ThunderReadModuleData

namespace ThunderWriteModuleDataToNvram {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char moduleSelector,
                   unsigned char parameter) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.moduleSelector = moduleSelector;
    m_record.parameter = parameter;
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, 22);
}

} // namespace ThunderWriteModuleDataToNvram

bool ThunderEmbeddedHostActionRequested::CIndication::IsValid(const IPacket& packet) {
    // 21 bytes are the vendor header and the one value byte.
    return IsValidVendorFrame(packet, cIndicationType, 21);
}

} // namespace HomePlugAvMMEs
