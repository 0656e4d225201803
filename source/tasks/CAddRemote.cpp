/*
 * Passes the local device's type first, so that the selector can pick that family's pairing task,
 * and forwards the remaining arguments.
 */
#include "tasks/CAddRemote.h"

namespace HomePlugAvTasks {

CAddRemote::CAddRemote(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                       const std::string& securityId, unsigned long timeLimit)
    : CAddRemoteSelector(device.GetType(), Details::ref(port), host, device.GetAddress(), securityId,
                         timeLimit) {}

} // namespace HomePlugAvTasks
