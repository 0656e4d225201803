/*
 * Runs an identification as a sequence that extends itself. PulseUserEvent appends a step and its
 * handler, and the handler reads the outcome from m_current, sets the result and pushes the event.
 * For a G.hn adapter that ends the work; for others the handler plans the next pulse until the
 * count runs out.
 */
#include "tasks/CIdentifyDeviceTask.h"

#include "tasks/CPulseUserEventTask.h"
#include "tasks/CSpiritIdentifyDevice.h"

const unsigned long CIdentifyDeviceTask::cPulsePause;

CIdentifyDeviceTask::CIdentifyDeviceTask(NetworkEventQueue& events, IPacketInterface& port,
                                         const CMACAddress& host, const CKwelDevice& device,
                                         const GhnTools::CfgLayerKey& key, unsigned long pulsePause)
    : CUserOperationTask(events, CIdentifyDeviceStatus(device.GetAddress())), m_port(port), m_host(host),
      m_device(device), m_key(key), m_pulsePause(pulsePause) {
    PulseUserEvent();
}

// m_current is replaced here, so a handler must read the outcome of the old step before it calls
// this.
void CIdentifyDeviceTask::PulseUserEvent() {
    // The steps of earlier pulses are done with: the sequence keeps only the current ones.
    ClearCompletedTasks();
    if (m_device.GetType() == CKwelDevice::eTypeSpirit) {
        m_current = std::make_shared<GhnTasks::CSpiritIdentifyDevice>(m_port, m_host, m_device.GetAddress(),
                                                                      m_key, true);
        AppendBlindTask(m_current);
        AppendHandler(&CIdentifyDeviceTask::GhnIdentifyDeviceComplete);
    } else {
        m_current =
            std::make_shared<HomePlugAvTasks::CPulseUserEventTask>(m_port, m_host, m_device.GetAddress());
        AppendBlindTask(m_current);
        AppendHandler(&CIdentifyDeviceTask::PulseUserEventComplete, m_pulsePause);
    }
}

bool CIdentifyDeviceTask::GhnIdentifyDeviceComplete() {
    if (m_current->Successful())
        setResultOK();
    else
        setResultFailed();
    // The handler returns true even after a failed step, as the failure is carried by the event.
    PushEvent();
    return true;
}

bool CIdentifyDeviceTask::PulseUserEventComplete() {
    if (m_current->Successful()) {
        // The constructor plans the first pulse before any count is taken. The values 120 down to
        // 1 plan 120 more, and 0 ends with the OK result, which makes 121.
        if (m_pulsesLeft-- > 0)
            PulseUserEvent();
        else
            setResultOK();
    } else {
        setResultFailed();
    }
    PushEvent();
    return true;
}
