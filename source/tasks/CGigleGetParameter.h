#pragma once

#include "mme/GigleMessages.h"
#include "tasks/CSingleRequestTask.h"

#include <string>

namespace HomePlugAvTasks {

// Reads one parameter of a Gigle adapter: one request every interval, for at most total
// / interval requests, until a confirm whose message identifier is the low byte of the
// parameter identifier comes.
class CGigleGetParameter : public CSingleRequestTask {
public:
    CGigleGetParameter(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                       unsigned short parameterId, unsigned long total, unsigned long interval);

    // The value once successful: as text (cut at the first zero byte) and as bytes.
    const std::string& GetValueString() const { return m_text; }
    const HomePlugAvMMEs::ByteString& GetValue() const { return m_value; }

private:
    void SendRequest() override;
    void OnGigleGetParamConfirm(const CMACAddress& adapter,
                                const HomePlugAvMMEs::GigleGetParam::CConfirm& confirm) override;

    const unsigned short m_parameterId;
    const unsigned char m_messageId;
    std::string m_text;
    HomePlugAvMMEs::ByteString m_value;
};

} // namespace HomePlugAvTasks
