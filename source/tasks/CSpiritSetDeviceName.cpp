/*
 * Hands CSpiritWriteTask the name as the value of a single parameter; neither its length nor its
 * characters are checked here, and an empty name is passed on too.
 */
#include "tasks/CSpiritSetDeviceName.h"

namespace GhnTasks {

CSpiritSetDeviceName::CSpiritSetDeviceName(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, const GhnTools::CfgLayerKey& key,
                                           const std::string& name)
    : CSpiritWriteTask(port, host, device, key, "SetDevName",
                       {{"NODE.GENERAL.DEVICE_NAME", GhnMMs::LCMP::CfgLayerParam(name)}}) {}

} // namespace GhnTasks
