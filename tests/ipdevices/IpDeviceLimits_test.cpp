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
