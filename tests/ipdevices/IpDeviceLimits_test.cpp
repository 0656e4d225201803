#include "ipdevices/IpDeviceLimits.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "util/CSettings.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

// The caps of the multicast DNS caches are per service type; a settings file that names only
// the former cap of a whole cache shares it out among the three types.
TEST(IpDeviceLimits, MdnsCapsPerServiceTypeComeFromTheirOwnKeysOrAThirdOfTheWholeCacheCap) {
    using Caps = std::array<size_t, IpDeviceLimits::mdnsServiceTypes>; // http, device API, powerline API
    const struct {
        const char* settings;
        Caps caps;
        uint32_t age;
    } cases[] = {
        {"", {{341, 341, 341}}, 120},
        {"<mdns_cache_cap>300</mdns_cache_cap>", {{100, 100, 100}}, 120},
        {"<mdns_cache_cap>300</mdns_cache_cap><mdns_http_cap>50</mdns_http_cap>", {{50, 100, 100}}, 120},
        {"<mdns_deviceapi_cap>7</mdns_deviceapi_cap><mdns_plcnetapi_cap>9</mdns_plcnetapi_cap>",
         {{341, 7, 9}},
         120},
        {"<mdns_cache_cap>2</mdns_cache_cap>", {{1, 1, 1}}, 120},
        {"<mdns_http_cap>0</mdns_http_cap><mdns_record_age>600</mdns_record_age>", {{341, 341, 341}}, 600},
        {"<mdns_record_age>5</mdns_record_age>", {{341, 341, 341}}, 120}, // shorter than the refresh age
    };
    vxtest::CLogCapture log; // malformed values are logged
    vxtest::TempDir dir;
    for (const auto& c : cases) {
        dir.Write("settings.xml", std::string("<settings>") + c.settings + "</settings>");
        const IpDeviceLimits limits = IpDeviceLimits::FromSettings(util::CSettings(dir.File("settings.xml")));
        EXPECT_EQ(limits.mdnsTypeRecords, c.caps) << c.settings;
        EXPECT_EQ(limits.mdnsRecordAge, c.age) << c.settings;
    }
}

// One host holds a quarter of the slots of each kind unless the settings say otherwise;
// never none, never more than the cap.
TEST(IpDeviceLimits, AHostsShareOfTheSlotsIsAQuarterOfTheCapOrItsSetting) {
    const struct {
        const char* settings;
        size_t downloads; // the share of status downloads
        size_t queries;   // and of device-API queries
    } cases[] = {
        {"", 4, 4},
        {"<status_download_cap>3</status_download_cap><deviceapi_query_cap>40</deviceapi_query_cap>", 1, 10},
        {"<status_download_host_cap>6</status_download_host_cap>", 6, 4},
        {"<deviceapi_query_cap>2</deviceapi_query_cap><deviceapi_query_host_cap>5</deviceapi_query_host_cap>",
         4, 2},
        {"<status_download_host_cap>0</status_download_host_cap>", 4, 4}, // malformed: the default
    };
    vxtest::CLogCapture log;
    vxtest::TempDir dir;
    for (const auto& c : cases) {
        dir.Write("settings.xml", std::string("<settings>") + c.settings + "</settings>");
        const IpDeviceLimits limits = IpDeviceLimits::FromSettings(util::CSettings(dir.File("settings.xml")));
        EXPECT_EQ(limits.StatusDownloadShare(), c.downloads) << c.settings;
        EXPECT_EQ(limits.DeviceApiQueryShare(), c.queries) << c.settings;
    }
}
