#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSelector.h"
#include "packet/TPacketTaskFailure.h"
#include "tasks/CGigleSetRemoteKey.h"
#include "tasks/CPantherAddRemote.h"
#include "tasks/CThunderAddRemote.h"

#include <string>

namespace HomePlugAvTasks {

typedef CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, CKwelDevice::eTypeThunder,
                            CThunderAddRemote, CKwelDevice::eTypePanther, CPantherAddRemote,
                            CKwelDevice::eTypeGigle, CGigleSetRemoteKey>
    CAddRemoteSelector;

// Pairs the remote adapter with the given security ID into the network of a local
// adapter of any HomePlug AV chip family; any other family fails at the first beat.
class CAddRemote : public CAddRemoteSelector {
public:
    CAddRemote(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
               const std::string& securityId, unsigned long timeLimit);
};

} // namespace HomePlugAvTasks
