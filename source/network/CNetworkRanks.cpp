#include "network/CNetworkRanks.h"

#include "util/CSettings.h"

CNetworkRanks::CNetworkRanks()
    : stations(std::make_shared<CStationRanks>(util::CSettings::Get().MonitorRankRegisterCap())),
      lan(std::make_shared<CLanRanks>(IpDeviceLimits::FromSettings())) {}
