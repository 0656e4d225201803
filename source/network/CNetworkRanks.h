#pragma once

#include "ipdevices/CLanRanks.h"
#include "monitor/CStationRanks.h"
#include "util/CStandingClock.h"

#include <memory>

// The standing that outlives the network layer: the hub keeps it and hands it to every layer
// it makes, so that what the tables listed keeps its standing through refreshes and new
// layers. One clock for both sides, running while a monitor runs.
struct CNetworkRanks {
    // Registers bounded as the settings say, on the monotonic clock.
    CNetworkRanks();
    // The same on `clock`.
    explicit CNetworkRanks(std::shared_ptr<util::CStandingClock> clock);

    std::shared_ptr<util::CStandingClock> clock;
    std::shared_ptr<CStationRanks> stations;
    std::shared_ptr<CLanRanks> lan; // the IP device monitor's tables
};
