/*
 * Counts the running queries of each host and remembers the last slot number each host was given.
 * Take and Release work out the hosts to count from the pair passed in, so both need the same pair
 * for one query. Served keeps the slot map and the set ordered by slot in step.
 */
#include "ipdevices/CHostTurns.h"

#include <algorithm>

CHostTurns::CHostTurns(size_t share, size_t memory) : m_share(std::max<size_t>(1, share)), m_memory(memory) {}

std::pair<uint32_t, uint32_t> CHostTurns::Distinct(const QueryHosts& hosts) {
    // With no announcer the target moves to the front: {0, B} gives {B, 0}, and {A, A} gives {A,
    // 0}, so one query never counts twice against a host.
    const uint32_t first = hosts.announcer != 0 ? hosts.announcer : hosts.target;
    const uint32_t second = hosts.target != first ? hosts.target : 0;
    return {first, second};
}

size_t CHostTurns::Held(uint32_t host) const {
    const auto found = m_held.find(host);
    return found == m_held.end() ? 0 : found->second;
}

bool CHostTurns::MayTake(const QueryHosts& hosts) const {
    const auto distinct = Distinct(hosts);
    for (uint32_t host : {distinct.first, distinct.second})
        if (host != 0 && Held(host) >= m_share)
            return false;
    return true;
}

uint64_t CHostTurns::LastServed(const QueryHosts& hosts) const {
    uint64_t last = 0;
    const auto distinct = Distinct(hosts);
    for (uint32_t host : {distinct.first, distinct.second}) {
        const auto found = host != 0 ? m_served.find(host) : m_served.end();
        if (found != m_served.end())
            last = std::max(last, found->second);
    }
    return last;
}

void CHostTurns::Take(const QueryHosts& hosts, uint64_t slot) {
    const auto distinct = Distinct(hosts);
    for (uint32_t host : {distinct.first, distinct.second}) {
        if (host == 0)
            continue;
        ++m_held[host];
        Served(host, slot);
    }
}

void CHostTurns::Release(const QueryHosts& hosts) {
    const auto distinct = Distinct(hosts);
    for (uint32_t host : {distinct.first, distinct.second}) {
        const auto found = host != 0 ? m_held.find(host) : m_held.end();
        // A host without an entry is passed over, so its count cannot wrap below zero.
        if (found != m_held.end() && --found->second == 0)
            m_held.erase(found);
    }
}

void CHostTurns::Served(uint32_t host, uint64_t slot) {
    const auto known = m_served.find(host);
    if (known != m_served.end()) {
        m_ages.erase({known->second, host});
        known->second = slot;
    } else {
        if (m_memory == 0)
            return;
        if (m_served.size() >= m_memory) {
            // The set's first entry names the host to forget, so it is read before it is erased.
            // With room for two hosts, last served at slots 5 and 7, a third pushes out the one at
            // 5.
            m_served.erase(m_ages.begin()->second);
            m_ages.erase(m_ages.begin());
        }
        m_served.emplace(host, slot);
    }
    m_ages.emplace(slot, host);
}
