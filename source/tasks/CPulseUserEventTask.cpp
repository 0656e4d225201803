/*
 * Sends a GPIO state change request to one adapter and succeeds on its confirm with status 0. The
 * base class drives the repeats through SendRequest, and the confirm handler ends the task through
 * ResponseReceived.
 */
#include "tasks/CPulseUserEventTask.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cTimeLimit = 1500;
const unsigned long cInterval = 500;
} // namespace

CPulseUserEventTask::CPulseUserEventTask(IPacketInterface& port, const CMACAddress& host,
                                         const CMACAddress& device)
    : HomePlugAvMMEs::CRequestResponseTask(cTimeLimit, cInterval), m_port(port), m_host(host),
      m_device(device) {}

void CPulseUserEventTask::SendRequest() {
    debug("TX %s AV GPIOStateChange Req\n", MacText(m_device).c_str());
    m_port.SendPacket(m_host, HomePlugAvMMEs::ThunderGPIOStateChange::CRequest(m_device, m_host, 0, 1));
}

void CPulseUserEventTask::OnThunderGPIOStateChangeConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderGPIOStateChange::CConfirm& confirm) {
    // Drops confirms that come after the task is complete, for another host address or from
    // another device.
    if (Complete() || adapter != m_host || confirm.GetAddress() != m_device)
        return;
    debug_outside("RX %s AV GPIOStateChange Cnf\n", MacText(confirm.GetAddress()).c_str());
    // Another status does not end the task, so a later confirm can still make it succeed.
    if (confirm.GetStatus() == 0)
        ResponseReceived(eSuccess);
}

} // namespace HomePlugAvTasks
