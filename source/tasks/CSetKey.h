#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSelector.h"
#include "packet/TPacketTaskFailure.h"
#include "tasks/CGigleSetKey.h"
#include "tasks/CPantherSetKeyViaPib.h"
#include "tasks/CThunderSetKeyViaPib.h"

#include <string>

namespace HomePlugAvTasks {

typedef CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, CKwelDevice::eTypeThunder,
                            CThunderSetKeyViaPib, CKwelDevice::eTypePanther, CPantherSetKeyViaPib,
                            CKwelDevice::eTypeGigle, CGigleSetKey>
    CSetKeySelector;

// Gives an adapter of any HomePlug AV chip family a new network membership key, from a
// network password or as 16 key bytes; any other family fails at the first beat.
class CSetKey : public CSetKeySelector {
public:
    CSetKey(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
            const std::string& password, unsigned long timeLimit);
    // The chosen task copies the 16 bytes at `key` while it is constructed.
    CSetKey(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
            const unsigned char* key, unsigned long timeLimit);
};

} // namespace HomePlugAvTasks
