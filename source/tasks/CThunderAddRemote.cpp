/*
 * Chains two exchanges with the same local adapter: a read of the key bytes from its parameter
 * block, then a CThunderSetKey task built from them. The device access key is derived at
 * construction, before the read.
 */
#include "tasks/CThunderAddRemote.h"

#include "mme/HomePlugAvTools.h"
#include "tasks/CThunderSetKey.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

CThunderAddRemote::CThunderAddRemote(IPacketInterface& port, const CMACAddress& host,
                                     const CMACAddress& device, const std::string& securityId,
                                     unsigned long total)
    : TReadThenWriteTask(port, host, device, 2, ParameterBlockLayout::cKeySize, ParameterBlockLayout::cNmk),
      m_total(total), m_deviceAccessKey(HomePlugAvTools::DeviceAccessKeyFromSecurityID(securityId)) {}

std::unique_ptr<IPacketTask> CThunderAddRemote::MakeSecondStep() {
    const util::CSecureBytes& key = m_read.GetModuleData();
    // Both keys go on as bare pointers without a length, so a short or empty read has to stop
    // here.
    if (key.size() != ParameterBlockLayout::cKeySize)
        return nullptr;
    return std::make_unique<CThunderSetKey>(m_port, m_host, m_device, key.data(), m_deviceAccessKey.data(),
                                            m_total);
}

} // namespace HomePlugAvTasks
