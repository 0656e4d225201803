#pragma once

#include "mme/ThunderDeviceMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Waits until a Thunder or Panther adapter answers a version request with status 0:
// one request every 250 ms, for at most total / 250 requests (0: no limit).
class CThunderWaitUntilAlive : public CSingleRequestTask {
public:
    CThunderWaitUntilAlive(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                           unsigned long total);

private:
    void SendRequest() override;
    void OnThunderGetVersionConfirm(const CMACAddress& adapter,
                                    const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) override;
};

} // namespace HomePlugAvTasks
