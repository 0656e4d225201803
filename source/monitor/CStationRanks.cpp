#include "monitor/CStationRanks.h"

CStationRanks::Register& CStationRanks::Of(const CMACAddress& nic, int family) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::unique_ptr<Register>& entry = m_registers[std::make_pair(nic, family)];
    if (!entry)
        entry = std::make_unique<Register>(m_bound);
    return *entry;
}
