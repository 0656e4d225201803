/*
 * Holds what the G.hn request tasks share: derived classes pass their packet to Send, which logs
 * it, sends it and notes in m_sent that it left, while Drumbeat sets the pace on top of the base
 * class.
 */
#include "tasks/CSpiritRequestTask.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace GhnTasks {

namespace {
const unsigned long cResendInterval = 500;
}

CSpiritRequestTask::CSpiritRequestTask(IPacketInterface& port, const CMACAddress& host,
                                       const CMACAddress& device, const GhnTools::CfgLayerKey& key,
                                       unsigned long timeLimit)
    : GhnMMs::CRequestResponseTask(timeLimit, cResendInterval), m_port(port), m_host(host), m_device(device),
      m_key(key) {}

unsigned long CSpiritRequestTask::Drumbeat() {
    const unsigned long next = GhnMMs::CRequestResponseTask::Drumbeat();
    // Send can end the task during the very beat made above, so completion is checked afterwards;
    // the delay that beat returned no longer matters then.
    return Complete() ? 0 : next;
}

void CSpiritRequestTask::Send(const GhnMMs::LCMP::CRequestPacket& request, const std::string& what) {
    const std::string device = HomePlugAvTasks::MacText(m_device);
    if (!request.IsBuilt()) {
        debug("[kwel] Spirit LCMP %s %s not sent: the request cannot be built\n", what.c_str(),
              device.c_str());
        // Ends the task now instead of letting it run to its time limit with nothing sent.
        ResponseReceived(eFailure);
        return;
    }
    debug("[kwel] TX Spirit LCMP %s %s\n", what.c_str(), device.c_str());
    // Only a request that left counts as sent: one the port refused never reached the adapter.
    if (m_port.SendPacket(m_host, request))
        m_sent = true;
}

} // namespace GhnTasks
