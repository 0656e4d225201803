/*
 * Routes a received HomePlug 1.0 or Turbo frame to one virtual handler. The frame must first pass
 * the MAC header test for this adapter and ethertype; then each message class tests it in turn,
 * and the class that accepts it is built from the packet and handed on. Unmatched frames go to the
 * unknown handler and still count as consumed.
 */
#include "mme/HomePlug10Dispatcher.h"

namespace HomePlugMMEs {

bool CDispatcher::Dispatch(const CMACAddress& adapter, const IPacket& packet) {
    if (!CMACHeader::IsValid(packet, adapter, cEtherTypeHomePlug))
        return false;
    // The tests differ in type, opcode or sub-opcode, so at most one accepts a frame. The message
    // object is a temporary that ends when its handler returns.
    if (SetNetworkEncKey::CConfirm::IsValid(packet))
        OnSetNetworkEncKeyConfirm(adapter, SetNetworkEncKey::CConfirm(packet));
    else if (ParamsAndStats::CResponse::IsValid(packet))
        OnParamsAndStatsResponse(adapter, ParamsAndStats::CResponse(packet));
    else if (SetLocalParamsExt::CResponse::IsValid(packet))
        OnSetLocalParamsExtResponse(adapter, SetLocalParamsExt::CResponse(packet));
    else if (Int51NetStat::CResponse::IsValid(packet))
        OnInt51NetStatResponse(adapter, Int51NetStat::CResponse(packet));
    else if (TurboDeviceDescription::CResponse::IsValid(packet))
        OnTurboDeviceDescriptionResponse(adapter, TurboDeviceDescription::CResponse(packet));
    else if (TurboChannelCapacities::CResponse::IsValid(packet))
        OnTurboChannelCapacitiesResponse(adapter, TurboChannelCapacities::CResponse(packet));
    else if (TurboMacHostGetFirmwareVersion::CResponse::IsValid(packet))
        OnTurboMacHostGetFirmwareVersionResponse(adapter, TurboMacHostGetFirmwareVersion::CResponse(packet));
    else if (TurboMacHostGetNetworkEncryptionKey::CResponse::IsValid(packet))
        OnTurboMacHostGetNetworkEncryptionKeyResponse(adapter,
                                                      TurboMacHostGetNetworkEncryptionKey::CResponse(packet));
    else
        OnUnknownMme(adapter, packet);
    return true;
}

} // namespace HomePlugMMEs
