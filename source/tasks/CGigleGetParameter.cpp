/*
 * Sends the parameter request through the single-request base task and succeeds on the first
 * matching confirm, whose data it keeps as text and as bytes.
 */
#include "tasks/CGigleGetParameter.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

// An interval of 0 gives a limit of 0 without calling TryLimit. The message identifier is the low
// byte of the parameter identifier, so 0x1234 is answered under 0x34.
CGigleGetParameter::CGigleGetParameter(IPacketInterface& port, const CMACAddress& host,
                                       const CMACAddress& device, unsigned short parameterId,
                                       unsigned long total, unsigned long interval)
    : CSingleRequestTask(port, host, device, interval, interval ? TryLimit(total, interval) : 0),
      m_parameterId(parameterId), m_messageId(static_cast<unsigned char>(parameterId & 0xFF)) {}

void CGigleGetParameter::SendRequest() {
    debug("TX %s AV GigleGetParam Req (%d)\n", MacText(m_device).c_str(), m_parameterId);
    Send(HomePlugAvMMEs::GigleGetParam::CRequest(m_device, m_host, m_parameterId));
}

void CGigleGetParameter::OnGigleGetParamConfirm(const CMACAddress& adapter,
                                                const HomePlugAvMMEs::GigleGetParam::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()) || confirm.GetMsgId() != m_messageId)
        return;
    debug_outside("RX %s AV GigleGetParam Cnf\n", MacText(confirm.GetAddress()).c_str());
    // A late confirm, such as a second answer after a repeated request, is logged but leaves the
    // stored value alone.
    if (Complete())
        return;
    m_text = confirm.GetDataString();
    m_value = confirm.GetData();
    Succeed();
}

} // namespace HomePlugAvTasks
