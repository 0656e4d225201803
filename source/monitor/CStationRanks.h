#pragma once

#include "packet/CMACAddress.h"
#include "util/TRankRegister.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// The ranks of the stations the monitor's tables admitted, one register per host NIC and
// chip family. It outlives every monitor and network layer: a station keeps its place in
// the order across scan resets, refreshes and new layers. Any thread.
class CStationRanks {
public:
    using Register = util::TRankRegister<CMACAddress>;

    // `bound`: the keys each register keeps beyond those its tables hold.
    explicit CStationRanks(size_t bound) : m_bound(bound) {}
    CStationRanks(const CStationRanks&) = delete;
    CStationRanks& operator=(const CStationRanks&) = delete;

    // The register of the NIC and family, made at the first ask; it lives as long as this.
    Register& Of(const CMACAddress& nic, int family);
    size_t Bound() const { return m_bound; }

private:
    const size_t m_bound;
    std::mutex m_lock;
    std::map<std::pair<CMACAddress, int>, std::unique_ptr<Register>> m_registers;
};
