#pragma once

#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

// Waits until an adapter has restarted: it asks for the version every 250 ms; the adapter
// counts as gone down when a request is sent while the two before it are unanswered, and
// as back at its first good answer after that. Fails when the time limit (0: none) runs
// out first.
class CThunderWaitUntilReboot : public CHomePlugAvDeviceTask {
public:
    CThunderWaitUntilReboot(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                            unsigned long timeLimit);

    bool Complete() override;
    bool Successful() override { return m_back; }
    bool WaitSatisfied() const override { return m_wentDown && m_tries == 0; }

private:
    unsigned long Beat() override;
    void OnThunderGetVersionConfirm(const CMACAddress& adapter,
                                    const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) override;

    const uint64_t m_timeLimit;
    const uint64_t m_interval = 250;
    bool m_wentDown = false;
    bool m_back = false;
    uint64_t m_unanswered = 0; // version requests sent since the last answer
};

} // namespace HomePlugAvTasks
