/*
 * Gives a device its keys with a request that is built once in the constructor and sent unchanged
 * on each try. The base class repeats it until a good confirm arrives or the tries run out.
 */
#include "tasks/CThunderSetKey.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cInterval = 1000;
} // namespace

// The request takes m_remote as an argument, so that field must stay declared before m_request in
// the class: members are initialised in order of declaration, not in the order of this list.
CThunderSetKey::CThunderSetKey(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                               const unsigned char* networkKey, const unsigned char* deviceAccessKey,
                               unsigned long total)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(total, cInterval)),
      m_remote(CMACAddress::Broadcast()),
      m_request(device, host, networkKey, deviceAccessKey, m_remote, false) {}

void CThunderSetKey::SendRequest() {
    debug("TX %s AV SetKey Req for %s\n", MacText(m_device).c_str(), MacText(m_remote).c_str());
    Send(m_request);
}

void CThunderSetKey::OnThunderSetKeyConfirm(const CMACAddress& adapter,
                                            const HomePlugAvMMEs::ThunderSetKey::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV SetKey Cnf (Status %d)\n", MacText(confirm.GetAddress()).c_str(),
                  confirm.GetStatus());
    // A refusal does not end the task; the next try may still be accepted.
    if (confirm.GetStatus() == 0 && !Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
