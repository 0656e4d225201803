// The diagnostic reads over a real raw Ethernet port against the adapter simulator on the
// far end of a veth pair: link statistics towards all peers, tone maps (the V1 answers
// arrive in fragments) and the G.hn parameter dump.

#include "VethTaskTest.h"
#include "tasks/CSpiritGetAllParams.h"
#include "tasks/CThunderGetRxToneMaps.h"
#include "tasks/CThunderGetTxToneMaps.h"
#include "tasks/CThunderLinkStatistics.h"

#include <gtest/gtest.h>
#include <memory>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

const CMACAddress kLiving(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
const CMACAddress kAttic(0x00, 0xB0, 0x52, 0x10, 0x00, 0x03);
const CMACAddress kGhn(0x00, 0x13, 0x9D, 0x00, 0x00, 0x01);

const char* const kAdapters = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  password HomePlugAV
  tone-maps 3
  station 00:B0:52:10:00:03 220 180
adapter attic
  family panther
  mac 00:B0:52:10:00:03
  password HomePlugAV
adapter cellar
  family thunder
  mac 00:B0:52:10:00:05
  password HomePlugAV
adapter study
  family ghn
  mac 00:13:9D:00:00:01
  local
  user-name Study
  ghn-password secret
  ghn-param PAIRING.GENERAL.ENABLED bool on
)";

class DiagnosticVeth : public CVethTaskTest {
protected:
    DiagnosticVeth() : CVethTaskTest(kAdapters) {}
};

} // namespace

TEST_F(DiagnosticVeth, LinkStatisticsTowardsAllPeers) {
    CThunderLinkStatistics stats(*port, host, kLiving);
    ASSERT_TRUE(loop->Run(stats));
    ASSERT_TRUE(stats.Successful());
    // The simulator sums its peers' rates: 220 towards the attic, 100 towards the cellar.
    EXPECT_EQ(stats.GetResults().tx.t[3].Get(), 98000u + 320u);
    EXPECT_GT(stats.GetResults().txPBErrorRate, 0.0);
    EXPECT_EQ(stats.GetResults().rx.intervalCount, 1);
}

TEST_F(DiagnosticVeth, ToneMapsOfBothDirections) {
    CThunderGetTxToneMaps tx(*port, host, kLiving, kAttic);
    ASSERT_TRUE(loop->Run(tx));
    ASSERT_TRUE(tx.Successful());
    EXPECT_TRUE(tx.IsV1ToneMap());
    ASSERT_EQ(tx.GetToneMapData().size(), 3u);
    EXPECT_EQ(tx.GetToneMapData()[2].carriersStream0.size(), 2880u);

    CThunderGetRxToneMaps rx(*port, host, kLiving, kAttic);
    ASSERT_TRUE(loop->Run(rx));
    ASSERT_TRUE(rx.Successful());
    ASSERT_EQ(rx.GetToneMapData().size(), 3u);
    EXPECT_EQ(rx.GetToneMapData()[0].averageAgcStream0, 30);
}

TEST_F(DiagnosticVeth, GhnParameterDump) {
    GhnTasks::CSpiritGetAllParams dump(*port, host, kGhn, GhnTools::CfgLayerKey("secret"));
    ASSERT_TRUE(loop->Run(dump));
    ASSERT_TRUE(dump.Successful());
    const auto& params = dump.GetParams();
    EXPECT_GE(params.size(), 7u);
    ASSERT_EQ(params.count("SYSTEM.GENERAL.FW_VERSION"), 1u);
    EXPECT_EQ(params.at("NODE.GENERAL.DEVICE_NAME").to_string(), "Study");
    EXPECT_EQ(params.at("PAIRING.GENERAL.ENABLED").to_string(), "YES");
}
