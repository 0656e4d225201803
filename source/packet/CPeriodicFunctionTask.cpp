/*
 * Wraps a callback as a task that a scheduler beats repeatedly.
 */
#include "packet/CPeriodicFunctionTask.h"

#include <stdexcept>
#include <utility>

CPeriodicFunctionTask::CPeriodicFunctionTask(unsigned long interval, std::function<void()> function)
    : m_interval(interval), m_function(std::move(function)) {
    if (interval == 0)
        throw std::invalid_argument("periodic task: interval must be above 0");
}

unsigned long CPeriodicFunctionTask::Drumbeat() {
    // A newly added task is due at once, so the first beat only starts the interval.
    if (m_skipFirst)
        m_skipFirst = false;
    else
        m_function();
    return m_interval;
}
