// The kinds of devices of the "whoisthere"/"hello" engine, told by their status objects.

#include "DeviceTreeFixtures.h"
#include "network/FaqDeviceInfo.h"

#include <gtest/gtest.h>

using namespace treetest;

// The first matching test decides the kind, and the rows with two keys fix the order: rescue (0),
// rfc2684 WAN (1), configured WAN (2), standby (4), streaming (3), and 5 when nothing matches.
// Standby outranks streaming although its number is higher.
TEST(FaqDeviceInfo, KindFollowsTheFirstMatchingStatusValue) {
    struct Case {
        const char* what;
        Pairs status;
        int kind;
    };
    // Some keys count by value, others by mere presence. status.wan.configured matches with an
    // empty text and status.system.standby with "0", while the protocol has to read rfc2684 and
    // the rescue flag 1. Without that flag, rescue firmware counts only if no normal firmware is
    // listed beside it.
    const Case cases[] = {
        {"empty status object", {}, 5},
        {"rescue firmware alone", {{"status.rescue-firmware.version", "1.0"}}, 0},
        {"rescue and normal firmware",
         {{"status.rescue-firmware.version", "1.0"}, {"status.firmware.version", "2"}},
         5},
        {"rescue flag with normal firmware",
         {{"status.rescue-firmware.version", "1.0"},
          {"status.firmware.version", "2"},
          {"status.firmware.rescue", "1"}},
         0},
        {"rescue flag other than 1", {{"status.firmware.rescue", "0"}}, 5},
        {"rescue before WAN", {{"status.firmware.rescue", "1"}, {"status.wan.configured", ""}}, 0},
        {"rfc2684 WAN", {{"status.wan.protocol", "rfc2684"}}, 1},
        {"other WAN protocol", {{"status.wan.protocol", "pppoe"}}, 5},
        {"empty WAN protocol", {{"status.wan.protocol", ""}}, 5},
        {"rfc2684 before configured WAN",
         {{"status.wan.protocol", "rfc2684"}, {"status.wan.configured", "1"}},
         1},
        {"configured WAN, any value", {{"status.wan.configured", ""}}, 2},
        {"standby", {{"status.system.standby", "0"}}, 4},
        {"streaming client", {{"status.dvb-streaming.client-address", "10.0.0.9"}}, 3},
        {"standby before streaming",
         {{"status.system.standby", "1"}, {"status.dvb-streaming.client-address", "10.0.0.9"}},
         4},
        {"WAN before standby", {{"status.wan.configured", "1"}, {"status.system.standby", "1"}}, 2},
    };
    for (const Case& c : cases) {
        const CFaqDevice device = Faq("Box", "02:56:58:00:00:01", "192.168.1.9", c.status);
        EXPECT_EQ(FaqDeviceInfo::GetType(device), c.kind) << c.what;
        // Standby and streaming are the two kinds that belong to a Y-cable combo, so renumbering
        // the kinds affects this check too.
        EXPECT_EQ(FaqDeviceInfo::IsPartOfYCableCombo(device), c.kind == 3 || c.kind == 4) << c.what;
    }
}
