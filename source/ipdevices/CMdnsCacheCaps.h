#pragma once

#include "ipdevices/IpDeviceLimits.h"
#include "log/CRefusalLog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The records that one cache of the multicast DNS browser holds, counted per service type
// against that type's cap, so that a flood of one type cannot shut out another. A full type
// refuses newcomers and counts them in one line per window; nothing held gives way to make
// room. Not thread-safe: only the browser's thread uses it.
class CMdnsCacheCaps {
public:
    static const size_t cTypes = IpDeviceLimits::mdnsServiceTypes;

    // `cache` names the cache in the refusal line ("PTR"); `typeNames` the service types.
    CMdnsCacheCaps(const std::string& cache, const std::array<size_t, cTypes>& caps,
                   const std::array<std::string, cTypes>& typeNames);

    bool HasRoom(size_t type) const { return m_counts[type] < m_caps[type]; }
    // Counts a newcomer of `type` in; when the type is full, counts it as refused instead
    // and returns false.
    bool Admit(size_t type, uint64_t now);
    // A counted record left (by its own ageing) or moved to another type.
    void Release(size_t type);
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
