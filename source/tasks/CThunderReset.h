#pragma once

#include "mme/ThunderDeviceMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Restarts a Thunder or Panther adapter: up to three requests 500 ms apart until the
// adapter confirms with status 0.
class CThunderReset : public CSingleRequestTask {
public:
    CThunderReset(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device);

private:
    void SendRequest() override;
    void OnThunderResetDeviceConfirm(const CMACAddress& adapter,
                                     const HomePlugAvMMEs::ThunderResetDevice::CConfirm& confirm) override;
};

} // namespace HomePlugAvTasks
