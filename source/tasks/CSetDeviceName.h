#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSelector.h"
#include "packet/TPacketTaskFailure.h"
#include "tasks/CGigleSetDeviceName.h"
#include "tasks/CPantherSetDeviceName.h"
#include "tasks/CThunderSetDeviceName.h"

#include <string>

namespace HomePlugAvTasks {

typedef CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, CKwelDevice::eTypeThunder,
                            CThunderSetDeviceName, CKwelDevice::eTypePanther, CPantherSetDeviceName,
                            CKwelDevice::eTypeGigle, CGigleSetDeviceName>
    CSetDeviceNameSelector;

// Gives an adapter of any HomePlug AV chip family a new user name; Thunder and Panther
// adapters restart afterwards when the flag is set. Any other family fails at the first
// beat.
class CSetDeviceName : public CSetDeviceNameSelector {
public:
    CSetDeviceName(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                   const std::string& name, bool restart);
};

} // namespace HomePlugAvTasks
