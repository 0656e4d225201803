#pragma once

#include "mme/GigleMessages.h"
#include "tasks/CSingleRequestTask.h"

#include <string>

namespace HomePlugAvTasks {

// Sets the network membership key of a Gigle adapter: one request per second until a
// confirm with any status but 1 comes, for at most total / 1000 requests.
class CGigleSetKey : public CSingleRequestTask {
public:
    // The key derived from a network password.
    CGigleSetKey(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                 const std::string& password, unsigned long total);
    // Sixteen key bytes, taken as they are.
    CGigleSetKey(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                 const unsigned char* key, unsigned long total);

private:
    void SendRequest() override;
    void OnGigleSetKeyConfirm(const CMACAddress& adapter,
                              const HomePlugAvMMEs::GigleSetKey::CConfirm& confirm) override;

    const HomePlugAvMMEs::GigleSetKey::CRequest m_request; // built once, wiped when it goes
};

} // namespace HomePlugAvTasks
