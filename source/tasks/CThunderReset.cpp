/*
 * Asks one device to restart and ends on its first confirm with status 0. The base class keeps the
 * schedule and the try limit, while this class supplies the request and judges the answer.
 */
#include "tasks/CThunderReset.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

CThunderReset::CThunderReset(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device)
    : CSingleRequestTask(port, host, device, 500, 3) {}

void CThunderReset::SendRequest() {
    debug("TX %s AV ResetDevice Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::ThunderResetDevice::CRequest(m_device, m_host));
}

void CThunderReset::OnThunderResetDeviceConfirm(const CMACAddress& adapter,
                                                const HomePlugAvMMEs::ThunderResetDevice::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ResetDevice Cnf (%d Status %d)\n", MacText(confirm.GetAddress()).c_str(),
                  confirm.GetStatus(), confirm.GetStatus());
    // Another status leaves the task running, so a later try can still succeed; an answer after
    // the end is ignored.
    if (confirm.GetStatus() == 0 && !Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
