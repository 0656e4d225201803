#include "ipdevices/IpDeviceLimits.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "util/CSettings.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

TEST(CCapWarning, ATableKeptFullWhileEntriesGoWritesAtMostTheLogLimit) {
    vxtest::CLogCapture log;
    vxtest::FakeClock clock;
    CLogLimits limits;
    limits.outsideLines = 8;
    vxtest::CLogLimitsOnClock onClock(clock, limits);
    CCapWarning full;
    const unsigned rounds = 100;
    for (unsigned i = 0; i < rounds; ++i) {
        EXPECT_TRUE(full.Allows(3, 4, "[test] table")); // one entry went
        EXPECT_FALSE(full.Allows(4, 4, "[test] table"));
        EXPECT_FALSE(full.Allows(4, 4, "[test] table")); // said once per filling
    }
    clock.Advance(limits.outsideWindowMs);
    debug("[test] window over\n");
    const std::string text = log.TextWithoutTimes();
    const std::string line = "[test] table: limit of 4 reached, dropping further ones\n";
    size_t lines = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, limits.outsideLines) << text;
    EXPECT_NE(text.find("[log] " + std::to_string(rounds - limits.outsideLines) +
                        " similar lines suppressed: %s: limit of %zu reached, dropping further ones\\n"),
              std::string::npos)
        << text;
}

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
