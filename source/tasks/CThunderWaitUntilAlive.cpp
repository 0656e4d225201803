#include "tasks/CThunderWaitUntilAlive.h"

#include "daemon/debug.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cInterval = 250;
} // namespace

CThunderWaitUntilAlive::CThunderWaitUntilAlive(IPacketInterface& port, const CMACAddress& host,
                                               const CMACAddress& device, unsigned long total)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(total, cInterval), total != 0) {}

void CThunderWaitUntilAlive::SendRequest() {
    debug("TX %s AV GetVer Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::ThunderGetVersion::CRequest(m_device, m_host, 0));
}

void CThunderWaitUntilAlive::OnThunderGetVersionConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug("RX %s AV GetVer Cnf (%s)\n", MacText(confirm.GetAddress()).c_str(),
          LogText(confirm.GetVersion()).c_str());
    if (confirm.GetStatus() == 0 && !Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
