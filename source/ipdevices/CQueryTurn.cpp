/*
 * Keeps one device's place in the line for a query slot: Queue, TakeSlot, Failed and Succeeded
 * change its numbers, and GoesBefore compares two devices by the Place that PlaceAt makes of them.
 */
#include "ipdevices/CQueryTurn.h"

#include <algorithm>
#include <tuple>

void CQueryTurn::Queue(uint64_t sequence) {
    if (m_queued == 0)
        m_queued = sequence;
}

void CQueryTurn::TakeSlot(uint64_t sequence) {
    m_slot = sequence;
    m_queued = 0;
}

void CQueryTurn::Failed(uint64_t now, const Backoff& backoff) {
    if (m_failures < UINT32_MAX)
        ++m_failures;
    uint64_t wait = backoff.baseMs;
    // Doubles once per failure after the first, up to the ceiling: with the defaults the third
    // failure in a row waits 5000 * 2 * 2 = 20000 ms.
    for (uint32_t i = 1; i < m_failures && i < 64 && wait < backoff.ceilingMs; ++i)
        wait *= 2;
    m_dueAt = now + std::min(wait, backoff.ceilingMs);
    m_retryAt = now + std::min(backoff.retryMs, m_dueAt - now);
}

void CQueryTurn::Succeeded() {
    m_failures = 0;
    m_dueAt = 0;
    m_retryAt = 0;
}

CQueryTurn::Place CQueryTurn::PlaceAt(uint64_t now) const {
    if (!IsDue(now))
        return {3, m_dueAt, m_slot};
    if (!Asked())
        return {1, m_queued, 0};
    return {2, m_slot, m_queued};
}

bool CQueryTurn::GoesBefore(const CQueryTurn& other, uint64_t now, uint64_t served,
                            uint64_t otherServed) const {
    const Place mine = PlaceAt(now);
    const Place theirs = other.PlaceAt(now);
    return std::tie(mine.line, served, mine.first, mine.then) <
           std::tie(theirs.line, otherServed, theirs.first, theirs.then);
}
