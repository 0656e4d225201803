#include "tasks/CThunderWaitUntilShutdown.h"

#include "daemon/debug.h"

namespace HomePlugAvTasks {

CThunderWaitUntilShutdown::CThunderWaitUntilShutdown(IPacketInterface& port, const CMACAddress& host,
                                                     const CMACAddress& device, unsigned long total,
                                                     unsigned long interval)
    : CSingleRequestTask(port, host, device, interval, interval ? TryLimit(total, interval) : 0, total != 0) {
}

unsigned long CThunderWaitUntilShutdown::Beat() {
    if (m_unanswered >= 2) {
        Succeed();
        return 0;
    }
    SendRequest();
    ++m_unanswered;
    return m_interval;
}

void CThunderWaitUntilShutdown::SendRequest() {
    debug("TX %s AV GetVer Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::ThunderGetVersion::CRequest(m_device, m_host, 0));
}

void CThunderWaitUntilShutdown::OnThunderGetVersionConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug("RX %s AV GetVer Cnf (%s)\n", MacText(confirm.GetAddress()).c_str(),
          LogText(confirm.GetVersion()).c_str());
    if (confirm.GetStatus() == 0 && !Complete())
        m_unanswered = 0;
}

} // namespace HomePlugAvTasks
