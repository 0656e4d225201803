#include "ipdevices/CLanRanks.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "util/CSettings.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Keys tell apart what differs in any name, in where one name ends, or in the sender.
namespace {

std::shared_ptr<util::CStandingClock> Clock() {
    return std::make_shared<util::CStandingClock>();
}

} // namespace

TEST(CLanRanks, KeysTellNamesTheirBoundariesAndSendersApart) {
    const CLanRanks ranks(IpDeviceLimits{}, Clock());
    const CLanRanks::Key key = ranks.KeyOf({"plug", "02:56"}, 7);
    EXPECT_FALSE(key < ranks.KeyOf({"plug", "02:56"}, 7) || ranks.KeyOf({"plug", "02:56"}, 7) < key);
    const std::vector<CLanRanks::Key> others = {
        ranks.KeyOf({"plug", "02:57"}, 7), ranks.KeyOf({"plug", "02:56"}, 8),
        ranks.KeyOf({"plu", "g02:56"}, 7), ranks.KeyOf({"plug02:56"}, 7)};
    for (const CLanRanks::Key& other : others)
        EXPECT_TRUE(key < other || other < key);
    // Another process (another secret) gives other digests.
    EXPECT_NE(CLanRanks(IpDeviceLimits{}, Clock()).KeyOf({"plug", "02:56"}, 7).digest, key.digest);
}

// The setting "lan_rank_cap" bounds every register; by default each keeps four times its
// table's cap (the whole cache's for a multicast DNS register), never fewer than that cap.
TEST(CLanRanks, RegistersKeepFourTimesTheirTablesOrTheSettingButNeverFewerThanTheTable) {
    const struct {
        const char* setting;
        size_t faq, mdns;
    } cases[] = {
        {"", 40, 24},
        {"<lan_rank_cap>12</lan_rank_cap>", 12, 12},
        {"<lan_rank_cap>3</lan_rank_cap>", 10, 6},
        {"<lan_rank_cap>many</lan_rank_cap>", 40, 24}, // malformed: the default
    };
    vxtest::CLogCapture log;
    vxtest::TempDir dir;
    for (const auto& c : cases) {
        dir.Write("settings.xml", std::string("<settings><faq_device_cap>10</faq_device_cap><mdns_cache_cap>6"
                                              "</mdns_cache_cap>") +
                                      c.setting + "</settings>");
        CLanRanks ranks(IpDeviceLimits::FromSettings(util::CSettings(dir.File("settings.xml"))), Clock());
        EXPECT_EQ(ranks.Faq().Bound(), c.faq) << c.setting;
        for (auto cache : {CLanRanks::mdnsPtr, CLanRanks::mdnsSrv, CLanRanks::mdnsTxt, CLanRanks::mdnsA})
            EXPECT_EQ(ranks.Mdns(cache).Bound(), c.mdns) << c.setting;
    }
}
