/*
 * Refusals are counted on each call, but a line goes out only if none was written before or a full
 * window has passed since the last one.
 */
#include "log/CRefusalLog.h"

#include "log/debug.h"

#include <utility>

CRefusalLog::CRefusalLog(std::string table, uint64_t windowMs)
    : m_table(std::move(table)), m_window(windowMs) {}

void CRefusalLog::Refused(uint64_t now) {
    ++m_total;
    ++m_pending;
    Flush(now);
}

void CRefusalLog::Flush(uint64_t now) {
    // With a window of 10000 and a line written at 5000, refusals at 6000 and 9000 wait for a call
    // at 15000 or later.
    if (m_pending > 0 && (!m_written || now - m_lastLine >= m_window))
        Write(now);
}

void CRefusalLog::Write(uint64_t now) {
    debug("%s is full: %u newcomers refused\n", m_table.c_str(), m_pending);
    m_pending = 0;
    m_written = true;
    m_lastLine = now;
}
