#pragma once

#include "mme/GhnHeaders.h"
#include "mme/GhnLcmpMessages.h"
#include "packet/IPacketDispatcher.h"

namespace GhnMMs {

// Decoder of G.hn frames addressed to the host adapter or to a group address: LCMP frames
// (ethertype 0x22E3) and the vendor's 802.3 length frames. The first message whose test
// accepts the frame gets its record built and handed to its handler; handlers do nothing
// by default.
class CDispatcher : public IPacketDispatcher {
public:
    CDispatcher() = default;
    ~CDispatcher() = default; // not virtual: owners hold dispatchers as bases

    // True for every LCMP frame and every 802.3 length frame for this adapter, whether or
    // not a message was recognised.
    bool Dispatch(const CMACAddress& adapter, const IPacket& packet) override;

    virtual void OnLCMPReadTopoTableConfirm(const CMACAddress&, const LCMP::ReadTopoTable::CConfirm&) {}
    virtual void OnLCMPReadCfgLayerConfirm(const CMACAddress&, const LCMP::ReadCfgLayer::CConfirm&) {}
    virtual void OnLCMPWriteCfgLayerConfirm(const CMACAddress&, const LCMP::WriteCfgLayer::CConfirm&) {}
    virtual void OnSpiritMacDiscoverResponse(const CMACAddress&, const SpiritMacDiscover::CResponse&) {}
    virtual void OnSpiritFirmwareServerInvitation(const CMACAddress&,
                                                  const SpiritFirmwareServer::CInvitation&) {}
    virtual void OnSpiritFirmwareServerClientReady(const CMACAddress&,
                                                   const SpiritFirmwareServer::CClientReady&) {}
    virtual void OnSpiritFirmwareServerDataAck(const CMACAddress&, const SpiritFirmwareServer::CDataAck&) {}
    virtual void OnSpiritFirmwareServerEndTxOk(const CMACAddress&, const SpiritFirmwareServer::CEndTxOk&) {}
    // A frame of the family that no test accepted.
    virtual void OnUnknownMme(const CMACAddress&, const IPacket&) {}
};

} // namespace GhnMMs
