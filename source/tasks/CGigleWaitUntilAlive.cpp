/*
 * Repeats an information request to the device and treats the arrival of a confirm as the sign of
 * life; the firmware version in it is logged but not judged.
 */
#include "tasks/CGigleWaitUntilAlive.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cInterval = 250;
} // namespace

// The last base argument switches the try limit off when total is 0; a total of 1000 allows four
// tries.
CGigleWaitUntilAlive::CGigleWaitUntilAlive(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, unsigned long total)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(total, cInterval), total != 0) {}

void CGigleWaitUntilAlive::SendRequest() {
    debug("TX %s AV GigleInfo Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::GigleInfo::CRequest(m_device, m_host));
}

void CGigleWaitUntilAlive::OnGigleInfoConfirm(const CMACAddress& adapter,
                                              const HomePlugAvMMEs::GigleInfo::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV GigleInfo Cnf (%u)\n", MacText(confirm.GetAddress()).c_str(),
                  confirm.GetFirmwareVersion());
    if (!Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
