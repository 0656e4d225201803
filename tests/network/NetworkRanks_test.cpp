// The standing of the monitor's stations lives in registers that the hub keeps for the
// process: a refresh (a new monitor) and a new network layer made with the same registers
// know how long each station was listed, so a real network listed before a flood gets its
// places back from the flood's invented stations, however early these answer.
#include "LayerFixture.h"
#include "network/CNetworkRanks.h"

#include <gtest/gtest.h>
#include <string>

using nettest::LayerFixture;
using nettest::Mac;

namespace {

const CMACAddress kNic = Mac("02:00:00:00:00:01");
const CMACAddress kLiving = Mac("00:B0:52:10:00:01");
const CMACAddress kKitchen = Mac("00:B0:52:10:00:02");
const int kInvented = 16; // as many as the places among the locals

std::string InventedName(int n) {
    return "invented" + std::to_string(n);
}

// Invented local adapters, each heading a network of its own, then the real network: a
// local adapter and its remote. The simulator answers in this order, the invented first.
std::string Wire(bool inventedSilent) {
    std::string config;
    for (int n = 1; n <= kInvented; ++n) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:EE:00:00:00:%02X", n);
        config += "adapter " + InventedName(n) + "\n  family thunder\n  mac " + mac + "\n  local\n";
        config += "  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B\n  device-id 3\n";
        config += "  password Invented " + std::to_string(n) + "\n";
        config += inventedSilent ? "  silent on\n" : "";
    }
    return config + R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  password Home
adapter kitchen
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
  device-id 3
  password Home
)";
}

const CKwelLocalDevice* Living(const std::list<CKwelLocalDevice>& locals) {
    for (const CKwelLocalDevice& local : locals)
        if (local.GetAddress() == kLiving &&
            local.FindRemoteDevice(kKitchen) != local.GetRemoteDevices().end())
            return &local;
    return nullptr;
}

bool RealListed(CNetwork::Detail& layer) {
    return Living(layer.Monitor().GetLocalDevices()) != nullptr;
}

bool RealListed(const std::list<CLocalDevice>& tree) {
    const CDevice* local = nettest::FindInTree(tree, kLiving);
    return local && nettest::FindInTree(tree, kKitchen);
}

uint64_t LivingStanding(LayerFixture& f) {
    return f.Locked(
        [](CNetwork::Detail& layer) { return Living(layer.Monitor().GetLocalDevices())->GetStanding(); });
}

size_t Locals(CNetwork::Detail& layer) {
    return layer.Monitor().GetLocalDevices().size();
}

// Lets a minute of the layer's time pass from `from`; then, of the updates after `from`: the
// time until the first that listed the real network (-1: none) and how many missed it
// after that one.
void WatchUpdates(LayerFixture& f, uint64_t from, int64_t& listedAfter, size_t& missedAfter) {
    ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail&) { return f.clock.Now() >= from + 60000; }));
    listedAfter = -1;
    missedAfter = 0;
    for (const auto& update : f.sink.Of(INetworkEvent::eNetworkUpdate)) {
        if (update.at < from)
            continue;
        const bool listed = RealListed(update.devices);
        if (listedAfter < 0 && listed)
            listedAfter = static_cast<int64_t>(update.at - from);
        else if (listedAfter >= 0 && !listed)
            ++missedAfter;
    }
}

CNetwork::Detail::Options WithRanks(const std::shared_ptr<CNetworkRanks>& ranks) {
    CNetwork::Detail::Options options = LayerFixture::QuietOptions();
    options.ranks = ranks;
    return options;
}

} // namespace

// Standing on the time of the layer under test, whichever it is.
struct LayerTime {
    const vxtest::FakeClock* clock = nullptr;
    std::shared_ptr<util::CStandingClock> Standing() {
        return std::make_shared<util::CStandingClock>([this] { return clock->Now(); });
    }
};

TEST(NetworkRanks, ARefreshAndANewLayerOnTheSameRanksListTheRealNetworkAgainDuringAFlood) {
    LayerTime time;
    const auto ranks = std::make_shared<CNetworkRanks>(time.Standing());
    uint64_t standing = 0;
    {
        SCOPED_TRACE("a refresh");
        LayerFixture f;
        time.clock = &f.clock;
        f.port.Simulate(kNic, Wire(true));
        f.Start(WithRanks(ranks));
        ASSERT_TRUE(f.WaitLocked([](CNetwork::Detail& layer) { return RealListed(layer); }));
        standing = LivingStanding(f);
        // The invented adapters begin to answer and take the places left.
        for (int n = 1; n <= kInvented; ++n)
            f.port.Control(kNic, "adapter " + InventedName(n) + "\nsilent off\n");
        ASSERT_TRUE(f.WaitLocked([](CNetwork::Detail& layer) { return Locals(layer) == kInvented; }));
        ASSERT_TRUE(f.Locked([](CNetwork::Detail& layer) { return RealListed(layer); }));

        const CKwelMonitor* old = f.Locked([](CNetwork::Detail& layer) { return &layer.Monitor(); });
        const uint64_t refreshed = f.clock.Now();
        f.layer->RefreshNetwork();
        ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail& layer) { return &layer.Monitor() != old; }));
        int64_t listedAfter = 0;
        size_t missedAfter = 0;
        WatchUpdates(f, refreshed, listedAfter, missedAfter);
        EXPECT_GE(listedAfter, 0) << "the real network is listed again";
        EXPECT_LE(listedAfter, 10000);
        EXPECT_EQ(missedAfter, 0u) << "and in every update after";
        EXPECT_GT(LivingStanding(f), standing) << "with the standing it had, and more";
        standing = LivingStanding(f);
        EXPECT_EQ(f.Locked(Locals), static_cast<size_t>(kInvented));
    }
    {
        SCOPED_TRACE("a new layer, the flood answering from its start");
        LayerFixture f;
        time.clock = &f.clock;
        f.port.Simulate(kNic, Wire(false));
        const uint64_t started = f.clock.Now();
        f.Start(WithRanks(ranks));
        int64_t listedAfter = 0;
        size_t missedAfter = 0;
        WatchUpdates(f, started, listedAfter, missedAfter);
        EXPECT_GE(listedAfter, 0);
        EXPECT_LE(listedAfter, 10000);
        EXPECT_EQ(missedAfter, 0u);
        EXPECT_GT(LivingStanding(f), standing);
    }
    {
        SCOPED_TRACE("a new layer with ranks of its own: the flood that answers first keeps the places");
        LayerFixture f;
        time.clock = &f.clock;
        f.port.Simulate(kNic, Wire(false));
        const uint64_t started = f.clock.Now();
        f.Start(WithRanks(std::make_shared<CNetworkRanks>(time.Standing())));
        int64_t listedAfter = 0;
        size_t missedAfter = 0;
        WatchUpdates(f, started, listedAfter, missedAfter);
        EXPECT_FALSE(f.sink.Of(INetworkEvent::eNetworkUpdate).empty());
        EXPECT_EQ(listedAfter, -1);
        EXPECT_EQ(f.Locked(Locals), static_cast<size_t>(kInvented));
    }
}
