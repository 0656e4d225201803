/*
 * Derives the remote's device access key at construction, then lets the read step fetch the local
 * adapter's file and builds the set-key task from both. The total is kept for that second task.
 */
#include "tasks/CPantherAddRemote.h"

#include "mme/HomePlugAvTools.h"
#include "tasks/CThunderSetKey.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

CPantherAddRemote::CPantherAddRemote(IPacketInterface& port, const CMACAddress& host,
                                     const CMACAddress& device, const std::string& securityId,
                                     unsigned long total)
    : TReadThenWriteTask(port, host, device), m_total(total),
      m_deviceAccessKey(HomePlugAvTools::DeviceAccessKeyFromSecurityID(securityId)) {}

std::unique_ptr<IPacketTask> CPantherAddRemote::MakeSecondStep() {
    const util::CSecureBytes& file = m_read.GetParameterBlock();
    // The check has to come before the block is taken out and indexed at cNmk; a file of another
    // shape yields null and no key is sent.
    if (!ParameterBlockLayout::IsChangeablePantherFile(file))
        return nullptr;
    // The set-key task copies the key out of the block while it is constructed.
    const util::CSecureBytes block = ParameterBlockLayout::PantherBlock(file);
    return std::make_unique<CThunderSetKey>(m_port, m_host, m_device,
                                            block.data() + ParameterBlockLayout::cNmk,
                                            m_deviceAccessKey.data(), m_total);
}

} // namespace HomePlugAvTasks
