#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSelector.h"
#include "packet/TPacketTaskFailure.h"
#include "tasks/CPantherSaveParameterBlock.h"
#include "tasks/CThunderSaveParameterBlock.h"

namespace HomePlugAvTasks {

typedef CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, CKwelDevice::eTypeThunder,
                            CThunderSaveParameterBlock, CKwelDevice::eTypePanther, CPantherSaveParameterBlock>
    CSaveParameterBlockSelector;

// Saves what CReadParameterBlock read (with changes) into a HomePlug AV adapter of any chip
// family; any other family fails at the first beat.
class CSaveParameterBlock : public CSaveParameterBlockSelector {
public:
    CSaveParameterBlock(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                        const util::CSecureBytes& block, bool waitForReboot, bool secondFlag = false);
};

} // namespace HomePlugAvTasks
