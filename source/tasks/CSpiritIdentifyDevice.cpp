/*
 * Hands CSpiritWriteTask a list of one parameter whose value is the `on` flag, so the same write
 * serves both switching on and switching off.
 */
#include "tasks/CSpiritIdentifyDevice.h"

namespace GhnTasks {

CSpiritIdentifyDevice::CSpiritIdentifyDevice(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, const GhnTools::CfgLayerKey& key,
                                             bool on)
    : CSpiritWriteTask(port, host, device, key, "IdentifyDev",
                       {{"CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE", GhnMMs::LCMP::CfgLayerParam(on)}}) {}

} // namespace GhnTasks
