/*
 * Builds requests for network, link and device information, for frame loopback and for setting
 * keys, and decodes confirms. The static IsValid tests come first: they compare a packet's size
 * with a fixed minimum and, for station lists and link statistics, with what its count or
 * direction byte calls for. The getters then work on m_record. Both network info versions deliver
 * their stations as StationInfo, and the three error rates pass through GetTxData or GetRxData
 * into ErrorRate.
 */
#include "mme/ThunderNetworkMessages.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

namespace HomePlugAvMMEs {

namespace ThunderNetworkInfoCommon {

// No coupling is read from this record, so 255 is stored: both of its halves are 15, which
// GetTxPath and GetRxPath report as "unknown".
StationInfo::StationInfo(const StaData& station)
    : m_address(station.address), m_secondAddress(station.secondAddress), m_tei(station.tei),
      m_txCodedRate(station.txRate), m_rxCodedRate(station.rxRate), m_coupling(255) {}

StationInfo::StationInfo(const StaDataV1& station)
    : m_address(station.address), m_secondAddress(station.secondAddress), m_tei(station.tei),
      m_txCodedRate(station.txRate), m_rxCodedRate(station.rxRate), m_coupling(station.coupling) {}

// The raw rate is the coded rate times 21/16, so 160 becomes 210. The floating-point factors keep
// fractions: 100 gives 131.25.
double StationInfo::GetTxRawRate() const {
    return m_txCodedRate * 21.0 / 16.0;
}

double StationInfo::GetRxRawRate() const {
    return m_rxCodedRate * 21.0 / 16.0;
}

// The high four bits select the transmit path and the low four the receive path, so 0x21 reads as
// MIMO for transmit and Alternate for receive.
std::string StationInfo::GetTxPath() const {
    return GetSelectedCouplingString(m_coupling >> 4);
}

std::string StationInfo::GetRxPath() const {
    return GetSelectedCouplingString(m_coupling & 0x0F);
}

std::string StationInfo::GetSelectedCouplingString(unsigned char coupling) {
    switch (coupling) {
    case 0:
        return "Primary";
    case 1:
        return "Alternate";
    case 2:
        return "MIMO";
    default:
        return "unknown";
    }
}

} // namespace ThunderNetworkInfoCommon

using ThunderNetworkInfoCommon::StationInfo;

namespace ThunderNetworkInfo {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
}

bool CConfirm::IsValid(const IPacket& packet) {
    if (!IsValidVendorFrame(packet, cConfirmType, 39))
        return false;
    // The check above makes byte 38 readable. Entries take 15 bytes each, so two stations need 39
    // + 30 = 69 bytes.
    const uint64_t count = packet.Data()[38];
    return packet.Size() >= 39 + 15 * count;
}

unsigned long CConfirm::StationCount() const {
    return std::min<unsigned long>(m_record.count, cMaxStations);
}

std::list<StationInfo> CConfirm::GetStations() const {
    return EntryList<StationInfo>(m_record.stations, m_record.count);
}

// The view points into m_record and copies nothing, so it must not outlive this confirm. Its
// length is given explicitly because binary entries may contain zero bytes.
std::string_view CConfirm::StationRecords() const {
    return std::string_view(reinterpret_cast<const char*>(m_record.stations),
                            StationCount() * sizeof m_record.stations[0]);
}

// One entry with 255 in either direction is enough; an empty list gives false.
bool CConfirm::IsPhyRateCapped() const {
    for (unsigned long i = 0; i < StationCount(); ++i)
        if (m_record.stations[i].txRate == 255 || m_record.stations[i].rxRate == 255)
            return true;
    return false;
}

} // namespace ThunderNetworkInfo

namespace ThunderNetworkInfoV1 {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_record.hdr = MmeV1VSHdr(destination, source, cRequestType, cIntellonOUI);
}

bool CConfirm::IsValid(const IPacket& packet) {
    if (!MmeV1VSHdr::IsValid(packet, cConfirmType, cIntellonOUI) || packet.Size() < 60)
        return false;
    // Here the count is at byte 54 and the entries start at 60 with 24 bytes each, so two stations
    // need 60 + 48 = 108 bytes.
    const uint64_t count = packet.Data()[54];
    return packet.Size() >= 60 + 24 * count;
}

std::list<StationInfo> CConfirm::GetStations() const {
    return EntryList<StationInfo>(m_record.stations, m_record.count);
}

unsigned long CConfirm::StationCount() const {
    return std::min<unsigned long>(m_record.count, cMaxStations);
}

// The view is tied to the life of this confirm. Its entries are 24 bytes long against 15 in the
// other version, so raw records of the two cannot be parsed alike.
std::string_view CConfirm::StationRecords() const {
    return std::string_view(reinterpret_cast<const char*>(m_record.stations),
                            StationCount() * sizeof m_record.stations[0]);
}

} // namespace ThunderNetworkInfoV1

namespace ThunderLinkStatistics {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char control,
                   unsigned char direction, unsigned char linkId, const CMACAddress& peer) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.control = control;
    m_record.direction = direction;
    m_record.linkId = linkId;
    std::memcpy(m_record.peer, static_cast<const unsigned char*>(peer), sizeof m_record.peer);
}

bool CConfirm::IsValid(const IPacket& packet) {
    if (!IsValidVendorFrame(packet, cConfirmType, 24))
        return false;
    // The direction byte sets the minimum size. After the first 24 bytes the transmit part takes
    // 40 and the receive part 247, so both together need 24 + 40 + 247 = 311. The receive part
    // must be there in full even if it announces fewer intervals.
    switch (packet.Data()[21]) {
    case cTransmit:
        return packet.Size() >= 64;
    case cReceive:
        return packet.Size() >= 271;
    case cBoth:
        return packet.Size() >= 311;
    default:
        return false;
    }
}

// The result stays all zero when the confirm has no transmit part, and GetTxPBErrorRate then
// returns 0.0.
TxData CConfirm::GetTxData() const {
    TxData data;
    std::memset(static_cast<void*>(&data), 0, sizeof data);
    if (m_record.direction == cTransmit || m_record.direction == cBoth)
        std::memcpy(static_cast<void*>(&data), m_record.blocks, sizeof data);
    return data;
}

RxData CConfirm::GetRxData() const {
    RxData data;
    std::memset(static_cast<void*>(&data), 0, sizeof data);
    const unsigned char* block = nullptr;
    // The receive part comes first when it is alone and follows the transmit part when both are
    // present.
    if (m_record.direction == cReceive)
        block = m_record.blocks;
    else if (m_record.direction == cBoth)
        block = m_record.blocks + sizeof(TxData);
    if (block == nullptr)
        return data;
    // The counters and the interval count, then as many intervals as announced (at most six).
    const size_t fixed = offsetof(RxData, intervals);
    // The fixed part is copied first because it holds intervalCount, which sizes the second copy.
    std::memcpy(static_cast<void*>(&data), block, fixed);
    // An announced count of 9 becomes 6, which keeps the second copy within the array; slots
    // beyond the count stay zero.
    const size_t intervals = std::min<size_t>(data.intervalCount, cMaxIntervals);
    data.intervalCount = static_cast<unsigned char>(intervals); // what the record holds
    std::memcpy(static_cast<void*>(data.intervals), block + fixed, intervals * sizeof(RxInterval));
    return data;
}

// Returns the bad share of the total: 90 good and 10 bad give 0.1. The early return also covers
// two zero counters, where the division would be 0/0.
double CConfirm::ErrorRate(uint64_t good, uint64_t bad) {
    if (bad == 0)
        return 0.0;
    // Summed in double precision: counters near 2^64 would wrap an integer sum and give a
    // rate above 1 or an infinite one.
    return static_cast<double>(bad) / (static_cast<double>(good) + static_cast<double>(bad));
}

// Counter t[3] is taken as good and t[4] as bad; the receive rates below pair r[2] with r[3] and
// r[4] with r[5].
double CConfirm::GetTxPBErrorRate() const {
    const TxData data = GetTxData();
    return ErrorRate(data.t[3], data.t[4]);
}

double CConfirm::GetRxPBErrorRate() const {
    const RxData data = GetRxData();
    return ErrorRate(data.r[2], data.r[3]);
}

double CConfirm::GetTurboBERErrorRate() const {
    const RxData data = GetRxData();
    return ErrorRate(data.r[4], data.r[5]);
}

} // namespace ThunderLinkStatistics

namespace ThunderFrameLoopback {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char parameter,
                   const IPacket& frame) {
    // A frame longer than cMaxFrame is cut, and the length field carries the cut length so that it
    // matches the bytes copied.
    const unsigned long length = std::min<unsigned long>(frame.Size(), cMaxFrame);
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.parameter = parameter;
    m_record.length = static_cast<uint16_t>(length);
    if (length > 0)
        std::memcpy(m_record.frame, frame.Data(), length);
}

} // namespace ThunderFrameLoopback

namespace ThunderSetKey {

// Both key pointers must be non-null and reach at least as many bytes as their record fields,
// since the copies take the full field size. The flag changes just the selector, 3 or 1; both keys
// are copied either way.
CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const unsigned char* firstKey,
                   const unsigned char* secondKey, const CMACAddress& remote, bool flag) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.keySelector = flag ? 3 : 1;
    std::memcpy(m_record.firstKey, firstKey, sizeof m_record.firstKey);
    std::memcpy(m_record.remote, static_cast<const unsigned char*>(remote), sizeof m_record.remote);
    std::memcpy(m_record.secondKey, secondKey, sizeof m_record.secondKey);
}

// Both keys are wiped through OPENSSL_cleanse, which the compiler does not drop as a useless write
// to a dying object.
CRequest::~CRequest() {
    OPENSSL_cleanse(m_record.firstKey, sizeof m_record.firstKey);
    OPENSSL_cleanse(m_record.secondKey, sizeof m_record.secondKey);
}

} // namespace ThunderSetKey

namespace ThunderGetManufacturingString {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, 22);
}

// The text ends at the first zero byte or at the announced length, whichever comes first, and the
// length is capped at the field size. A length of 10 with a zero at index 4 gives four characters.
std::string CConfirm::GetManufacturingString() const {
    const size_t length = std::min<size_t>(m_record.length, sizeof m_record.text);
    const unsigned char* end = std::find(m_record.text, m_record.text + length, 0);
    return std::string(m_record.text, end);
}

} // namespace ThunderGetManufacturingString

namespace ThunderGetDeviceAttributes {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int cookie,
                   unsigned char type) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.cookie = cookie;
    m_record.type = type;
}

// This test sees the packet alone, so it cannot compare anything with the cookie of the request;
// matching the two is left to the caller.
bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, 29);
}

} // namespace ThunderGetDeviceAttributes

namespace ThunderEthernetPhySettings {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char selector) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    m_record.selector = selector;
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, 25);
}

} // namespace ThunderEthernetPhySettings

} // namespace HomePlugAvMMEs
