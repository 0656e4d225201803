/*
 * Sends a prepared authorize request and finishes on either of two answers, a confirm or an
 * indication with status 0. A busy confirm only raises a flag; the next beat turns that flag into
 * a long pause instead of a request. Other statuses leave the task as it is, so sending goes on.
 */
#include "tasks/CGigleSetRemoteKey.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cInterval = 1000;
const unsigned char cStatusBusy = 3;
} // namespace

CGigleSetRemoteKey::CGigleSetRemoteKey(IPacketInterface& port, const CMACAddress& host,
                                       const CMACAddress& device, const std::string& securityId,
                                       unsigned long total)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(total, cInterval)),
      m_request(device, host, securityId, CMACAddress::Broadcast()) {}

// The flag is cleared as the pause starts, so the beat after it sends again. Several busy confirms
// before one beat still make a single pause of 15000 ms.
unsigned long CGigleSetRemoteKey::Beat() {
    if (!m_paused)
        return CSingleRequestTask::Beat();
    m_paused = false;
    return static_cast<unsigned long>(m_pause);
}

void CGigleSetRemoteKey::SendRequest() {
    debug("TX %s AV GigleAuthorize Req\n", MacText(m_device).c_str());
    Send(m_request);
}

void CGigleSetRemoteKey::OnGigleAuthorizeConfirm(const CMACAddress& adapter,
                                                 const HomePlugAvMMEs::GigleAuthorize::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV GigleAuthorize Cnf (Status %d)\n", MacText(confirm.GetAddress()).c_str(),
                  confirm.GetStatus());
    if (Complete())
        return;
    if (confirm.GetStatus() == 0)
        Succeed();
    else if (confirm.GetStatus() == cStatusBusy)
        m_paused = true;
}

// An indication with status 0 is accepted during a pause too, since the flag is not looked at
// here.
void CGigleSetRemoteKey::OnGigleAuthorizeIndication(
    const CMACAddress& adapter, const HomePlugAvMMEs::GigleAuthorize::CIndication& indication) {
    if (!FromDevice(adapter, indication.GetAddress()))
        return;
    debug_outside("RX %s AV GigleAuthorize Ind (Status %d)\n", MacText(indication.GetAddress()).c_str(),
                  indication.GetStatus());
    if (indication.GetStatus() == 0 && !Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
