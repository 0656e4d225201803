/*
 * Turns a blocking function into a task that is polled. The first Drumbeat starts the thread, Run
 * stores the result and then the completion flag, and the poller reads both through the atomics.
 * The thread uses this object, which is why the destructor joins it.
 */
#include "packet/CAsyncFuntionTask.h"

#include "log/debug.h"

#include <cstdint>
#include <system_error>
#include <utility>

CAsyncFuntionTask::CAsyncFuntionTask(std::function<bool()> function) : m_function(std::move(function)) {}

CAsyncFuntionTask::~CAsyncFuntionTask() {
    if (m_started) {
        debug("[network] [%08x] thread wrapper task: waiting for thread\n", Identity());
        // Not joinable when the thread could not be started.
        if (m_thread.joinable())
            m_thread.join();
        debug("[network] [%08x] thread wrapper task: done\n", Identity());
    }
}

unsigned CAsyncFuntionTask::Identity() const {
    // Keeps the low 32 bits of the address, enough to tell tasks apart in the log.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
}

unsigned long CAsyncFuntionTask::Drumbeat() {
    if (!m_started) {
        debug("[network] [%08x] thread wrapper task: launching thread\n", Identity());
        // Set before the attempt, so a failed start is not repeated at the next beat.
        m_started = true;
        try {
            m_thread = std::thread(&CAsyncFuntionTask::Run, this);
        } catch (const std::system_error&) {
            // Without a thread the function never runs: fail instead of polling forever.
            debug("[network] [%08x] thread wrapper task: cannot start thread\n", Identity());
            // The success flag is still false, so the task counts as complete but failed.
            m_done.store(true, std::memory_order_release);
        }
    }
    return 100;
}

void CAsyncFuntionTask::Run() {
    debug("[network] [%08x] thread wrapper task: thread launched, calling function\n", Identity());
    bool result = m_function();
    // The result is stored before completion is published.
    m_success.store(result, std::memory_order_release);
    m_done.store(true, std::memory_order_release);
    debug("[network] [%08x] thread wrapper task: function returned: %s\n", Identity(),
          result ? "true" : "false");
}
