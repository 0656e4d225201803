/*
 * Renames a device in two steps: the parameter block is read first, then MakeSecondStep edits a
 * copy of it and returns the task that saves it.
 */
#include "tasks/CThunderSetDeviceName.h"

#include "tasks/CThunderSaveParameterBlock.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

CThunderSetDeviceName::CThunderSetDeviceName(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, const std::string& name, bool flag)
    : m_read(port, host, device, 0), m_port(port), m_host(host), m_device(device), m_flag(flag),
      m_name(name) {
    SetFirstStep(m_read);
}

std::unique_ptr<IPacketTask> CThunderSetDeviceName::MakeSecondStep() {
    util::CSecureBytes block = m_read.GetParameterBlock();
    std::unique_ptr<IPacketTask> save;
    // A block that fails this test leaves the pointer null, so there is no save step.
    if (ParameterBlockLayout::IsChangeableThunderBlock(block)) {
        ParameterBlockLayout::PutUserName(block, m_name);
        // The seal must come after the name, because the checksum has to match the changed block.
        ParameterBlockLayout::SealThunderBlock(block);
        save = std::make_unique<CThunderSaveParameterBlock>(m_port, m_host, m_device, block, m_flag, false);
    }
    return save;
}

} // namespace HomePlugAvTasks
