#pragma once

#include "mme/GigleMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Waits until a Gigle adapter answers an information request: one request every 250 ms,
// for at most total / 250 requests (0: no limit).
class CGigleWaitUntilAlive : public CSingleRequestTask {
public:
    CGigleWaitUntilAlive(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                         unsigned long total);

private:
    void SendRequest() override;
    void OnGigleInfoConfirm(const CMACAddress& adapter,
                            const HomePlugAvMMEs::GigleInfo::CConfirm& confirm) override;
};

} // namespace HomePlugAvTasks
