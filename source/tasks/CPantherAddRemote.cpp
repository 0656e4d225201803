#include "tasks/CPantherAddRemote.h"

#include "mme/HomePlugAvTools.h"
#include "tasks/CThunderSetKey.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

CPantherAddRemote::CPantherAddRemote(IPacketInterface& port, const CMACAddress& host,
                                     const CMACAddress& device, const std::string& securityId,
                                     unsigned long total)
    : m_read(port, host, device), m_port(port), m_host(host), m_device(device), m_total(total) {
    HomePlugAvTools::DeviceAccessKeyFromSecurityID(securityId, m_deviceAccessKey.Data());
    SetFirstStep(m_read);
}

std::unique_ptr<IPacketTask> CPantherAddRemote::MakeSecondStep() {
    const ByteString& file = m_read.GetParameterBlock();
    if (!ParameterBlockLayout::IsChangeablePantherFile(file))
        return nullptr;
    ByteString block = ParameterBlockLayout::PantherBlock(file);
    const CKey16 key(block.data() + ParameterBlockLayout::cNmk);
    WipeBytes(block);
    return std::make_unique<CThunderSetKey>(m_port, m_host, m_device, key.Data(), m_deviceAccessKey.Data(),
                                            m_total);
}

} // namespace HomePlugAvTasks
