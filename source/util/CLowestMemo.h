#pragma once

#include <cstdint>

namespace util {

// The lowest standing of a full table, found by a walk at one time of the standing clock:
// newcomers that meet the table in a flood are refused against it without a further walk
// while the time and the table's entries (its version) stay the same.
class CLowestMemo {
public:
    // Whether a newcomer of `standing` is known to be refused at `now` by the table in
    // `version`.
    bool Refuses(uint64_t standing, uint64_t now, uint64_t version) const {
        return m_at == now && m_version == version && standing <= m_lowest;
    }
    // The walk at `now` of the table in `version` found `lowest`.
    void Note(uint64_t lowest, uint64_t now, uint64_t version) {
        m_lowest = lowest;
        m_at = now;
        m_version = version;
    }

private:
    uint64_t m_lowest = 0;
    uint64_t m_at = UINT64_MAX;
    uint64_t m_version = 0;
};

} // namespace util
