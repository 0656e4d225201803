#pragma once

#include "mme/GigleMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Resets a Gigle adapter to its factory defaults: up to three requests 500 ms apart until
// the adapter confirms (any confirm will do).
class CGigleResetToFactory : public CSingleRequestTask {
public:
    CGigleResetToFactory(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device);

private:
    void SendRequest() override;
    void OnGigleFactoryResetConfirm(const CMACAddress& adapter,
                                    const HomePlugAvMMEs::GigleFactoryReset::CConfirm& confirm) override;
};

} // namespace HomePlugAvTasks
