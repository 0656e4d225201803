#pragma once

#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Asks a Thunder adapter to store a module in its non-volatile memory: up to three
// requests 5000 ms apart until the adapter confirms the module with status 0.
class CThunderCommitModules : public CSingleRequestTask {
public:
    // `flag` sets bit 4 (0x10) of the module byte of the request.
    CThunderCommitModules(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          unsigned char module, bool flag, unsigned char option);

private:
    void SendRequest() override;
    void OnThunderWriteModuleDataToNvramConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderWriteModuleDataToNvram::CConfirm& confirm) override;

    const unsigned char m_moduleByte;
    const unsigned char m_option;
    const HomePlugAvMMEs::ThunderWriteModuleDataToNvram::CRequest m_request;
};

} // namespace HomePlugAvTasks
