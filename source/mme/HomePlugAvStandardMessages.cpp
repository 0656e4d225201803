/*
 * Checks received frames against their message layouts and unpacks the bridged address list. The
 * IsValid functions read raw frame offsets that must agree with the packed records in the header.
 */
#include "mme/HomePlugAvStandardMessages.h"

#include <algorithm>

namespace HomePlugAvMMEs {

namespace BridgingInformation {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source) {
    m_record.hdr = MmeV1Hdr(destination, source, cRequestType);
}

bool CConfirm::IsValid(const IPacket& packet) {
    if (!MmeV1Hdr::IsValid(packet, cConfirmType) || packet.Size() < 22)
        return false;
    const uint64_t count = packet.Data()[21];
    // Two entries need 22 + 12 = 34 bytes.
    return packet.Size() >= 22 + 6 * count;
}

std::list<CMACAddress> CConfirm::GetBridgeEntries() const {
    // The count byte can reach 255 and still pass IsValid in a long enough frame, but the record
    // has room for 248 entries.
    const unsigned long count = std::min<unsigned long>(m_record.count, cMaxEntries);
    std::list<CMACAddress> addresses;
    for (BrEntryIter it(m_record.entries, 0), end(m_record.entries, count); it != end; ++it)
        addresses.push_back(*it);
    return addresses;
}

} // namespace BridgingInformation

namespace EncryptedPayload {

bool CRxIndication::IsValid(const IPacket& packet) {
    if (!MmeV1Hdr::IsValid(packet, cIndicationType) || packet.Size() < 43 || packet.Data()[21] != 4)
        return false;
    const uint64_t length = ReadLE16(packet, 41);
    // The 43-byte minimum was tested above, so the subtraction cannot wrap; a 100-byte frame
    // allows a length up to 57.
    return length <= cMaxPayload && length <= packet.Size() - 43;
}

bool CResponse::IsValid(const IPacket& packet) {
    return MmeV1Hdr::IsValid(packet, cResponseType) && packet.Size() >= 23;
}

} // namespace EncryptedPayload

namespace ThunderStartPushButtonEnc {

bool CConfirm::IsValid(const IPacket& packet) {
    return MmeV0Hdr::IsValid(packet, cConfirmType) && packet.Size() >= 23;
}

} // namespace ThunderStartPushButtonEnc

} // namespace HomePlugAvMMEs
