/*
 * Asks the device for its firmware information and keeps the major version from the first accepted
 * confirm, which is stored before success is reported so that a successful task has it.
 */
#include "tasks/CGigleInfo.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cTotal = 5000;
const unsigned long cInterval = 500;
} // namespace

CGigleInfo::CGigleInfo(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(cTotal, cInterval)) {}

void CGigleInfo::SendRequest() {
    debug("TX %s AV GigleInfo Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::GigleInfo::CRequest(m_device, m_host));
}

void CGigleInfo::OnGigleInfoConfirm(const CMACAddress& adapter,
                                    const HomePlugAvMMEs::GigleInfo::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV GigleInfo Cnf\n", MacText(confirm.GetAddress()).c_str());
    // A late confirm, such as the answer to an earlier repeat, must not change the version of a
    // finished task.
    if (Complete())
        return;
    m_majorVersion = confirm.GetMajorFirmwareVersion();
    Succeed();
}

} // namespace HomePlugAvTasks
