#pragma once

#include "mme/ThunderNetworkMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Gives a Thunder or Panther adapter a network membership key together with the device
// access key of a remote station, for pairing: one request per second until the adapter
// confirms with status 0, for at most total / 1000 requests.
class CThunderSetKey : public CSingleRequestTask {
public:
    CThunderSetKey(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                   const unsigned char* networkKey, const unsigned char* deviceAccessKey,
                   unsigned long total);

private:
    void SendRequest() override;
    void OnThunderSetKeyConfirm(const CMACAddress& adapter,
                                const HomePlugAvMMEs::ThunderSetKey::CConfirm& confirm) override;

    const CMACAddress m_remote;
    const HomePlugAvMMEs::ThunderSetKey::CRequest m_request; // built once, wiped when it goes
};

} // namespace HomePlugAvTasks
