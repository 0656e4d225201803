#include "ipdevices/IpDeviceLimits.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"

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
