#pragma once

#include "packet/CPacketTaskScheduler.h"
#include "packet/IPacketInterface.h"

#include <algorithm>
#include <chrono>

namespace tasktest {

// The network worker's loop in small, on a real port and the real clock: beat the due
// tasks, then wait for frames until the next task is due (at most 250 ms).
class CTaskLoop {
public:
    explicit CTaskLoop(IPacketInterface& port) : m_port(port) {}

    // True when the task completed within the time.
    bool Run(IPacketTask& task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        m_scheduler.AddTask(&task);
        bool complete = false;
        while (!complete && std::chrono::steady_clock::now() < deadline) {
            const unsigned long wait = m_scheduler.Drumbeat();
            complete = task.Complete();
            if (!complete)
                m_port.ReceivePackets(m_scheduler, std::min(wait, 250ul));
        }
        m_scheduler.StopTask(&task);
        return complete;
    }

private:
    IPacketInterface& m_port;
    CPacketTaskScheduler<> m_scheduler;
};

} // namespace tasktest
