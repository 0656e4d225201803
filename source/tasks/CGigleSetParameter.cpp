/*
 * Sends one parameter with its value and waits for the confirm that belongs to it. The identifier
 * and the value are kept as copies, from which the request is built anew for every send.
 */
#include "tasks/CGigleSetParameter.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cTotal = 5000;
const unsigned long cInterval = 500;
} // namespace

// The message identifier keeps the low byte only: parameter 75 gives 75, and 293 (0x0125) gives 37
// (0x25).
CGigleSetParameter::CGigleSetParameter(IPacketInterface& port, const CMACAddress& host,
                                       const CMACAddress& device, unsigned short parameterId,
                                       const HomePlugAvMMEs::ByteString& value)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(cTotal, cInterval)),
      m_parameterId(parameterId), m_value(value),
      m_messageId(static_cast<unsigned char>(parameterId & 0xFF)) {}

void CGigleSetParameter::SendRequest() {
    // LogText cuts at the first zero byte, so a zero-padded name is logged without its padding,
    // while the request carries the whole value.
    const std::string text(m_value.begin(), m_value.end());
    debug("TX %s AV GigleSetParam Req (%d: %s)\n", MacText(m_device).c_str(), m_parameterId,
          LogText(text).c_str());
    Send(HomePlugAvMMEs::GigleSetParam::CRequest(m_device, m_host, m_parameterId, m_value));
}

void CGigleSetParameter::OnGigleSetParamConfirm(const CMACAddress& adapter,
                                                const HomePlugAvMMEs::GigleSetParam::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()) || confirm.GetMsgId() != m_messageId)
        return;
    debug_outside("RX %s AV GigleSetParam Cnf\n", MacText(confirm.GetAddress()).c_str());
    if (!Complete())
        Succeed();
}

} // namespace HomePlugAvTasks
