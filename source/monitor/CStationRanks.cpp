/*
 * Hands out standing registers by NIC and family, all made with the same bound and clock.
 */
#include "monitor/CStationRanks.h"

#include <stdexcept>

CStationRanks::CStationRanks(size_t bound, std::shared_ptr<util::CStandingClock> clock)
    : m_bound(bound), m_clock(std::move(clock)) {
    if (!m_clock)
        throw std::invalid_argument("station ranks: no clock");
}

CStationRanks::Register& CStationRanks::Of(const CMACAddress& nic, int family) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A new pair starts as null and is filled under the lock, so threads cannot make two.
    std::unique_ptr<Register>& entry = m_registers[std::make_pair(nic, family)];
    if (!entry)
        entry = std::make_unique<Register>(m_bound, m_clock);
    return *entry;
}
