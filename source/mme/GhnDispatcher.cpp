/*
 * Sorts received frames into messages and calls the matching handler. LCMP frames are tried first,
 * then the vendor's frames; in each group a message's test runs before its record is built, and a
 * frame that no test accepts goes to OnUnknownMme().
 */
#include "mme/GhnDispatcher.h"

namespace GhnMMs {

bool CDispatcher::Dispatch(const CMACAddress& adapter, const IPacket& packet) {
    if (CMACHeader::IsValid(packet, adapter, cEtherTypeLcmp)) {
        // Each record is a temporary that ends when its handler returns, so a handler must copy
        // what it needs later.
        if (LCMP::ReadTopoTable::CConfirm::IsValid(packet))
            OnLCMPReadTopoTableConfirm(adapter, LCMP::ReadTopoTable::CConfirm(packet));
        else if (LCMP::ReadCfgLayer::CConfirm::IsValid(packet))
            OnLCMPReadCfgLayerConfirm(adapter, LCMP::ReadCfgLayer::CConfirm(packet));
        else if (LCMP::WriteCfgLayer::CConfirm::IsValid(packet))
            OnLCMPWriteCfgLayerConfirm(adapter, LCMP::WriteCfgLayer::CConfirm(packet));
        else
            OnUnknownMme(adapter, packet);
        return true;
    }
    if (CMACHeader::IsValid(packet, adapter)) {
        // These tests exclude one another by message class and id, so their order does not affect
        // the outcome.
        if (SpiritMacDiscover::CResponse::IsValid(packet))
            OnSpiritMacDiscoverResponse(adapter, SpiritMacDiscover::CResponse(packet));
        else if (SpiritFirmwareServer::CInvitation::IsValid(packet))
            OnSpiritFirmwareServerInvitation(adapter, SpiritFirmwareServer::CInvitation(packet));
        else if (SpiritFirmwareServer::CClientReady::IsValid(packet))
            OnSpiritFirmwareServerClientReady(adapter, SpiritFirmwareServer::CClientReady(packet));
        else if (SpiritFirmwareServer::CDataAck::IsValid(packet))
            OnSpiritFirmwareServerDataAck(adapter, SpiritFirmwareServer::CDataAck(packet));
        else if (SpiritFirmwareServer::CEndTxOk::IsValid(packet))
            OnSpiritFirmwareServerEndTxOk(adapter, SpiritFirmwareServer::CEndTxOk(packet));
        else
            OnUnknownMme(adapter, packet);
        return true;
    }
    // Neither family matched, and no handler was called.
    return false;
}

} // namespace GhnMMs
