/*
 * Detects a restart by polling the version: the device must first miss several beats and then
 * answer again.
 */
#include "tasks/CThunderWaitUntilReboot.h"

namespace HomePlugAvTasks {

CThunderWaitUntilReboot::CThunderWaitUntilReboot(IPacketInterface& port, const CMACAddress& host,
                                                 const CMACAddress& device, unsigned long timeLimit)
    : CHomePlugAvDeviceTask(port, host, device), m_timeLimit(timeLimit) {}

// The beats counter of this task is the try counter of its base.
bool CThunderWaitUntilReboot::Complete() {
    // A time limit of 0 waits without end; otherwise the limit is turned into a number of beats.
    return m_back || (m_timeLimit != 0 && m_tries > m_timeLimit / m_interval);
}

unsigned long CThunderWaitUntilReboot::Beat() {
    SendVersionRequest();
    // Counting from 0, two beats without an answer raise the counter to 2, and the third marks the
    // device as down.
    if (m_unanswered >= 2)
        m_wentDown = true;
    else
        ++m_unanswered;
    return static_cast<unsigned long>(m_interval);
}

void CThunderWaitUntilReboot::OnThunderGetVersionConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) {
    if (!VersionAnswered(adapter, confirm))
        return;
    if (m_wentDown) {
        m_back = true;
        m_tries = 0;
    } else {
        // An answer before that point starts the count again, so a single lost answer does not
        // pass for a restart.
        m_unanswered = 0;
    }
}

} // namespace HomePlugAvTasks
