// The caps of the powerline monitor's tables: the defaults that fit a home network of up to
// 64 adapters, values from the file, and values out of range ignored.
#include "util/CSettings.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

struct Cap {
    uint64_t (util::CSettings::*get)() const;
    const char* key;
    uint64_t byDefault;
};

const Cap kCaps[] = {
    {&util::CSettings::MonitorLocalCap, "monitor_local_cap", 16},
    {&util::CSettings::MonitorNodeCap, "monitor_node_cap", 256},
    {&util::CSettings::MonitorRemoteCap, "monitor_remote_cap", 64},
    {&util::CSettings::MonitorStationRateCap, "monitor_station_rate_cap", 64},
    {&util::CSettings::MonitorRateCap, "monitor_rate_cap", 16384},
    {&util::CSettings::MonitorAudioDeviceCap, "monitor_audio_device_cap", 64},
    {&util::CSettings::MonitorBridgedAddressCap, "monitor_bridged_address_cap", 255},
    {&util::CSettings::MonitorRankRegisterCap, "monitor_rank_register_cap", 4 * (16 + 256 + 64)},
};

} // namespace

TEST(CSettingsMonitorCaps, DefaultsValuesAndZeroIgnored) {
    vxtest::TempDir dir;
    for (const Cap& cap : kCaps) {
        EXPECT_EQ((util::CSettings().*cap.get)(), cap.byDefault) << cap.key;
        const std::string key = cap.key;
        dir.Write("set.xml", "<settings><" + key + ">3</" + key + "></settings>");
        EXPECT_EQ((util::CSettings(dir.File("set.xml")).*cap.get)(), 3u) << cap.key;
        dir.Write("zero.xml", "<settings><" + key + ">0</" + key + "></settings>");
        EXPECT_EQ((util::CSettings(dir.File("zero.xml")).*cap.get)(), cap.byDefault)
            << "a cap of 0 holds nothing";
    }
    // The ranks kept follow the caps of the tables they serve.
    dir.Write("caps.xml",
              "<settings><monitor_local_cap>4</monitor_local_cap><monitor_node_cap>40</monitor_node_cap>"
              "<monitor_audio_device_cap>6</monitor_audio_device_cap></settings>");
    EXPECT_EQ(util::CSettings(dir.File("caps.xml")).MonitorRankRegisterCap(), 4u * (4 + 40 + 6));
}
