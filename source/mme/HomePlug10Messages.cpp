/*
 * Builds HomePlug 1.0 and Turbo requests, tests received frames and turns response fields into
 * addresses, rates and names. Message tests hand a type and a minimum length to the common header
 * test, directly or through the Turbo vendor and host headers. Getters read at offsets counted
 * from the frame start and do not test again, so a response should be built only from a packet its
 * own IsValid accepted.
 */
#include "mme/HomePlug10Messages.h"

#include <algorithm>
#include <cstring>

namespace HomePlugMMEs {

const unsigned char cCogencyOUI[3] = {0x00, 0x04, 0x87};

namespace {

const unsigned char cTypeTurboVendor = 0x02;
const unsigned char cTypeTurboHost = 0x13;

} // namespace

MmeHdr::MmeHdr() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

MmeHdr::MmeHdr(const CMACAddress& destination, const CMACAddress& source, unsigned char type,
               unsigned char length)
    : eth(destination, source, cEtherTypeHomePlug), mctrl(1), type(type), length(length) {}

// The size test comes first so that the subtraction below cannot wrap. The length byte must lie
// between the minimum and the bytes that follow the header, which proves that the minimum payload
// is really in the frame.
bool MmeHdr::IsValid(const IPacket& packet, unsigned char type, unsigned char minimumLength) {
    if (packet.Size() < sizeof(MmeHdr))
        return false;
    const unsigned char* p = packet.Data();
    return (p[14] & 0x7F) != 0 && p[15] == type && p[16] <= packet.Size() - sizeof(MmeHdr) &&
           p[16] >= minimumLength;
}

TurboVSHdr::TurboVSHdr() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

// The 4 added bytes are the OUI and the opcode, so a request without arguments declares length 4.
// Values above 251 would wrap in the cast.
TurboVSHdr::TurboVSHdr(const CMACAddress& destination, const CMACAddress& source, unsigned char opcode,
                       unsigned char lengthAfterOpcode)
    : hdr(destination, source, cTypeTurboVendor, static_cast<unsigned char>(lengthAfterOpcode + 4)),
      opcode(opcode) {
    std::memcpy(oui, cCogencyOUI, 3);
}

bool TurboVSHdr::IsValid(const IPacket& packet, unsigned char requestOpcode,
                         unsigned char minimumAfterOpcode) {
    if (!MmeHdr::IsValid(packet, cTypeTurboVendor, static_cast<unsigned char>(minimumAfterOpcode + 4)))
        return false;
    // MELEN of at least 4 puts the OUI and the opcode within the frame.
    const unsigned char* p = packet.Data();
    // A response carries the request opcode with the high bit set: 0x10 is answered by 0x90.
    return std::memcmp(p + 17, cCogencyOUI, 3) == 0 && p[20] == (requestOpcode | 0x80);
}

bool TurboMHHdr::IsValid(const IPacket& packet, unsigned char subOpcode,
                         unsigned char minimumAfterSubOpcode) {
    // The added 1 is the sub-opcode itself, which puts byte 17 inside the frame before it is read.
    return MmeHdr::IsValid(packet, cTypeTurboHost, static_cast<unsigned char>(minimumAfterSubOpcode + 1)) &&
           packet.Data()[17] == subOpcode;
}

namespace SetNetworkEncKey {
bool CConfirm::IsValid(const IPacket& packet) {
    return MmeHdr::IsValid(packet, 0x06, 0);
}
} // namespace SetNetworkEncKey

namespace ParamsAndStats {
CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_data = MmeHdr(destination, source, 0x07, 0);
}
bool CResponse::IsValid(const IPacket& packet) {
    return MmeHdr::IsValid(packet, 0x08, 22);
}
} // namespace ParamsAndStats

namespace SetLocalParamsExt {
bool CResponse::IsValid(const IPacket& packet) {
    return MmeHdr::IsValid(packet, 0x19, 51);
}
} // namespace SetLocalParamsExt

namespace Int51NetStat {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_data.hdr = MmeHdr(destination, source, 0x1A, sizeof m_data.data);
    std::memset(m_data.data, 0, sizeof m_data.data);
    // Request and response share type 0x1A; the high bit of this byte marks the request, and the
    // response test demands that it is clear.
    m_data.data[0] = 0x80;
}

// The count is sent low byte first: 0x2C 0x01 gives 300.
Destination::Destination(const DstData& data)
    : m_count(static_cast<unsigned short>(data.codedRateCount[0] | data.codedRateCount[1] << 8)) {
    std::memcpy(m_address, data.address, sizeof m_address);
}

CMACAddress Destination::GetAddress() const {
    CMACAddress address(m_address);
    // The low bit of the first byte is the tone map flag, not part of the address; a clear bit
    // means valid.
    address[0] = static_cast<unsigned char>(address[0] & 0xFE);
    return address;
}

bool Destination::IsToneMapValid() const {
    return (m_address[0] & 0x01) == 0;
}

double Destination::GetTxCodedRate() const {
    return m_count / 42.0;
}

double Destination::GetTxRawRate() const {
    // 550/481 and 437/3367 as the nearest doubles.
    return 1.1434511434511434 * GetTxCodedRate() - 0.12978912978912938;
}

bool CResponse::IsValid(const IPacket& packet) {
    return MmeHdr::IsValid(packet, 0x1A, 187) && (packet.Data()[17] & 0x80) == 0;
}

std::vector<Destination> CResponse::GetDestinations() const {
    std::vector<Destination> destinations;
    // Returns all slots in frame order without filtering; the records start after 7 payload bytes.
    for (size_t i = 0; i < cDestinations; ++i) {
        DstData record;
        std::memcpy(&record, m_data + 24 + i * sizeof(DstData), sizeof record);
        destinations.emplace_back(record);
    }
    return destinations;
}

} // namespace Int51NetStat

namespace TurboDeviceDescription {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_data = TurboVSHdr(destination, source, 0x10, 0);
}

bool CResponse::IsValid(const IPacket& packet) {
    return TurboVSHdr::IsValid(packet, 0x10, 7);
}

std::string CResponse::GetManufacturer() const {
    size_t n = std::min<size_t>(m_data[26], 63);
    return std::string(reinterpret_cast<const char*>(m_data + 27), n);
}

std::string CResponse::GetProductName() const {
    // The product's length byte directly follows the manufacturer text, and both names share 63
    // characters. With a manufacturer of 5, the length is at byte 32 and the text starts at 33.
    size_t n = std::min<size_t>(m_data[26], 63);
    size_t length = std::min<size_t>(m_data[27 + n], 63 - n);
    return std::string(reinterpret_cast<const char*>(m_data + 28 + n), length);
}

} // namespace TurboDeviceDescription

namespace TurboChannelCapacities {

double CodedRateFromBPBlk(unsigned short blocks) {
    return blocks * 8.0 / 336.0;
}

// Piecewise linear and continuous: up to 6 the raw rate equals the coded rate, then 519 blocks
// give 14 and 2812 give 85.
double RawRateFromBPBlk(unsigned short blocks) {
    const double firstBreak = 12.357142857142858; // 173/14
    const double firstSpan = 6.357142857142858;   // 89/14
    const double secondSpan = 54.59523809523809;  // 2293/42
    double coded = CodedRateFromBPBlk(blocks);
    if (!(coded > 6.0))
        return coded;
    if (coded <= firstBreak)
        return (coded - 6.0) / firstSpan * 8.0 + 6.0;
    return (coded - firstBreak) / secondSpan * 71.0 + 14.0;
}

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char argument) {
    m_data.hdr = TurboVSHdr(destination, source, 0x18, 1);
    m_data.argument = argument;
}

TxCap::TxCap(const unsigned char* record)
    : m_address(record), m_blocks(static_cast<unsigned short>(record[6] << 8 | record[7])) {}

bool CResponse::IsValid(const IPacket& packet) {
    return TurboVSHdr::IsValid(packet, 0x18, 0);
}

std::vector<TxCap> CResponse::GetTxCapacities() const {
    std::vector<TxCap> capacities;
    size_t length = m_data[16];
    // The length includes 4 bytes of OUI and opcode, and the guard stops the subtraction from
    // wrapping. Length 30 gives 3 records of 8 bytes; the 2 left over are ignored.
    size_t count = length < 4 ? 0 : (length - 4) / 8;
    for (size_t i = 0; i < count; ++i)
        capacities.emplace_back(m_data + 21 + 8 * i);
    return capacities;
}

} // namespace TurboChannelCapacities

namespace TurboMacHostGetFirmwareVersion {
bool CResponse::IsValid(const IPacket& packet) {
    return TurboMHHdr::IsValid(packet, 0x20, 0);
}
} // namespace TurboMacHostGetFirmwareVersion

namespace TurboMacHostGetNetworkEncryptionKey {
bool CResponse::IsValid(const IPacket& packet) {
    return TurboMHHdr::IsValid(packet, 0x21, 9);
}
} // namespace TurboMacHostGetNetworkEncryptionKey

} // namespace HomePlugMMEs
