/*
 * Builds the save task that follows a finished block read, one specialisation per chip family.
 * Both check the layout, let the derived task's EditBlock() change a copy, and redo the checksums
 * before handing the result to the save task; a null return means nothing is saved.
 */
#include "tasks/TParameterBlockEdit.h"

#include "tasks/CPantherSaveParameterBlock.h"
#include "tasks/CThunderSaveParameterBlock.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

template <>
std::unique_ptr<IPacketTask> TParameterBlockEdit<CThunderReadParameterBlock>::MakeSecondStep() {
    util::CSecureBytes block = m_read.GetParameterBlock();
    if (!ParameterBlockLayout::IsChangeableThunderBlock(block))
        return nullptr;
    EditBlock(block);
    // Must follow EditBlock(), whose changes make the old checksum stale.
    ParameterBlockLayout::SealThunderBlock(block);
    return std::make_unique<CThunderSaveParameterBlock>(m_port, m_host, m_device, block, m_restartWait,
                                                        false);
}

template <>
std::unique_ptr<IPacketTask> TParameterBlockEdit<CPantherReadParameterBlock>::MakeSecondStep() {
    if (!ParameterBlockLayout::IsChangeablePantherFile(m_read.GetParameterBlock()))
        return nullptr;
    util::CSecureBytes file = m_read.GetParameterBlock();
    util::CSecureBytes block = ParameterBlockLayout::PantherBlock(file);
    EditBlock(block);
    // The edit went into a separate copy of the image, so without this step the file would be
    // saved unchanged.
    if (!ParameterBlockLayout::ReplacePantherBlock(file, block))
        return nullptr;
    return std::make_unique<CPantherSaveParameterBlock>(m_port, m_host, m_device, file, m_restartWait, false,
                                                        false);
}

} // namespace HomePlugAvTasks
