#pragma once

#include "mme/HomePlugAvHeaders.h"

// The announcement that a G.hn adapter broadcasts as a HomePlug AV vendor message (MMTYPE
// 0xA000, OUI 00 00 00, then a fixed tag); the HomePlug AV dispatcher recognises it.
namespace GhnMMs {
namespace SpiritHpavCoexDiscover {

const unsigned short cMMType = 0xA000;
const uint32_t cTag = 0x0006E816;
extern const unsigned char cOUI[3];

#pragma pack(push, 1)
struct Data {
    HomePlugAvMMEs::MmeVSHdr hdr;
    LE32 tag;
};
#pragma pack(pop)
static_assert(sizeof(Data) == 24, "coexistence announcement is 24 bytes");

class CRequest : public IPacket {
public:
    // The announcement as a G.hn adapter sends it, to the broadcast address.
    explicit CRequest(const CMACAddress& source);
    // A received announcement.
    explicit CRequest(const IPacket& packet);

    const unsigned char* Data() const override { return reinterpret_cast<const unsigned char*>(&m_data); }
    unsigned long Size() const override { return sizeof m_data; }

    static bool IsValid(const IPacket& packet);
    // The announcing adapter.
    CMACAddress GetAddress() const { return m_data.hdr.eth.Source(); }

private:
    SpiritHpavCoexDiscover::Data m_data;
};

} // namespace SpiritHpavCoexDiscover
} // namespace GhnMMs
