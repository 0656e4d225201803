/*
 * Passes IPv4 frames that hold a valid Hello to OnTarvoHello, and returns false for others.
 */
#include "mme/TarvoDispatcher.h"

namespace Tarvo {

bool CDispatcher::Dispatch(const CMACAddress& adapter, const IPacket& packet) {
    if (!CMACHeader::IsValid(packet, adapter, cEtherTypeIPv4) || !CHello::IsValid(packet))
        return false;
    OnTarvoHello(adapter, CHello(packet));
    return true;
}

} // namespace Tarvo
