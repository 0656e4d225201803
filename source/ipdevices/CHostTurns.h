#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

// The hosts of the LAN that one query counts against: the sender of the datagram that
// announced the device, and the address the query connects to. Either may be 0 (none); a
// host named twice counts once.
struct QueryHosts {
    uint32_t announcer = 0; // network order
    uint32_t target = 0;    // network order
};

// Query slots taken in turns by host: no host holds more than its share of the slots at
// once, so that a host that announces many devices leaves the other slots to the rest, and
// the owner lets the queries of the hosts served least recently go first (CQueryTurn). What
// a host holds is counted while its queries run; when each host was last served is kept
// for at most `memory` hosts. Past that the host served least recently is forgotten: it
// then sorts with the hosts never served, at the head of the line, where it stood anyway.
class CHostTurns {
public:
    CHostTurns(size_t share, size_t memory);

    // Whether every host of the query holds fewer slots than its share.
    bool MayTake(const QueryHosts& hosts) const;
    // The later of the slots last given to either host; 0 when neither was given one.
    uint64_t LastServed(const QueryHosts& hosts) const;
    // The query took slot `slot` (the owner's numbers, rising); it counts against both hosts
    // until Release.
    void Take(const QueryHosts& hosts, uint64_t slot);
    // The query's slot came free.
    void Release(const QueryHosts& hosts);

    size_t Share() const { return m_share; }
    size_t Held(uint32_t host) const;
    size_t Remembered() const { return m_served.size(); }

private:
    // The distinct hosts of a query, 0 standing for none.
    static std::pair<uint32_t, uint32_t> Distinct(const QueryHosts& hosts);
    void Served(uint32_t host, uint64_t slot);

    size_t m_share;
    size_t m_memory;
    std::map<uint32_t, size_t> m_held;              // slots held, by host (none: 0)
    std::map<uint32_t, uint64_t> m_served;          // the last slot given, by host
    std::set<std::pair<uint64_t, uint32_t>> m_ages; // m_served by slot, least recent first
};
