// Admission of GUI clients: how many connections one user may hold, how often one may
// connect, and what a burst of admissions and requests asks of the network layer.
#include "HubFixture.h"

#include "messages/CRefreshNetwork.h"
#include "messages/CSetAdapterName.h"
#include "support/LogCapture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vxtest::BodyOf;
using vxtest::GuiClient;
using vxtest::HubFixture;
using vxtest::LayerBehaviour;

namespace {

// Stands in for the kernel's socket table: the test's connections are bound to a local
// port first and belong to the user named for that port.
class PeerUsers {
public:
    std::unique_ptr<GuiClient> Connect(uint16_t port, uint32_t uid) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_users[ntohs(local.sin_port)] = uid;
        }
        return std::make_unique<GuiClient>(port, fd);
    }
    std::function<std::optional<uint32_t>(const platform::CPeerUid::Connection&)> Lookup() {
        return [this](const platform::CPeerUid::Connection& connection) -> std::optional<uint32_t> {
            std::lock_guard<std::mutex> lock(m_lock);
            auto user = m_users.find(connection.peerPort);
            return user == m_users.end() ? std::nullopt : std::optional<uint32_t>(user->second);
        };
    }

private:
    std::mutex m_lock;
    std::map<uint16_t, uint32_t> m_users;
};

// The frames a client receives up to and including the first of `last` type, by type.
std::vector<std::string> TypesUntil(GuiClient& client, const std::string& last) {
    std::vector<std::string> types;
    std::string body;
    while (client.ReadFrame(body)) {
        types.push_back(GuiClient::TypeOf(body));
        if (types.back() == last)
            break;
    }
    return types;
}

// A request that the layer answers at once: its answer shows that what the client sent
// before it was handled.
std::string RenameBody() {
    CSetAdapterName rename;
    rename.getMACAddress() = CMACAddress(std::string("00:11:22:33:44:55"));
    rename.getName() = "attic";
    return BodyOf(rename);
}

// A refused client is closed and receives nothing.
void ExpectRefused(GuiClient& client) {
    std::string any;
    EXPECT_FALSE(client.ReadExactly(any, 1, 3s)) << "a refused client received " << any;
    EXPECT_TRUE(client.Closed());
}

} // namespace

TEST(HubAdmission, EachUserButRootHoldsAtMostTheCap) {
    PeerUsers users;
    vxtest::CLogCapture log;
    HubFixture hub(LayerBehaviour(), "", [&](CNetworkGlueOptions& o) {
        o.peerUid = users.Lookup();
        o.extraUids = std::vector<uint64_t>{1000, 1001};
        o.clientCapPerUid = 2;
    });
    const uint16_t port = hub.Port();
    // Connections in order, each greeted (admitted) or closed without a word (refused).
    const struct Step {
        uint32_t uid;
        bool admitted;
    } steps[] = {
        {1000, true}, {1000, true}, {1000, false}, // the third of one user
        {1001, true}, {1001, true}, {1001, false}, // another user has a cap of its own
        {0, true},    {0, true},    {0, true},     // root is never turned away
    };
    std::vector<std::unique_ptr<GuiClient>> admitted;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "user " << step.uid);
        auto client = users.Connect(port, step.uid);
        ASSERT_TRUE(client->Connected());
        if (step.admitted) {
            std::string body;
            ASSERT_TRUE(client->ReadFrame(body));
            EXPECT_EQ(GuiClient::TypeOf(body), "Config");
            admitted.push_back(std::move(client));
        } else {
            ExpectRefused(*client);
        }
    }
    EXPECT_TRUE(log.Has("[glue] refused client on socket ")) << log.Text();
    EXPECT_TRUE(log.Has(" of user 1000: it holds 2 connections already\n")) << log.Text();

    // A user whose client left may connect again.
    admitted.erase(admitted.begin());
    ASSERT_TRUE(hub.Eventually([&] { return hub.Hub().ClientCount() == admitted.size(); }));
    auto again = users.Connect(port, 1000);
    ASSERT_TRUE(again->WaitFor("Config"));

    // The refused connections sent nobody anything: after its own greeting the second
    // client of user 1000 saw one configuration per admission that followed (two of user
    // 1001, three of root, the last one of user 1000), then the answer to a request made
    // after them.
    ASSERT_TRUE(again->SendBody(RenameBody()));
    const std::vector<std::string> seen = TypesUntil(*admitted.front(), "SetAdapterNameStatus");
    const std::vector<std::string> expected = {
        "Config", "Config", "Config", "Config", "Config", "Config", "SetAdapterNameStatus"};
    EXPECT_EQ(seen, expected);
}

TEST(HubAdmission, EachUserButRootAdmittedAtItsRate) {
    PeerUsers users;
    vxtest::CLogCapture log;
    HubFixture hub(LayerBehaviour(), "", [&](CNetworkGlueOptions& o) {
        o.peerUid = users.Lookup();
        o.extraUids = std::vector<uint64_t>{1000, 1001};
        o.admissionRate = 2;
        o.admissionWindow = std::chrono::hours(1);
    });
    const uint16_t port = hub.Port();
    auto watcher = users.Connect(port, 0);
    ASSERT_TRUE(watcher->WaitFor("Config"));
    // Connections in order, each closed by the client once greeted: the rate counts
    // admissions, not connections held.
    const struct Step {
        uint32_t uid;
        bool admitted;
    } steps[] = {
        {1000, true}, {1000, true}, {1000, false}, {1000, false}, // the third and fourth of one user
        {1001, true}, {1001, true}, {1001, false},                // another user has a rate of its own
        {0, true},    {0, true},    {0, true},                    // root is never turned away
    };
    int admissions = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "user " << step.uid);
        auto client = users.Connect(port, step.uid);
        ASSERT_TRUE(client->Connected());
        if (step.admitted) {
            ASSERT_TRUE(client->WaitFor("Config"));
            ++admissions;
        } else {
            ExpectRefused(*client);
        }
    }
    EXPECT_EQ(log.Count("[glue] user 1000 is over its 2 admissions per 3600000 ms: 1 connections refused\n"),
              1u)
        << log.Text();
    EXPECT_EQ(log.Count("[glue] user 1001 is over its 2 admissions per 3600000 ms: "), 1u) << log.Text();

    // The refused connections sent nobody anything: the watcher saw one configuration per
    // admission, then the answer to its own request.
    ASSERT_TRUE(watcher->SendBody(RenameBody()));
    std::vector<std::string> expected(static_cast<size_t>(admissions), "Config");
    expected.push_back("SetAdapterNameStatus");
    EXPECT_EQ(TypesUntil(*watcher, "SetAdapterNameStatus"), expected);
}

TEST(HubAdmission, BurstOfAdmissionsAndRequestsRefreshesAtOnceThenOnceAtTheWindowsEnd) {
    const auto window = 600ms;
    HubFixture hub(LayerBehaviour(), "", [&](CNetworkGlueOptions& o) { o.refreshWindow = window; });
    // The first client starts the layer, which looks at the network afresh: that is this
    // window's refresh.
    GuiClient first(hub.Port());
    ASSERT_TRUE(first.WaitFor("Config"));
    ASSERT_EQ(hub.NetworksCreated(), 1);
    std::this_thread::sleep_for(window + 100ms);
    EXPECT_EQ(hub.Log().Count("RefreshNetwork"), 0);

    // After a quiet window, the burst's first admission refreshes at once ...
    std::vector<std::unique_ptr<GuiClient>> burst;
    burst.push_back(std::make_unique<GuiClient>(hub.Port()));
    ASSERT_TRUE(burst.back()->WaitFor("Config"));
    const auto firstRefresh = std::chrono::steady_clock::now();
    EXPECT_EQ(hub.Log().Count("RefreshNetwork"), 1);
    // ... the admissions and requests that follow within the window are held ...
    for (int i = 0; i < 3; ++i) {
        burst.push_back(std::make_unique<GuiClient>(hub.Port()));
        ASSERT_TRUE(burst.back()->WaitFor("Config"));
        for (auto& client : {burst[0].get(), burst.back().get()}) {
            ASSERT_TRUE(client->SendBody(BodyOf(CRefreshNetwork())));
            ASSERT_TRUE(client->SendBody(RenameBody())); // its answer shows both were handled
            ASSERT_TRUE(client->WaitFor("SetAdapterNameStatus"));
        }
    }
    ASSERT_LT(std::chrono::steady_clock::now() - firstRefresh, window) << "the burst outlasted the window";
    EXPECT_EQ(hub.Log().Count("RefreshNetwork"), 1);
    // ... and run as one at the window's end, and no more after it.
    ASSERT_TRUE(hub.Eventually([&] { return hub.Log().Count("RefreshNetwork") == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - firstRefresh, window / 2);
    std::this_thread::sleep_for(window + 100ms);
    EXPECT_EQ(hub.Log().Count("RefreshNetwork"), 2);
    EXPECT_EQ(hub.NetworksCreated(), 1);

    // Every admission greeted every client: the first saw its own and the burst's four.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(first.WaitFor("Config")) << i;
}

TEST(HubAdmission, AClientAdmittedWhileARefreshWaitsGetsTheLastTreeOfTheLayerAtOnce) {
    const auto window = 3s;
    HubFixture hub(LayerBehaviour(), "", [&](CNetworkGlueOptions& o) { o.refreshWindow = window; });
    // The first client starts the layer, which opens a window.
    GuiClient first(hub.Port());
    ASSERT_TRUE(first.WaitFor("Config"));
    const auto opened = std::chrono::steady_clock::now();

    // The layer has sent no tree yet: a client admitted in the window gets the greeting only.
    GuiClient early(hub.Port());
    ASSERT_TRUE(early.SendBody(RenameBody()));
    EXPECT_EQ(TypesUntil(early, "SetAdapterNameStatus"),
              (std::vector<std::string>{"Config", "SetAdapterNameStatus"}));

    // Once it has sent one, a client admitted in the window gets that frame right after its
    // greeting, and the clients there before get nothing more.
    hub.Network()->PublishUpdate();
    std::string tree;
    ASSERT_TRUE(first.WaitFor("NetworkUpdate", &tree));
    GuiClient late(hub.Port());
    std::string body;
    ASSERT_TRUE(late.ReadFrame(body));
    EXPECT_EQ(GuiClient::TypeOf(body), "Config");
    ASSERT_TRUE(late.ReadFrame(body));
    EXPECT_EQ(body, tree);
    ASSERT_TRUE(late.SendBody(RenameBody()));
    EXPECT_EQ(TypesUntil(late, "SetAdapterNameStatus"), (std::vector<std::string>{"SetAdapterNameStatus"}));
    EXPECT_EQ(TypesUntil(first, "SetAdapterNameStatus"),
              (std::vector<std::string>{"Config", "SetAdapterNameStatus"}));
    ASSERT_LT(std::chrono::steady_clock::now() - opened, window) << "the steps outlasted the window";
    // The refresh held for the window still runs at its end.
    EXPECT_EQ(hub.Log().Count("RefreshNetwork"), 0);
    ASSERT_TRUE(hub.Eventually([&] { return hub.Log().Count("RefreshNetwork") == 1; }, window + 2s));
}

TEST(HubAdmission, ATreeOfALayerDroppedIsNeverSent) {
    const auto window = 3s;
    HubFixture hub(LayerBehaviour(), "", [&](CNetworkGlueOptions& o) { o.refreshWindow = window; });
    {
        GuiClient gone(hub.Port());
        ASSERT_TRUE(gone.WaitFor("Config"));
        hub.Network()->PublishUpdate();
        ASSERT_TRUE(gone.WaitFor("NetworkUpdate"));
    }
    // With no client left, the idle timer drops the layer; the next client makes a new one.
    ASSERT_TRUE(hub.Eventually([&] { return hub.NetworksAlive() == 0; }));
    GuiClient first(hub.Port());
    ASSERT_TRUE(first.WaitFor("Config"));
    ASSERT_EQ(hub.NetworksCreated(), 2);
    GuiClient second(hub.Port());
    ASSERT_TRUE(second.SendBody(RenameBody()));
    EXPECT_EQ(TypesUntil(second, "SetAdapterNameStatus"),
              (std::vector<std::string>{"Config", "SetAdapterNameStatus"}));
}
