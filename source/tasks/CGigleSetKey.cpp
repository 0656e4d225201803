/*
 * Sends a prepared set-key request and judges the confirms by their status. Both constructors
 * differ only in how the request gets its key; sending and answering are the same afterwards. The
 * status is logged before it is judged, so a busy answer shows in the log too.
 */
#include "tasks/CGigleSetKey.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cInterval = 1000;
const unsigned char cStatusBusy = 1; // the one status that is not taken as done
} // namespace

CGigleSetKey::CGigleSetKey(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                           const std::string& password, unsigned long total)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(total, cInterval)),
      m_request(device, host, password) {}

// A total of 10000 allows ten tries at the 1000 ms interval.
CGigleSetKey::CGigleSetKey(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                           const unsigned char* key, unsigned long total)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(total, cInterval)),
      m_request(device, host, key) {}

void CGigleSetKey::SendRequest() {
    debug("TX %s AV GigleSetKey Req\n", MacText(m_device).c_str());
    Send(m_request);
}

void CGigleSetKey::OnGigleSetKeyConfirm(const CMACAddress& adapter,
                                        const HomePlugAvMMEs::GigleSetKey::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV GigleSetKey Cnf (Status %d)\n", MacText(confirm.GetAddress()).c_str(),
                  confirm.GetStatus());
    // Status 1 changes nothing here, so the task stays incomplete and the request can be repeated.
    if (confirm.GetStatus() != cStatusBusy && !Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
