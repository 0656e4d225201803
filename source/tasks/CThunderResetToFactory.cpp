/*
 * Asks one device to go back to its factory settings. The base class repeats SendRequest within
 * the limits given to the constructor, and the confirm handler stops it by reporting success.
 */
#include "tasks/CThunderResetToFactory.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

CThunderResetToFactory::CThunderResetToFactory(IPacketInterface& port, const CMACAddress& host,
                                               const CMACAddress& device)
    : CSingleRequestTask(port, host, device, 500, 3) {}

void CThunderResetToFactory::SendRequest() {
    debug("TX %s AV ResetToFactory Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::ThunderResetToFactoryDefaults::CRequest(m_device, m_host));
}

void CThunderResetToFactory::OnThunderResetToFactoryDefaultsConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderResetToFactoryDefaults::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ResetToFactory Cnf (%d Status %d)\n", MacText(confirm.GetAddress()).c_str(),
                  confirm.GetStatus(), confirm.GetStatus());
    // Only status 0 counts as success; after a refusal the remaining tries still go out.
    // Complete() keeps a late confirm from ending a finished task a second time.
    if (confirm.GetStatus() == 0 && !Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
