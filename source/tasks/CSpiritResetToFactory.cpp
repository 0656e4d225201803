/*
 * Hands CSpiritWriteTask a single parameter that is set to true; the adapter carries out the reset
 * itself in response to the write.
 */
#include "tasks/CSpiritResetToFactory.h"

namespace GhnTasks {

CSpiritResetToFactory::CSpiritResetToFactory(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, const GhnTools::CfgLayerKey& key)
    : CSpiritWriteTask(port, host, device, key, "ForceReset",
                       {{"FACTORYRESET.GENERAL.FORCE_RESET", GhnMMs::LCMP::CfgLayerParam(true)}}) {}

} // namespace GhnTasks
