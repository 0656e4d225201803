/*
 * Builds Gigle vendor requests and checks and decodes the replies. A request fills a record that
 * begins with GigleMmeHdr, and the constructors that take a key or password wipe the key when the
 * object ends. For replies the static IsValid comes first: it matches the header, then the minimum
 * size, then any counts found inside the frame. The getters rely on that order, and those that
 * return text or parameter data also cut lengths to what the record can hold.
 */
#include "mme/GigleMessages.h"

#include "mme/HomePlugAvTools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>

namespace HomePlugAvMMEs {

namespace {

const unsigned long cIdOffset = 22;

bool IsGigleVersion(const IPacket& packet, unsigned short mmtype) {
    return MmeV1VSHdr::IsValid(packet, 1, mmtype, cGigleOUI) ||
           MmeV1VSHdr::IsValid(packet, 2, mmtype, cGigleOUI);
}

// A header test (with or without the message id), then a minimum length.
bool WithId(const IPacket& packet, unsigned short mmtype, uint64_t minimum) {
    // The minimum covers the fixed bytes that the caller reads next, so it must be tested before
    // them.
    return GigleMmeHdr::IsValid(packet, mmtype) && packet.Size() >= minimum;
}

bool WithoutId(const IPacket& packet, unsigned short mmtype, uint64_t minimum) {
    return GigleMmeHdr::IsValidSkipIdCheck(packet, mmtype) && packet.Size() >= minimum;
}

// The frame holds `count` records of `width` bytes from offset 24 (count at 23).
bool HoldsRecords(const IPacket& packet, uint64_t fixed, uint64_t width) {
    // Byte 23 is read without a test, so callers first require 24 bytes through WithId. With a
    // fixed part of 24 and records of 10 bytes, a count of 3 needs 54 bytes.
    const uint64_t count = packet.Data()[23];
    return packet.Size() >= fixed + width * count;
}

// `length` bytes of text, cut at the first zero byte.
std::string TextUpToNul(const unsigned char* data, size_t length) {
    // If there is no zero byte, find returns the end of the range and the whole text is taken, so
    // the field needs no terminator.
    const unsigned char* end = std::find(data, data + length, 0);
    return std::string(data, end);
}

} // namespace

GigleMmeHdr::GigleMmeHdr() : hdr(), id(0) {}

// Uses message id 1, the value that IsValid asks for.
GigleMmeHdr::GigleMmeHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short mmtype)
    : GigleMmeHdr(destination, source, mmtype, 1) {}

GigleMmeHdr::GigleMmeHdr(const CMACAddress& destination, const CMACAddress& source, unsigned short mmtype,
                         unsigned char messageId)
    : hdr(destination, source, cEtherTypeGigle, mmtype, cGigleOUI), id(messageId) {}

bool GigleMmeHdr::IsValid(const IPacket& packet, unsigned short mmtype) {
    // The first test also ensures that the frame is long enough to hold the id.
    return IsValidSkipIdCheck(packet, mmtype) && packet.Data()[cIdOffset] == 1;
}

// For messages whose id is not fixed at 1, such as the parameter confirms.
bool GigleMmeHdr::IsValidSkipIdCheck(const IPacket& packet, unsigned short mmtype) {
    return IsGigleVersion(packet, mmtype) && packet.Size() >= sizeof(GigleMmeHdr);
}

bool GigleMmeHdr::IsValidFragmented(const IPacket& packet, unsigned short mmtype, unsigned char fragment) {
    if (fragment == 0)
        return IsValidSkipIdCheck(packet, mmtype);
    // Fragments are not taken in: this test asks for zero fragmentation bytes as well.
    return (MmeV1VSHdr::IsValid(packet, 1, mmtype) || MmeV1VSHdr::IsValid(packet, 2, mmtype)) &&
           packet.Size() >= sizeof(GigleMmeHdr);
}

namespace GigleAuthorize {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const std::string& securityId,
                   const CMACAddress& adapter) {
    m_record.hdr = GigleMmeHdr(destination, source, cRequestType);
    // The record keeps only the key derived from the security id, not the id itself.
    HomePlugAvTools::DeviceAccessKeyFromSecurityID(securityId, m_record.deviceAccessKey);
    std::memcpy(m_record.adapter, static_cast<const unsigned char*>(adapter), sizeof m_record.adapter);
}

CRequest::~CRequest() {
    // OPENSSL_cleanse is used because a plain memset just before the object ends may be optimised
    // away.
    OPENSSL_cleanse(m_record.deviceAccessKey, sizeof m_record.deviceAccessKey);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return WithId(packet, cConfirmType, 24);
}

bool CIndication::IsValid(const IPacket& packet) {
    // Unlike the confirm, the indication may carry any message id.
    return WithoutId(packet, cIndicationType, 24);
}

} // namespace GigleAuthorize

bool GigleGetNewSta::CConfirm::IsValid(const IPacket& packet) {
    return WithId(packet, cConfirmType, 24) && HoldsRecords(packet, 23, 11);
}

namespace GigleSetKey {

// Derives the network key from the password; the overload below takes a finished key instead.
CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const std::string& password) {
    m_record.hdr = GigleMmeHdr(destination, source, cRequestType);
    HomePlugAvTools::NetworkKeyFromPassword(password, m_record.networkKey);
}

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const unsigned char* key) {
    m_record.hdr = GigleMmeHdr(destination, source, cRequestType);
    // The key is copied without a length or null test, so it must point to at least as many bytes
    // as networkKey holds.
    std::memcpy(m_record.networkKey, key, sizeof m_record.networkKey);
}

CRequest::~CRequest() {
    // The key is wiped whichever constructor filled it.
    OPENSSL_cleanse(m_record.networkKey, sizeof m_record.networkKey);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return WithId(packet, cConfirmType, 24);
}

} // namespace GigleSetKey

namespace GigleStaRestart {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source)
    : TGigleRequest(destination, source, cRequestType) {}

bool CConfirm::IsValid(const IPacket& packet) {
    // The header with its message id is enough here; no further byte is required.
    return WithId(packet, cConfirmType, 23);
}

} // namespace GigleStaRestart

namespace GigleNetworkInfo {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source)
    : TGigleRequest(destination, source, cRequestType) {}

bool CConfirm::IsValid(const IPacket& packet) {
    // The count at byte 23 may be as high as 255, so the frame must prove that it holds that many
    // networks before GetNetworks walks them.
    return WithId(packet, cConfirmType, 24) && HoldsRecords(packet, 24, sizeof(NetData));
}

std::list<NetworkInfo> CConfirm::GetNetworks() const {
    // Uses the count as it stands in the record, so IsValid must have accepted the packet.
    return EntryList<NetworkInfo>(m_record.networks, m_record.count);
}

} // namespace GigleNetworkInfo

namespace GigleNetworkStats {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source)
    : TGigleRequest(destination, source, cRequestType) {}

bool CConfirm::IsValid(const IPacket& packet) {
    // Same order as for the networks: first the fixed 24 bytes, then the size that the station
    // count calls for.
    return WithId(packet, cConfirmType, 24) && HoldsRecords(packet, 24, sizeof(StaData));
}

std::list<StationInfo> CConfirm::GetStations() const {
    return EntryList<StationInfo>(m_record.stations, m_record.count);
}

} // namespace GigleNetworkStats

namespace GigleChannelMonitor {

bool CIndication::IsValid(const IPacket& packet) {
    // Byte 17 is read only from a frame that can hold the header.
    return packet.Size() >= sizeof(GigleMmeHdr) &&
           GigleMmeHdr::IsValidFragmented(packet, cIndicationType, packet.Data()[17]);
}

} // namespace GigleChannelMonitor

namespace GigleInfo {

namespace {

// Four bytes, then one byte with the length of the boot text that follows.
const unsigned long cBlockSize = 5;

// The boot message bytes of the record: at most what the record holds after the block.
std::string BootBytes(const CnfData& record) {
    const unsigned char* block = CConfirm::SkipUcodeData(record);
    const unsigned char* text = block + cBlockSize;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(&record) + sizeof record;
    // With 255 entries the text starts at 48 + 1275 + 5 = 1328, which leaves 186 bytes of the
    // record, so a length byte of 255 is cut to 186.
    const size_t length = std::min<size_t>(block[cBlockSize - 1], static_cast<size_t>(end - text));
    return std::string(text, text + length);
}

} // namespace

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source)
    : TGigleRequest(destination, source, cRequestType) {}

bool CConfirm::IsValid(const IPacket& packet) {
    // 53 bytes are the 48 before the entries and the 5-byte block, the smallest frame with no
    // entries and no text.
    if (!WithId(packet, cConfirmType, 53))
        return false;
    const uint64_t entries = packet.Data()[47];
    const uint64_t text = cEntriesOffset + cEntrySize * entries + cBlockSize;
    // This size must be proven before the length byte can be read, because its place depends on
    // the entry count. With 2 entries the text starts at 48 + 10 + 5 = 63 and the length is byte
    // 62; a length of 40 then needs 103 bytes.
    if (packet.Size() < text)
        return false;
    const uint64_t length = packet.Data()[text - 1];
    return packet.Size() >= text + length;
}

// Reads byte 47 untested, so the packet must hold at least 48 bytes.
const unsigned char* CConfirm::SkipUcodeData(const IPacket& packet) {
    return packet.Data() + cEntriesOffset + cEntrySize * packet.Data()[47];
}

const unsigned char* CConfirm::SkipUcodeData(const CnfData& record) {
    // At most 48 + 5 x 255 + 5 bytes: always inside the 1514-byte record.
    return reinterpret_cast<const unsigned char*>(&record) + cEntriesOffset + cEntrySize * record.entryCount;
}

std::string CConfirm::GetBootMessage() const {
    const std::string text = BootBytes(m_record);
    // Strips newlines from both ends and keeps those inside the text. Empty text, or text of
    // newlines alone, returns early, so the search from the back is sure to find a character.
    const size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of('\n') - first + 1);
}

int CConfirm::GetMajorFirmwareVersion() const {
    static const std::string cMarker = "Version ";
    const std::string text = GetBootMessage();
    const size_t marker = text.find(cMarker);
    // Boot text without the marker counts as major version 3.
    if (marker == std::string::npos)
        return 3;
    const size_t start = marker + cMarker.size();
    // The version runs to the first character that is neither a digit nor a dot, or to the end of
    // the text.
    const size_t end = text.find_first_not_of("0123456789.", start);
    const std::string version =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only the first character counts: "2.4.1" gives 2, "10.1" gives 1.
    const char first[2] = {version.empty() ? '\0' : version[0], '\0'};
    // A marker with no digit right after it gives 0, which differs from the 3 for a missing
    // marker.
    return std::atoi(first);
}

} // namespace GigleInfo

namespace GigleFactoryReset {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_record.hdr = GigleMmeHdr(destination, source, cRequestType);
    m_record.action = 1;
}

} // namespace GigleFactoryReset

namespace GigleSetParam {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short parameterId,
                   const ByteString& value) {
    // A longer value is cut to cMaxValue without notice, which keeps the copy inside the record.
    const size_t count = std::min<size_t>(value.size(), cMaxValue);
    // The message id is the low byte of the parameter id: 0x0123 is sent with id 0x23.
    m_record.hdr =
        GigleMmeHdr(destination, source, cRequestType, static_cast<unsigned char>(parameterId & 0xFF));
    m_record.parameterId = parameterId;
    // The value goes out as single bytes, so the element count equals its length.
    m_record.elementSize = 1;
    m_record.elementCount = static_cast<uint16_t>(count);
    if (count > 0)
        std::memcpy(m_record.value, value.data(), count);
    // 28 bytes come before the value, so a 4-byte value sends 32 bytes and an empty one 28.
    m_size = 28 + count;
}

bool CConfirm::IsValid(const IPacket& packet) {
    // The id is not compared with 1, since the request carries the low byte of the parameter id
    // there.
    return WithoutId(packet, cConfirmType, 24);
}

} // namespace GigleSetParam

namespace GigleGetParam {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short parameterId) {
    // Follows the same id rule as GigleSetParam.
    m_record.hdr =
        GigleMmeHdr(destination, source, cRequestType, static_cast<unsigned char>(parameterId & 0xFF));
    m_record.parameterId = parameterId;
}

bool CConfirm::IsValid(const IPacket& packet) {
    return WithoutId(packet, cConfirmType, 26);
}

ByteString CConfirm::GetData() const {
    // Widened before the multiplication so that the product cannot overflow: 4 elements of 2 bytes
    // give 8. The result is then cut to cMaxData.
    const uint64_t length = static_cast<uint64_t>(m_record.elementCount.Get()) * m_record.elementSize;
    return ByteString(m_record.data, std::min<uint64_t>(length, cMaxData));
}

std::string CConfirm::GetDataString() const {
    // The text ends at the first zero byte, at the element count or at cMaxData, whichever comes
    // first.
    return TextUpToNul(m_record.data, std::min<size_t>(m_record.elementCount.Get(), cMaxData));
}

} // namespace GigleGetParam

namespace GigleDiscovery {

const unsigned char cDiscoveryValue[16] = {0x56, 0x58, 0x44, 0x49, 0x53, 0x43, 0x4F, 0x56,
                                           0x45, 0x52, 0x59, 0x00, 0x00, 0x00, 0x00, 0x01};

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_record.hdr = GigleMmeHdr(destination, source, cRequestType);
    // The copy takes its size from the record's field, so the table must be at least that long.
    std::memcpy(m_record.value, cDiscoveryValue, sizeof m_record.value);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return WithId(packet, cConfirmType, 25);
}

std::string CConfirm::GetStationHFID() const {
    // The received length is cut to cMaxHfid before the search for a zero byte, so the search
    // stays inside the field.
    return TextUpToNul(m_record.hfid, std::min<size_t>(m_record.hfidLength, cMaxHfid));
}

} // namespace GigleDiscovery

} // namespace HomePlugAvMMEs
