#pragma once

#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

// A task that sends one request to one device every interval until the awaited answer
// comes with a success status or its tries run out. An answer with another status is
// logged and changes nothing: the schedule goes on. Without a limit the task runs until
// it succeeds or its owner stops it. An interval of 0 is refused (std::invalid_argument).
class CSingleRequestTask : public CHomePlugAvDeviceTask {
public:
    bool Complete() override { return m_done || (m_limited && m_tries > m_tryLimit); }
    bool Successful() override { return m_done; }

    // The try limit of a total time: whole intervals that fit into it.
    static uint64_t TryLimit(uint64_t total, unsigned long interval) { return total / interval; }

protected:
    CSingleRequestTask(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                       unsigned long interval, uint64_t tryLimit, bool limited = true);

    // Logs and sends the request.
    virtual void SendRequest() = 0;
    unsigned long Beat() override;
    // The awaited answer came: the task is done and is beaten at once.
    void Succeed();

    const unsigned long m_interval;

private:
    const uint64_t m_tryLimit;
    const bool m_limited;
    bool m_done = false;
};

} // namespace HomePlugAvTasks
