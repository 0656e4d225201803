/*
 * Decides that an adapter has gone down by counting version requests on each beat and clearing the
 * count when an accepted answer arrives.
 */
#include "tasks/CThunderWaitUntilShutdown.h"

namespace HomePlugAvTasks {

CThunderWaitUntilShutdown::CThunderWaitUntilShutdown(IPacketInterface& port, const CMACAddress& host,
                                                     const CMACAddress& device, unsigned long total,
                                                     unsigned long interval)
    : CSingleRequestTask(port, host, device, interval, interval ? TryLimit(total, interval) : 0, total != 0) {
}

unsigned long CThunderWaitUntilShutdown::Beat() {
    // Tested before sending, so the second request also has a full interval to be answered: at 500
    // ms with no answers, requests go out at 0 and 500 ms and the beat at 1000 ms succeeds.
    if (m_unanswered >= 2) {
        Succeed();
        return 0;
    }
    SendRequest();
    ++m_unanswered;
    return m_interval;
}

void CThunderWaitUntilShutdown::SendRequest() {
    SendVersionRequest();
}

void CThunderWaitUntilShutdown::OnThunderGetVersionConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) {
    if (VersionAnswered(adapter, confirm))
        m_unanswered = 0;
}

} // namespace HomePlugAvTasks
