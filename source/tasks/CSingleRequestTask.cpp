/*
 * Keeps a request going: each beat sends it again and asks for the next beat one interval later,
 * until Succeed is called or the tries run out.
 */
#include "tasks/CSingleRequestTask.h"

#include <stdexcept>

namespace HomePlugAvTasks {

CSingleRequestTask::CSingleRequestTask(IPacketInterface& port, const CMACAddress& host,
                                       const CMACAddress& device, unsigned long interval, uint64_t tryLimit,
                                       bool limited)
    : CHomePlugAvDeviceTask(port, host, device), m_interval(interval), m_tryLimit(tryLimit),
      m_limited(limited) {
    if (interval == 0)
        throw std::invalid_argument("request task: interval must be above 0");
}

unsigned long CSingleRequestTask::Beat() {
    SendRequest();
    return m_interval;
}

void CSingleRequestTask::Succeed() {
    // Complete and Successful both return true from here on, whatever the try limit.
    m_done = true;
    m_tries = 0;
}

} // namespace HomePlugAvTasks
