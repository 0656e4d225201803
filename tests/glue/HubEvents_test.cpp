#include "HubFixture.h"
#include "messages/CUpdateCheck.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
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

    // The layer's own update hands the updater the very list it carries, not a copy.
    hub.Log().Clear();
    hub.Network()->PublishUpdate(true);
    EXPECT_TRUE(hub.Eventually([&] { return hub.Log().Has("NetworkUpdate 00:0B:3B:00:00:01"); }));
    std::string published, handed;
    for (const std::string& call : hub.Log().Calls()) {
        if (call.compare(0, 10, "Published ") == 0)
            published = call.substr(10);
        if (call.compare(0, 19, "NetworkUpdate list ") == 0)
            handed = call.substr(19);
    }
    EXPECT_FALSE(published.empty());
    EXPECT_EQ(handed, published);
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

namespace {

// Connects `rounds` times as user 65534 from a child, sends `frame` (if any) and closes at
// once; the child's exit status, 0 when every round went through.
int BurstOfAnotherUser(uint16_t port, int rounds, const std::string& frame) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        for (int round = 0; round < rounds; ++round) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                _exit(3);
            if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
                _exit(4);
            close(fd);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(HubEvents, ConnectSendCloseBurstOfAnotherUserIsNeverServed) {
    VX_REQUIRE_ROOT();
    HubFixture hub;
    const std::string body = vxtest::BodyOf(CUpdateCheck());
    // A client that is gone before the hub looks at it leaves an entry in the socket
    // table that no longer names its user.
    ASSERT_EQ(BurstOfAnotherUser(hub.Port(), 60, GuiClient::Header(body.size()) + body), 0);
    // Connections are accepted in order: once root is greeted, every round was judged.
    GuiClient root(hub.Port());
    ASSERT_TRUE(root.WaitFor("Config"));
    EXPECT_EQ(hub.NetworksCreated(), 1) << "only root's client started the network layer";
    EXPECT_FALSE(hub.Log().Has("CheckNow")) << "a request of another user ran";
    ASSERT_TRUE(root.SendBody(body));
    EXPECT_TRUE(hub.Eventually([&] { return hub.Log().Count("CheckNow") == 1; }));
}

TEST(HubEvents, UpdaterCallStillQueuedWhenTheLoopStopsKeepsNothingAlive) {
    HubFixture hub;
    GuiClient client(hub.Port());
    ASSERT_TRUE(client.WaitFor("Config"));
    vxtest::FakeNetwork* network = hub.Network();
    ASSERT_TRUE(network);
    // The loop stops, then the worker reports a network update: its call to the updater
    // is queued on a loop that will not run it.
    std::promise<void> reported;
    boost::asio::post(hub.Hub().EventLoop(), [&] {
        hub.Hub().Stop();
        network->PublishUpdate();
        reported.set_value();
    });
    reported.get_future().wait();
    hub.Finish();
    std::vector<std::string> calls = hub.Log().Calls();
    auto layerGone = std::find(calls.begin(), calls.end(), "~CNetwork");
    auto updaterGone = std::find(calls.begin(), calls.end(), "~Updater");
    EXPECT_NE(updaterGone, calls.end()) << "the queued call held the updater past the run";
    EXPECT_LT(layerGone, updaterGone) << "the network layer goes first";
    EXPECT_FALSE(hub.Log().Has("NetworkUpdate 00:0B:3B:00:00:01"));
}

TEST(HubEvents, ErrorsOnTheEventLoopAreContainedOrEndTheRunInOrder) {
    vxtest::TempDir triggerDir;
    std::atomic<int> failingStarts{1};
    vxtest::CLogCapture log;
    {
        HubFixture hub(LayerBehaviour(), "", [&](CNetworkGlueOptions& o) {
            o.triggerFile = triggerDir.File("notify");
            auto make = o.makeNetwork;
            o.makeNetwork = [&failingStarts, make](INetworkEventSink& sink, const std::string& interfaces,
                                                   const std::shared_ptr<CNetworkRanks>& ranks) {
                if (failingStarts-- > 0)
                    throw std::runtime_error("no raw sockets");
                return make(sink, interfaces, ranks);
            };
        });
        // A layer that cannot start turns its client away; the next client is served.
        GuiClient refused(hub.Port());
        EXPECT_TRUE(refused.WaitClosed());
        auto served = std::make_unique<GuiClient>(hub.Port());
        ASSERT_TRUE(served->WaitFor("Config"));
        EXPECT_TRUE(log.Has("[glue] cannot serve the client on socket ")) << log.Text();
        EXPECT_TRUE(log.Has(": no raw sockets\n"));

        // An event that cannot be built is dropped on the reporting thread.
        struct Broken : INetworkEvent {
            Type GetType() const override { return eSetAdapterName; }
            const CXmlMessage& GetXmlMessage() const override { throw std::runtime_error("cannot build"); }
        };
        std::thread([&] { hub.Hub().Notify(Broken()); }).join();
        EXPECT_TRUE(log.Has("[glue] event of type 9 dropped: cannot build\n"));

        // Anything else escaping a handler ends the run, torn down in order, while a word
        // for the notifier is pending.
        served.reset();
        ASSERT_TRUE(hub.Eventually([&] { return hub.Hub().ClientCount() == 0; }));
        hub.OnLoop([&] {
            hub.Hub().UpdateAvailable();
            return 0;
        });
        ASSERT_EQ(vxtest::ReadFile(triggerDir.File("notify")), "updatesavailable");
        boost::asio::post(hub.Hub().EventLoop(), [] { throw std::bad_alloc(); });
        vxtest::WaitUntil([&] { return log.Has("[glue] error on the event loop"); }, 3s, 10ms);
        hub.Finish();
        EXPECT_TRUE(hub.Hub().Failed());
        EXPECT_TRUE(log.Has("[glue] error on the event loop, shutting down: std::bad_alloc\n")) << log.Text();
        std::vector<std::string> calls = hub.Log().Calls();
        auto layerGone = std::find(calls.begin(), calls.end(), "~CNetwork");
        auto updaterGone = std::find(calls.begin(), calls.end(), "~Updater");
        EXPECT_NE(updaterGone, calls.end());
        EXPECT_LT(layerGone, updaterGone);
    }
    EXPECT_FALSE(triggerDir.Exists("notify")) << "the trigger file outlived the service";
}

TEST(HubEvents, RefusedClientsWriteAtMostTheLimitOfLinesPerKind) {
    VX_REQUIRE_ROOT();
    HubFixture hub;
    vxtest::CLogCapture log;
    vxtest::FakeClock clock;
    CLogLimits limits;
    limits.outsideLines = 8;
    vxtest::CLogLimitsOnClock onClock(clock, limits);
    const int rounds = 200;
    ASSERT_EQ(BurstOfAnotherUser(hub.Port(), rounds, ""), 0);
    // Connections are accepted in order: once root is greeted, every round was judged.
    GuiClient root(hub.Port());
    ASSERT_TRUE(root.WaitFor("Config"));
    clock.Advance(limits.outsideWindowMs);
    debug("[test] window over\n");
    // Refused "of user 65534" or, when gone before the look-up, "of an unknown user": at
    // most 8 lines of each, and the summaries count the rest.
    const std::string text = log.TextWithoutTimes();
    const std::regex refused(R"((^|\n)\[glue\] refused client on socket )");
    const std::regex summary(R"(\[log\] (\d+) similar lines suppressed: \[glue\] refused client on socket)");
    const auto end = std::sregex_iterator();
    const int written =
        static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), refused), end));
    int suppressed = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), summary); it != end; ++it)
        suppressed += std::stoi((*it)[1]);
    EXPECT_LE(written, 16) << text;
    EXPECT_EQ(written + suppressed, rounds) << text;
    // Nor does any other line come once a connection.
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), rounds / 2) << text;
}
