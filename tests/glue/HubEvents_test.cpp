#include "HubFixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using vxtest::GuiClient;
using vxtest::HubFixture;
using vxtest::LayerBehaviour;

TEST(HubEvents, UpdateNotificationsWriteTheTriggerOnlyWithoutClients) {
    struct Case {
        void (CNetworkGlue::*report)();
        std::string frameText; // what a connected client receives
        std::string word;      // the trigger file's content without clients; empty: untouched
    } cases[] = {
        {&CNetworkGlue::UpdateAvailable, "<status>available</status>", "updatesavailable"},
        {&CNetworkGlue::UpdateDownloadedSetup,
         "<status>downloaded_setup</status>\n\t<commandline>setup "
         "--quiet</commandline>\n\t<workdir>/var/cache/"
         "updates/install</workdir>",
         "updatesdownloaded"},
        {&CNetworkGlue::UpdateDownloadedOther, "<status>downloaded_other</status>", ""},
        {&CNetworkGlue::UpdateCheckFoundNothing, "<status>none</status>", ""},
        {&CNetworkGlue::UpdateCheckFailed, "<status>check_failed</status>", ""},
        {&CNetworkGlue::UpdateDownloadFailed, "<status>download_failed</status>", ""},
        {&CNetworkGlue::FirmwareUpdateAvailable, "<macAddress>00:0B:3B:00:00:02</macAddress>",
         "firmwareavailable"},
    };
    HubFixture hub;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameText);
        // No client (the one of the previous round has gone): only the trigger file.
        ASSERT_TRUE(hub.Eventually([&] { return hub.Hub().ClientCount() == 0; }));
        hub.OnLoop([&] {
            (hub.Hub().*c.report)();
            return 0;
        });
        EXPECT_EQ(vxtest::ReadFile(hub.TriggerFile()), c.word);
        unlink(hub.TriggerFile().c_str());

        // With a client: only the frame.
        GuiClient client(hub.Port());
        ASSERT_TRUE(client.WaitFor("Config"));
        hub.OnLoop([&] {
            (hub.Hub().*c.report)();
            return 0;
        });
        std::string body;
        ASSERT_TRUE(client.ReadFrame(body));
        EXPECT_NE(body.find(c.frameText), std::string::npos) << body;
        struct stat info {};
        EXPECT_NE(stat(hub.TriggerFile().c_str(), &info), 0);
    }
}

TEST(HubEvents, FirmwareProgressFromAnotherThreadArrivesInOrder) {
    HubFixture hub;
    GuiClient client(hub.Port());
    ASSERT_TRUE(client.WaitFor("Config"));
    std::thread firmware([&] {
        for (int i = 0; i < 5; ++i)
            hub.Hub().FirmwareUpdateStatus(
                false, {{CMACAddress(std::string("00:0B:3B:00:00:02")), "step " + std::to_string(i)}});
        hub.Hub().FirmwareUpdateStatus(true, {{CMACAddress(std::string("00:0B:3B:00:00:02")), "done"}});
    });
    firmware.join();
    for (int i = 0; i < 5; ++i) {
        std::string body;
        ASSERT_TRUE(client.WaitFor("FirmwareUpdateStatus", &body));
        EXPECT_NE(body.find("<status>running</status>"), std::string::npos);
        EXPECT_NE(body.find("step " + std::to_string(i)), std::string::npos) << body;
    }
    std::string body;
    ASSERT_TRUE(client.WaitFor("FirmwareUpdateStatus", &body));
    EXPECT_NE(body.find("<status>complete</status>"), std::string::npos);
}

TEST(HubEvents, PendingIndicationGreetsEveryNewClient) {
    LayerBehaviour downloaded;
    downloaded.updatesDownloaded = true;
    downloaded.firmwareAvailable = true; // only the first pending one is sent
    HubFixture hub(downloaded);
    GuiClient client(hub.Port());
    std::string body;
    ASSERT_TRUE(client.ReadFrame(body));
    EXPECT_EQ(GuiClient::TypeOf(body), "Config");
    ASSERT_TRUE(client.ReadFrame(body));
    EXPECT_EQ(GuiClient::TypeOf(body), "UpdateIndication");
    EXPECT_NE(body.find("<status>downloaded_setup</status>"), std::string::npos);
    EXPECT_NE(body.find("<commandline>setup --quiet</commandline>"), std::string::npos);
    // Then nothing until the next client comes.
    EXPECT_FALSE(client.ReadFrame(body, 200ms));
}

TEST(HubEvents, NetworkUpdateReachesClientsAndTheUpdater) {
    HubFixture hub;
    GuiClient first(hub.Port());
    GuiClient second(hub.Port());
    ASSERT_TRUE(second.WaitFor("Config"));
    ASSERT_TRUE(hub.Network());
    hub.Network()->PublishUpdate();
    for (GuiClient* client : {&first, &second}) {
        std::string body;
        ASSERT_TRUE(client->WaitFor("NetworkUpdate", &body));
        EXPECT_NE(body.find("00:0B:3B:00:00:01"), std::string::npos);
    }
    EXPECT_TRUE(hub.Eventually([&] { return hub.Log().Has("NetworkUpdate 00:0B:3B:00:00:01"); }));
}

TEST(HubEvents, ClientsOfOtherUsersAreRefused) {
    VX_REQUIRE_ROOT();
    // Runs a client as user 65534 in a child; its exit code says what it saw:
    // 0 greeted with a frame, 1 closed without a word, 5 left open but silent for 2 s,
    // other values something else.
    auto visit = [](uint16_t port) {
        pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            GuiClient client(port);
            if (!client.Connected())
                _exit(3);
            std::string body;
            if (client.ReadFrame(body, std::chrono::milliseconds(2000)))
                _exit(GuiClient::TypeOf(body) == "Config" ? 0 : 4);
            _exit(client.WaitClosed(std::chrono::milliseconds(100)) ? 1 : 5);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        HubFixture hub;
        EXPECT_EQ(visit(hub.Port()), 1);
        // Refused before anything else happened.
        EXPECT_EQ(hub.NetworksCreated(), 0);
        // Root is always welcome.
        GuiClient root(hub.Port());
        EXPECT_TRUE(root.WaitFor("Config"));
    }
    {
        HubFixture hub(LayerBehaviour(), "",
                       [](CNetworkGlueOptions& o) { o.extraUids = std::vector<uint64_t>{65534}; });
        EXPECT_EQ(visit(hub.Port()), 0);
    }
    {
        HubFixture hub(LayerBehaviour(), "", [](CNetworkGlueOptions& o) {
            o.consoleUser = [] { return std::optional<uint32_t>(65534); };
        });
        EXPECT_EQ(visit(hub.Port()), 0);
    }
}
