/*
 * Builds and recognises the 24-byte broadcast announcement: a vendor header followed by a fixed
 * tag.
 */
#include "mme/GhnHpavCoexDiscover.h"

namespace GhnMMs {
namespace SpiritHpavCoexDiscover {

const unsigned char cOUI[3] = {0x00, 0x00, 0x00};

CRequest::CRequest(const CMACAddress& source) {
    m_data.hdr = HomePlugAvMMEs::MmeVSHdr(CMACAddress::Broadcast(), source, cMMType, cOUI);
    m_data.tag = cTag;
}

CRequest::CRequest(const IPacket& packet) {
    InitFromPacket(&m_data, sizeof m_data, packet);
}

bool CRequest::IsValid(const IPacket& packet) {
    // The size test must come before ReadLE32, since the tag fills bytes 20 to 23 of the frame.
    return HomePlugAvMMEs::MmeVSHdr::IsValid(packet, cMMType, cOUI) &&
           packet.Size() >= sizeof(SpiritHpavCoexDiscover::Data) &&
           CMACAddress(packet.Data()).IsBroadcast() && ReadLE32(packet, 20) == cTag;
}

} // namespace SpiritHpavCoexDiscover
} // namespace GhnMMs
