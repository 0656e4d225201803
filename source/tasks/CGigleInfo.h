#pragma once

#include "mme/GigleMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Asks a Gigle adapter for its firmware information and keeps the major firmware
// version: up to ten requests 500 ms apart until a confirm comes.
class CGigleInfo : public CSingleRequestTask {
public:
    CGigleInfo(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device);

    // Valid once successful.
    int GetMajorFirmwareVersion() const { return m_majorVersion; }

private:
    void SendRequest() override;
    void OnGigleInfoConfirm(const CMACAddress& adapter,
                            const HomePlugAvMMEs::GigleInfo::CConfirm& confirm) override;

    int m_majorVersion = 0;
};

} // namespace HomePlugAvTasks
