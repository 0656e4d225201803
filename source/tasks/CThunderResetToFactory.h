#pragma once

#include "mme/ThunderModuleOperations.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Resets a Thunder or Panther adapter to its factory defaults: up to three requests
// 500 ms apart until the adapter confirms with status 0.
class CThunderResetToFactory : public CSingleRequestTask {
public:
    CThunderResetToFactory(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device);

private:
    void SendRequest() override;
    void OnThunderResetToFactoryDefaultsConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderResetToFactoryDefaults::CConfirm& confirm) override;
};

} // namespace HomePlugAvTasks
