/*
 * Runs the stored function from Drumbeat: a nonzero delay is returned once and cleared, the next
 * call runs the function, and later calls just return 0.
 */
#include "packet/CFunctionTask.h"

#include <utility>

CFunctionTask::CFunctionTask(std::function<bool()> function) : CFunctionTask(0, std::move(function)) {}

CFunctionTask::CFunctionTask(unsigned long delay, std::function<bool()> function)
    : m_delay(delay), m_function(std::move(function)) {}

unsigned long CFunctionTask::Drumbeat() {
    if (m_delay != 0) {
        unsigned long delay = m_delay;
        m_delay = 0;
        return delay;
    }
    if (!m_done) {
        m_result = m_function();
        m_done = true;
    }
    return 0;
}
