#pragma once

#include "ipdevices/IpDeviceLimits.h"
#include "log/CRefusalLog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The records that one cache of the multicast DNS browser holds, counted per service type
// against that type's cap, so that a flood of one type cannot shut out another. A full type
// refuses newcomers and counts them in one line per window; only a record that stands higher
// than the type's lowest takes a place held (the browser tells). Not thread-safe: only the
// browser's thread uses it.
class CMdnsCacheCaps {
public:
    static const size_t cTypes = IpDeviceLimits::mdnsServiceTypes;

    // `cache` names the cache in the refusal line ("PTR"); `typeNames` the service types.
    CMdnsCacheCaps(const std::string& cache, const std::array<size_t, cTypes>& caps,
                   const std::array<std::string, cTypes>& typeNames);

    bool HasRoom(size_t type) const { return m_counts[type] < m_caps[type]; }
    // Counts a record of `type` in.
    void Add(size_t type) { ++m_counts[type]; }
    // A counted record left or moved to another type.
    void Release(size_t type) {
        if (m_counts[type] > 0)
            --m_counts[type];
    }
    // Counts a newcomer refused for want of room in every type it could go to.
    void Refuse(size_t type, uint64_t now) { m_refused[type].Refused(now); }
    // Writes the refusal counts whose window has passed.
    void Flush(uint64_t now);
    // The cache was emptied.
    void Clear() { m_counts.fill(0); }

    size_t Count(size_t type) const { return m_counts[type]; }

private:
    static std::array<CRefusalLog, cTypes> Logs(const std::string& cache,
                                                const std::array<std::string, cTypes>& typeNames);

    std::array<size_t, cTypes> m_caps;
    std::array<size_t, cTypes> m_counts{};
    std::array<CRefusalLog, cTypes> m_refused;
};
