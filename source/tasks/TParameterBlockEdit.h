#pragma once

#include "tasks/CThunderModuleOperationRead.h"
#include "tasks/CThunderReadModule.h"
#include "tasks/TReadThenWriteTask.h"
#include "util/CSecureBytes.h"

namespace HomePlugAvTasks {

// Changes an adapter's parameter block: reads it (`Read` is the chip family's block read),
// has the derived task change the block and saves it the family's way, with the restart
// wait when asked. A block or file the family cannot change safely is neither changed nor
// saved, and the task fails.
//   Thunder: the block itself; its checksum is fixed before it is saved.
//   Panther: the NVM chain file; the change goes into its parameter block (image 1, which
//   must be of type 15 and at least 255 bytes in a chain of exactly two images), and the
//   chain's lengths and checksums are fixed before the file is saved.
template <class Read>
class TParameterBlockEdit : public TReadThenWriteTask<Read> {
protected:
    TParameterBlockEdit(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                        bool restartWait)
        : TReadThenWriteTask<Read>(port, host, device), m_restartWait(restartWait) {}

    // Puts the task's change into the parameter block.
    virtual void EditBlock(util::CSecureBytes& block) const = 0;

private:
    std::unique_ptr<IPacketTask> MakeSecondStep() override;

    const bool m_restartWait;
};

template <>
std::unique_ptr<IPacketTask> TParameterBlockEdit<CThunderReadParameterBlock>::MakeSecondStep();
template <>
std::unique_ptr<IPacketTask> TParameterBlockEdit<CPantherReadParameterBlock>::MakeSecondStep();

typedef TParameterBlockEdit<CThunderReadParameterBlock> CThunderParameterBlockEdit;
typedef TParameterBlockEdit<CPantherReadParameterBlock> CPantherParameterBlockEdit;

} // namespace HomePlugAvTasks
