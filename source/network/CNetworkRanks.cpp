#include "network/CNetworkRanks.h"

#include "util/CSettings.h"

namespace {

// Four times what the tables of one NIC and family can hold at once: the local stations,
// the scan nodes and the audio devices.
size_t StationRankBound(const util::CSettings& settings) {
    return 4 * (settings.MonitorLocalCap() + settings.MonitorNodeCap() + settings.MonitorAudioDeviceCap());
}

} // namespace

CNetworkRanks::CNetworkRanks()
    : stations(std::make_shared<CStationRanks>(StationRankBound(util::CSettings::Get()))),
      lan(std::make_shared<CLanRanks>(IpDeviceLimits::FromSettings())) {}
