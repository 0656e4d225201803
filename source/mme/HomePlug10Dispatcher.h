#pragma once

#include "mme/HomePlug10Messages.h"
#include "packet/IPacketDispatcher.h"

namespace HomePlugMMEs {

// Decoder of HomePlug 1.0 and Turbo frames addressed to the host adapter or to a group
// address; the first message whose test accepts the frame goes to its handler.
class CDispatcher : public IPacketDispatcher {
public:
    CDispatcher() = default;
    ~CDispatcher() = default; // not virtual: owners hold dispatchers as bases

    // True for every 0x887B frame for this adapter, whether or not a message matched.
    bool Dispatch(const CMACAddress& adapter, const IPacket& packet) override;

    virtual void OnSetNetworkEncKeyConfirm(const CMACAddress&, const SetNetworkEncKey::CConfirm&) {}
    virtual void OnParamsAndStatsResponse(const CMACAddress&, const ParamsAndStats::CResponse&) {}
    virtual void OnSetLocalParamsExtResponse(const CMACAddress&, const SetLocalParamsExt::CResponse&) {}
    virtual void OnInt51NetStatResponse(const CMACAddress&, const Int51NetStat::CResponse&) {}
    virtual void OnTurboDeviceDescriptionResponse(const CMACAddress&,
                                                  const TurboDeviceDescription::CResponse&) {}
    virtual void OnTurboChannelCapacitiesResponse(const CMACAddress&,
                                                  const TurboChannelCapacities::CResponse&) {}
    virtual void OnTurboMacHostGetFirmwareVersionResponse(const CMACAddress&,
                                                          const TurboMacHostGetFirmwareVersion::CResponse&) {}
    virtual void
    OnTurboMacHostGetNetworkEncryptionKeyResponse(const CMACAddress&,
                                                  const TurboMacHostGetNetworkEncryptionKey::CResponse&) {}
    // A HomePlug 1.0 frame that matched no message.
    virtual void OnUnknownMme(const CMACAddress&, const IPacket&) {}
};

} // namespace HomePlugMMEs
