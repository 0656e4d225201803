#pragma once

#include "ipdevices/CLanRanks.h"
#include "monitor/CStationRanks.h"

#include <memory>

// The ranks that outlive the network layer: the hub keeps them and hands them to every
// layer it makes, so that what the tables admitted first keeps its place through refreshes
// and new layers.
struct CNetworkRanks {
    // Registers bounded as the settings say.
    CNetworkRanks();

    std::shared_ptr<CStationRanks> stations;
    std::shared_ptr<CLanRanks> lan; // the IP device monitor's tables
};
