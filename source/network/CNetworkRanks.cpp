/*
 * Creates the registers for stations and LAN devices, both on one shared clock.
 */
#include "network/CNetworkRanks.h"

#include "util/CSettings.h"

#include <utility>

CNetworkRanks::CNetworkRanks() : CNetworkRanks(std::make_shared<util::CStandingClock>()) {}

// The registers use this->clock because the parameter has been moved from by then.
CNetworkRanks::CNetworkRanks(std::shared_ptr<util::CStandingClock> clock)
    : clock(std::move(clock)),
      stations(std::make_shared<CStationRanks>(util::CSettings::Get().MonitorRankRegisterCap(), this->clock)),
      lan(std::make_shared<CLanRanks>(IpDeviceLimits::FromSettings(), this->clock)) {}
