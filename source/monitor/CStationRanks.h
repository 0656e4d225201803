#pragma once

#include "packet/CMACAddress.h"
#include "util/CStandingClock.h"
#include "util/TStandingRegister.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// The standing of the stations the monitor's tables admitted, one register per host NIC and
// chip family, on one clock. It outlives every monitor and network layer: a station keeps
// its standing across scan resets, refreshes and new layers. Any thread.
class CStationRanks {
public:
    using Register = util::TStandingRegister<CMACAddress>;

    // `bound`: the keys each register keeps beyond those its tables hold.
    CStationRanks(size_t bound, std::shared_ptr<util::CStandingClock> clock);
    CStationRanks(const CStationRanks&) = delete;
    CStationRanks& operator=(const CStationRanks&) = delete;

    // The register of the NIC and family, made at the first ask; it lives as long as this.
    Register& Of(const CMACAddress& nic, int family);
    size_t Bound() const { return m_bound; }
    // The clock the standing is counted on; a monitor runs it while it lives.
    const std::shared_ptr<util::CStandingClock>& Clock() const { return m_clock; }

private:
    const size_t m_bound;
    const std::shared_ptr<util::CStandingClock> m_clock;
    std::mutex m_lock;
    std::map<std::pair<CMACAddress, int>, std::unique_ptr<Register>> m_registers;
};
