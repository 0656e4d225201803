#pragma once

#include "mme/ThunderDeviceMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Waits until a Thunder or Panther adapter stops answering: a version request every
// interval; success at the first beat after two requests in a row went unanswered,
// failure when the adapter still answers after total / interval beats (total 0: no
// limit). Answers never wake the task: only its beats can decide.
class CThunderWaitUntilShutdown : public CSingleRequestTask {
public:
    CThunderWaitUntilShutdown(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                              unsigned long total, unsigned long interval);

    bool WaitSatisfied() const override { return false; }

private:
    unsigned long Beat() override;
    void SendRequest() override;
    void OnThunderGetVersionConfirm(const CMACAddress& adapter,
                                    const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) override;

    uint64_t m_unanswered = 0;
};

} // namespace HomePlugAvTasks
