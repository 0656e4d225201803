#include "HubFixture.h"

#include "log/debug.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vxtest::GuiClient;
using vxtest::HubFixture;
using vxtest::LayerBehaviour;

namespace {

// A configuration with the given collection times (everything else present).
std::string Config(const std::string& firstCollect, const std::string& interval = "01:00:00") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data_collection><uuid>{id}</uuid>"
           "<last_submit>2024-Mar-05 10:01:02</last_submit><first_collect>" +
           firstCollect + "</first_collect><collect_interval>" + interval +
           "</collect_interval></data_collection><auto_updates><last_check>2024-Mar-05 "
           "10:01:02</last_check></auto_updates>";
}

} // namespace

TEST(HubTimers, LayerIsDroppedOnlyWhenIdleConditionsHold) {
    // Idle timer 100 ms, margin 1 s.
    {
        // Last client gone, next collection an hour away: dropped.
        HubFixture hub(LayerBehaviour(), Config("01:00:00"));
        {
            GuiClient client(hub.Port());
            ASSERT_TRUE(client.WaitFor("Config"));
            EXPECT_EQ(hub.NetworksAlive(), 1);
        }
        EXPECT_TRUE(hub.Eventually([&] { return hub.NetworksAlive() == 0; }));
        EXPECT_TRUE(hub.Log().Has("~CNetwork"));
    }
    {
        // A client still connected: kept however often the idle timer runs.
        HubFixture hub(LayerBehaviour(), Config("01:00:00"));
        GuiClient stays(hub.Port());
        ASSERT_TRUE(stays.WaitFor("Config"));
        {
            GuiClient leaves(hub.Port());
            ASSERT_TRUE(leaves.WaitFor("Config"));
        }
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(hub.NetworksAlive(), 1);
    }
    {
        // The next collection less than the margin away: kept; the collection then runs,
        // and the idle timer after it drops the layer.
        HubFixture hub(LayerBehaviour(), Config("00:00:00.600"));
        {
            GuiClient client(hub.Port());
            ASSERT_TRUE(client.WaitFor("Config"));
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(hub.NetworksAlive(), 1);
        EXPECT_TRUE(hub.Eventually([&] { return hub.Log().Has("DataCollection"); }));
        EXPECT_TRUE(hub.Eventually([&] { return hub.NetworksAlive() == 0; }));
        EXPECT_EQ(hub.NetworksCreated(), 1);
    }
    {
        // A collection whose result never comes keeps the layer.
        LayerBehaviour silent;
        silent.answerCollection = false;
        HubFixture hub(silent, Config("00:00:00.200", "00:00:00.200"));
        {
            GuiClient client(hub.Port());
            ASSERT_TRUE(client.WaitFor("Config"));
        }
        EXPECT_TRUE(hub.Eventually([&] { return hub.Log().Has("DataCollection"); }));
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(hub.NetworksAlive(), 1);
        EXPECT_TRUE(hub.OnLoop([&] { return hub.Hub().Collecting(); }));
        EXPECT_EQ(hub.Log().Count("DataCollection"), 1); // not armed again meanwhile
    }
}

TEST(HubTimers, CollectionWithoutClientsStartsTheLayerThenCollects) {
    HubFixture hub(LayerBehaviour(), Config("00:00:00.200", "01:00:00"));
    // Fires after 200 ms: the layer is started, the collection follows 100 ms later, its
    // result rearms the timers and the idle timer drops the layer again.
    EXPECT_TRUE(hub.Eventually([&] { return hub.NetworksCreated() == 1; }));
    EXPECT_TRUE(hub.Eventually([&] { return hub.Log().Has("DataCollection"); }));
    EXPECT_TRUE(hub.Eventually([&] { return hub.NetworksAlive() == 0; }));
    EXPECT_FALSE(hub.OnLoop([&] { return hub.Hub().Collecting(); }));
    std::vector<std::string> calls = hub.Log().Calls();
    auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("CNetwork"), at("DataCollection"));
    EXPECT_LT(at("DataCollection"), at("~CNetwork"));
    // The (empty) collection was appended to the statistics and history files.
    EXPECT_TRUE(hub.Dir().Exists("kwelstats.xml"));
    EXPECT_TRUE(hub.Dir().Exists("kwelhistory.txt"));
}

TEST(HubTimers, LogIsRotatedOnWriteAndByTheTimer) {
    std::string config = Config("00:00:00.050", "00:00:00.050");
    config.replace(config.find("<data_collection>"), 0, "<logging_enabled>1</logging_enabled>");
    {
        HubFixture hub(LayerBehaviour(), config, [](CNetworkGlueOptions& options) {
            options.logRotateSize = 2000;
            std::ofstream("vorlixnetsvc.old.log") << "older";
        });
        // The timer's own lines fill the file: each write that would pass the size rotates
        // it first, so the two files never hold more than twice the size.
        bool bounded = true;
        EXPECT_TRUE(hub.Eventually([&] {
            std::string current = hub.Dir().Read("vorlixnetsvc.log");
            bounded =
                bounded && current.size() <= 2000 && hub.Dir().Read("vorlixnetsvc.old.log").size() <= 2000;
            return current.find("logfile rotated") != std::string::npos;
        }));
        EXPECT_TRUE(bounded);
        std::string old = hub.Dir().Read("vorlixnetsvc.old.log");
        EXPECT_EQ(old.find("older"), std::string::npos);
        EXPECT_NE(old.find("logfile opened"), std::string::npos);
        // A file that grew past the size behind the log's back is rotated all the same.
        const std::string outside(3000, 'x');
        std::ofstream("vorlixnetsvc.log", std::ios::app) << outside << "\n";
        EXPECT_TRUE(hub.Eventually([&] {
            return hub.Dir().Read("vorlixnetsvc.old.log").find(outside) != std::string::npos &&
                   hub.Dir().Read("vorlixnetsvc.log").size() <= 2000;
        }));
    }
    set_debug_file(stdout);
}
