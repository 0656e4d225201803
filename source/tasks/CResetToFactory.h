#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSelector.h"
#include "packet/TPacketTaskFailure.h"
#include "tasks/CGigleResetToFactory.h"
#include "tasks/CThunderResetToFactory.h"

namespace HomePlugAvTasks {

// Panther adapters take the Thunder reset.
typedef CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, CKwelDevice::eTypeThunder,
                            CThunderResetToFactory, CKwelDevice::eTypePanther, CThunderResetToFactory,
                            CKwelDevice::eTypeGigle, CGigleResetToFactory>
    CResetToFactorySelector;

// Resets an adapter of any HomePlug AV chip family to its factory defaults; any other
// family fails at the first beat.
class CResetToFactory : public CResetToFactorySelector {
public:
    CResetToFactory(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device);
};

} // namespace HomePlugAvTasks
