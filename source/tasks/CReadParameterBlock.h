#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSelector.h"
#include "packet/TPacketTaskFailure.h"
#include "tasks/CThunderModuleOperationRead.h"
#include "tasks/CThunderReadModule.h"

#include <cstddef>
#include <cstdint>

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
    // Hands what was read over to the caller; the task holds nothing afterwards.
    util::CSecureBytes TakeParameterBlock();
    // Makes room for `bytes` bytes at once, so that the buffer does not grow past it.
    void ReserveBuffer(size_t bytes);
    // The length of the block once the read knows it (a Thunder block's from its header, a
    // Panther chain's at its end), else 0.
    uint64_t KnownLength();
    // The most that a read of the family holds before it knows the length: a Thunder
    // block's first chunk, the longest Panther chain of unknown length; 0 for the others.
    static uint64_t LengthBound(CKwelDevice::teType type);
};

} // namespace HomePlugAvTasks
