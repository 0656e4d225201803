#include "ipdevices/CQueryTurn.h"

#include <algorithm>

void CQueryTurn::Queue(uint64_t sequence) {
    if (m_queued == 0)
        m_queued = sequence;
}

void CQueryTurn::Failed(uint64_t now, const Backoff& backoff) {
    if (m_failures < UINT32_MAX)
        ++m_failures;
    uint64_t wait = backoff.baseMs;
    for (uint32_t i = 1; i < m_failures && i < 64 && wait < backoff.ceilingMs; ++i)
        wait *= 2;
    m_dueAt = now + std::min(wait, backoff.ceilingMs);
}

void CQueryTurn::Succeeded() {
    m_failures = 0;
    m_dueAt = 0;
}

bool CQueryTurn::GoesBefore(const CQueryTurn& other) const {
    const bool failed = m_failures != 0;
    if (failed != (other.m_failures != 0))
        return !failed;
    if (failed && m_dueAt != other.m_dueAt)
        return m_dueAt < other.m_dueAt;
    return m_queued < other.m_queued;
}
