#pragma once

#include "mme/GigleMessages.h"
#include "tasks/CSingleRequestTask.h"

#include <string>

namespace HomePlugAvTasks {

// Pairs a remote station into a Gigle adapter's network by the device access key of the
// station's security ID: one request per second, for at most total / 1000 requests,
// until a confirm or an indication with status 0 comes. A confirm with status 3 (busy)
// makes the next beat a silent pause of 15 s, which counts as a try.
class CGigleSetRemoteKey : public CSingleRequestTask {
public:
    CGigleSetRemoteKey(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                       const std::string& securityId, unsigned long total);

private:
    unsigned long Beat() override;
    void SendRequest() override;
    void OnGigleAuthorizeConfirm(const CMACAddress& adapter,
                                 const HomePlugAvMMEs::GigleAuthorize::CConfirm& confirm) override;
    void OnGigleAuthorizeIndication(const CMACAddress& adapter,
                                    const HomePlugAvMMEs::GigleAuthorize::CIndication& indication) override;

    const HomePlugAvMMEs::GigleAuthorize::CRequest m_request; // built once, wiped when it goes
    const uint64_t m_pause = 15000;
    bool m_paused = false;
};

} // namespace HomePlugAvTasks
