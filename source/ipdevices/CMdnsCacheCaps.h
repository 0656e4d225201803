#pragma once

#include "ipdevices/IpDeviceLimits.h"
#include "log/CRefusalLog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

// The records that one cache of the multicast DNS browser holds, counted per service type
// against that type's cap, so that a flood of one type cannot shut out another, by their
// ranks (their place in the order of admission). A full type refuses newcomers and counts
// them in one line per window; only a record whose rank is older than the type's newest
// takes a place held. Not thread-safe: only the browser's thread uses it.
class CMdnsCacheCaps {
public:
    static const size_t cTypes = IpDeviceLimits::mdnsServiceTypes;

    // `cache` names the cache in the refusal line ("PTR"); `typeNames` the service types.
    CMdnsCacheCaps(const std::string& cache, const std::array<size_t, cTypes>& caps,
                   const std::array<std::string, cTypes>& typeNames);

    bool HasRoom(size_t type) const { return m_ranks[type].size() < m_caps[type]; }
    // The rank of the record of `type` admitted last; 0 when there is none.
    uint64_t Newest(size_t type) const { return m_ranks[type].empty() ? 0 : *m_ranks[type].rbegin(); }
    // Counts a record of `type` with that rank in.
    void Add(size_t type, uint64_t rank) { m_ranks[type].insert(rank); }
    // A counted record left or moved to another type.
    void Release(size_t type, uint64_t rank) { m_ranks[type].erase(rank); }
    // Counts a newcomer refused for want of room in every type it could go to.
    void Refuse(size_t type, uint64_t now) { m_refused[type].Refused(now); }
    // Writes the refusal counts whose window has passed.
    void Flush(uint64_t now);
    // The cache was emptied.
    void Clear() {
        for (auto& ranks : m_ranks)
            ranks.clear();
    }

    size_t Count(size_t type) const { return m_ranks[type].size(); }

private:
    static std::array<CRefusalLog, cTypes> Logs(const std::string& cache,
                                                const std::array<std::string, cTypes>& typeNames);

    std::array<size_t, cTypes> m_caps;
    std::array<std::set<uint64_t>, cTypes> m_ranks;
    std::array<CRefusalLog, cTypes> m_refused;
};
