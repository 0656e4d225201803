/*
 * Hands CSpiritWriteTask a single parameter that is set to true; leaving is requested by this
 * write alone, without further steps here.
 */
#include "tasks/CSpiritLeaveDomain.h"

namespace GhnTasks {

CSpiritLeaveDomain::CSpiritLeaveDomain(IPacketInterface& port, const CMACAddress& host,
                                       const CMACAddress& device, const GhnTools::CfgLayerKey& key)
    : CSpiritWriteTask(port, host, device, key, "LeaveDomain",
                       {{"PAIRING.GENERAL.LEAVE_SECURE_DOMAIN", GhnMMs::LCMP::CfgLayerParam(true)}}) {}

} // namespace GhnTasks
