/*
 * Sends a station restart request to the device and ends in success on a confirm that passes both
 * the sender check and the result check.
 */
#include "tasks/CGigleReset.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

CGigleReset::CGigleReset(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device)
    : CSingleRequestTask(port, host, device, 500, 3) {}

void CGigleReset::SendRequest() {
    debug("TX %s AV GigleStaRestart Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::GigleStaRestart::CRequest(m_device, m_host));
}

void CGigleReset::OnGigleStaRestartConfirm(const CMACAddress& adapter,
                                           const HomePlugAvMMEs::GigleStaRestart::CConfirm& confirm) {
    // A nonzero result is dropped before the log line and leaves the task incomplete, so a later
    // answer can still finish it.
    if (!FromDevice(adapter, confirm.GetAddress()) || confirm.GetResult() != 0)
        return;
    debug_outside("RX %s AV GigleStaRestart Cnf\n", MacText(confirm.GetAddress()).c_str());
    if (!Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
