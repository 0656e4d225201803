/*
 * Reads the chain file, puts the new name into a copy of its parameter block and saves the changed
 * file through a save task.
 */
#include "tasks/CPantherSetDeviceName.h"

#include "tasks/CPantherSaveParameterBlock.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

CPantherSetDeviceName::CPantherSetDeviceName(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, const std::string& name, bool flag)
    : m_read(port, host, device), m_port(port), m_host(host), m_device(device), m_flag(flag), m_name(name) {
    // Done in the body because m_read, a member, does not exist yet while the base is constructed.
    SetFirstStep(m_read);
}

std::unique_ptr<IPacketTask> CPantherSetDeviceName::MakeSecondStep() {
    if (!ParameterBlockLayout::IsChangeablePantherFile(m_read.GetParameterBlock()))
        return nullptr;
    util::CSecureBytes file = m_read.GetParameterBlock();
    util::CSecureBytes block = ParameterBlockLayout::PantherBlock(file);
    ParameterBlockLayout::PutUserName(block, m_name);
    std::unique_ptr<IPacketTask> save;
    // The save is made only if the block could be put back into the file; otherwise null is
    // returned and nothing is written.
    if (ParameterBlockLayout::ReplacePantherBlock(file, block))
        save = std::make_unique<CPantherSaveParameterBlock>(m_port, m_host, m_device, file, m_flag, false,
                                                            false);
    return save;
}

} // namespace HomePlugAvTasks
