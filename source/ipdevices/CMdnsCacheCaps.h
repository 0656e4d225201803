#pragma once

#include "ipdevices/IpDeviceLimits.h"
#include "log/CRefusalLog.h"
#include "util/CLowestMemo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The records that one cache of the multicast DNS browser holds, counted per service type
// against that type's cap, so that a flood of one type cannot shut out another. A full type
// refuses newcomers and counts them in one line per window; only a record that stands higher
// than the type's lowest takes a place held (the browser tells, and notes here the lowest it
// found, so that a flood of newcomers is refused without a walk of the cache for each). Not
// thread-safe: only the browser's thread uses it.
class CMdnsCacheCaps {
public:
    static const size_t cTypes = IpDeviceLimits::mdnsServiceTypes;

    // `cache` names the cache in the refusal line ("PTR"); `typeNames` the service types.
    CMdnsCacheCaps(const std::string& cache, const std::array<size_t, cTypes>& caps,
                   const std::array<std::string, cTypes>& typeNames);

    bool HasRoom(size_t type) const { return m_counts[type] < m_caps[type]; }
    // Counts a record of `type` in.
    void Add(size_t type) {
        ++m_counts[type];
        ++m_version;
    }
    // A counted record left or moved to another type.
    void Release(size_t type) {
        if (m_counts[type] > 0)
            --m_counts[type];
        ++m_version;
    }
    // Whether a newcomer of `standing` is known, from a walk at `now` with the same records,
    // to stand no higher than the lowest record of `type`.
    bool KnownRefused(size_t type, uint64_t standing, uint64_t now) const {
        return m_lowest[type].Refuses(standing, now, m_version);
    }
    // A walk at `now` found `lowest` as the lowest standing of `type`.
    void NoteLowest(size_t type, uint64_t lowest, uint64_t now) {
        m_lowest[type].Note(lowest, now, m_version);
    }
    // Counts a newcomer refused for want of room in every type it could go to.
    void Refuse(size_t type, uint64_t now) { m_refused[type].Refused(now); }
    // Writes the refusal counts whose window has passed.
    void Flush(uint64_t now);
    // The cache was emptied.
    void Clear() {
        m_counts.fill(0);
        ++m_version;
    }

    size_t Count(size_t type) const { return m_counts[type]; }

private:
    static std::array<CRefusalLog, cTypes> Logs(const std::string& cache,
                                                const std::array<std::string, cTypes>& typeNames);

    std::array<size_t, cTypes> m_caps;
    std::array<size_t, cTypes> m_counts{};
    uint64_t m_version = 0; // of the records counted: a change makes the lowest found stale
    std::array<util::CLowestMemo, cTypes> m_lowest;
    std::array<CRefusalLog, cTypes> m_refused;
};
