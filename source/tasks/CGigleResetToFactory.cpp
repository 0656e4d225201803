/*
 * Sends a factory reset request to the device and takes the first confirm from it as success,
 * without looking at a result.
 */
#include "tasks/CGigleResetToFactory.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

CGigleResetToFactory::CGigleResetToFactory(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device)
    : CSingleRequestTask(port, host, device, 500, 3) {}

void CGigleResetToFactory::SendRequest() {
    debug("TX %s AV GigleFactoryReset Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::GigleFactoryReset::CRequest(m_device, m_host));
}

void CGigleResetToFactory::OnGigleFactoryResetConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::GigleFactoryReset::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV GigleFactoryReset Cnf\n", MacText(confirm.GetAddress()).c_str());
    // Requests are repeated, so more than one confirm can arrive; the check keeps a finished task
    // from being completed again.
    if (!Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
