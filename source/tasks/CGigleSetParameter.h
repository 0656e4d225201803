#pragma once

#include "mme/GigleMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Sets one parameter of a Gigle adapter: up to ten requests 500 ms apart until a confirm
// whose message identifier is the low byte of the parameter identifier comes.
class CGigleSetParameter : public CSingleRequestTask {
public:
    CGigleSetParameter(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                       unsigned short parameterId, const HomePlugAvMMEs::ByteString& value);

private:
    void SendRequest() override;
    void OnGigleSetParamConfirm(const CMACAddress& adapter,
                                const HomePlugAvMMEs::GigleSetParam::CConfirm& confirm) override;

    const unsigned short m_parameterId;
    const HomePlugAvMMEs::ByteString m_value;
    const unsigned char m_messageId;
};

} // namespace HomePlugAvTasks
