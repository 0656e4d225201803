#pragma once

#include "mme/GigleMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Restarts the station of a Gigle adapter: up to three requests 500 ms apart until the
// adapter confirms with result 0 (other confirms are not looked at).
class CGigleReset : public CSingleRequestTask {
public:
    CGigleReset(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device);

private:
    void SendRequest() override;
    void OnGigleStaRestartConfirm(const CMACAddress& adapter,
                                  const HomePlugAvMMEs::GigleStaRestart::CConfirm& confirm) override;
};

} // namespace HomePlugAvTasks
