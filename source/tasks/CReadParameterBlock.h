#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSelector.h"
#include "packet/TPacketTaskFailure.h"
#include "tasks/CThunderModuleOperationRead.h"
#include "tasks/CThunderReadModule.h"

namespace HomePlugAvTasks {

typedef CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, CKwelDevice::eTypeThunder,
                            CThunderReadParameterBlock, CKwelDevice::eTypePanther, CPantherReadParameterBlock>
    CReadParameterBlockSelector;

// Reads the parameter block of a HomePlug AV adapter of any chip family: the raw block of
// a Thunder adapter, the whole NVM chain file of a Panther adapter; any other family fails
// at the first beat.
class CReadParameterBlock : public CReadParameterBlockSelector {
public:
    CReadParameterBlock(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device);

    // What was read (complete only when the task is successful); empty for other families.
    const util::CSecureBytes& GetParameterBlock() const;
};

} // namespace HomePlugAvTasks
