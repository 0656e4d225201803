/*
 * Passes the device's type and address to the selector, which picks the family's reset task.
 */
#include "tasks/CResetToFactory.h"

namespace HomePlugAvTasks {

CResetToFactory::CResetToFactory(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device)
    : CResetToFactorySelector(device.GetType(), Details::ref(port), host, device.GetAddress()) {}

} // namespace HomePlugAvTasks
