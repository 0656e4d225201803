// The real service in a network namespace: its packet interface on the near ends of veth
// pairs with the adapter simulator behind them, an IP device on a link of its own, and a
// GUI client of the test toolkit.
#include "CSimTestBed.h"
#include "ipdevices/IpTestNet.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CRefreshNetwork.h"
#include "messages/XmlMessageBody.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"
#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vxtest::GuiClient;

namespace {

const uint16_t kPort = 24271;

CMACAddress Mac(const std::string& text) {
    return CMACAddress(text);
}

const char* const kHome = R"(
adapter living
  family thunder
  mac 02:56:58:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  mft-hfid vorlix Flux 200 AV
  user-name Living room
  station 02:56:58:10:00:02 160 150 0x21
adapter kitchen
  family panther
  mac 02:56:58:10:00:02
  firmware MAC-QCA7420-1.1.0.727-04-20130310-CS
  device-id 32
  mft-hfid vorlix Flux 500 AV
  user-name Kitchen
)";

// A working directory whose settings move the install root into it.
struct ServiceDir : vxtest::TempDir {
    ServiceDir() {
        Write("settings.xml", "<settings><install_root>" + Path() + "</install_root></settings>");
    }
};

std::unique_ptr<GuiClient> Connect(const vxtest::NetNamespace& ns) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        auto client = std::make_unique<GuiClient>(kPort, ns.Socket(AF_INET, SOCK_STREAM, 0));
        if (client->Connected() || std::chrono::steady_clock::now() > deadline)
            return client;
        std::this_thread::sleep_for(20ms);
    }
}

// Reads network updates until one passes the test; its device list in *tree.
bool WaitForTree(GuiClient& client, const std::function<bool(const std::list<CLocalDevice>&)>& done,
                 std::list<CLocalDevice>* tree = nullptr, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string body;
    while (client.WaitFor(
        "NetworkUpdate", &body,
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
        auto update = boost::dynamic_pointer_cast<CNetworkUpdate>(LoadXmlMessageBody(body));
        if (update && done(update->localDeviceList)) {
            if (tree)
                *tree = update->localDeviceList;
            return true;
        }
    }
    return false;
}

const CDevice* Find(const std::list<CLocalDevice>& tree, const CMACAddress& mac) {
    for (const CLocalDevice& local : tree) {
        if (local.macAddress == mac)
            return &local;
        for (const CRemoteDevice& remote : local.remotes)
            if (remote.macAddress == mac)
                return &remote;
    }
    return nullptr;
}

bool HasRates(const std::list<CLocalDevice>& tree, const CMACAddress& local, const CMACAddress& remote) {
    for (const CLocalDevice& device : tree) {
        auto rates = device.dataRates.find(CLocalDevice::LinkKey(local, remote));
        if (rates != device.dataRates.end())
            return rates->second.txRate > 0 && rates->second.rxRate > 0;
    }
    return false;
}

const CDevice* ByProduct(const std::list<CLocalDevice>& tree, const std::string& product) {
    for (const CLocalDevice& local : tree) {
        if (local.product == product)
            return &local;
        for (const CRemoteDevice& remote : local.remotes)
            if (remote.product == product)
                return &remote;
    }
    return nullptr;
}

// Sends management frames as fast as it can from the far end of a veth pair.
class Flooder {
public:
    Flooder(const vxtest::NetNamespace& ns, const std::string& interface) {
        ns.Run([&] {
            m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
            m_index = if_nametoindex(interface.c_str());
        });
        m_thread = std::thread([this] { Run(); });
    }
    ~Flooder() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    uint64_t Sent() const { return m_sent; }

private:
    void Run() {
        // A HomePlug AV vendor-specific confirm to everyone, its payload a counter.
        unsigned char frame[128] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x56, 0x58, 0x77,
                                    0x00, 0x01, 0x88, 0xE1, 0x00, 0x01, 0xA0, 0x00, 0xB0, 0x52};
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = static_cast<int>(m_index);
        to.sll_halen = 6;
        std::memset(to.sll_addr, 0xFF, 6);
        while (!m_stop) {
            frame[30] = static_cast<unsigned char>(m_sent);
            if (sendto(m_fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                ++m_sent;
            else
                std::this_thread::sleep_for(100us);
        }
    }

    int m_fd = -1;
    unsigned m_index = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

std::string ServiceProgram() {
    return vxtest::BuiltProgram("source/vorlixnetsvc");
}

void ExpectNoSanitizerReport(const std::string& output) {
    EXPECT_EQ(output.find("ThreadSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos) << output;
}

} // namespace

TEST(NetworkEndToEnd, GuiSeesAdaptersWithRatesThenANewRemoteThenASerialOnlyIpDevice) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed;
    ASSERT_TRUE(bed.Start(kHome)) << bed.Output();

    // An IP device on a link of its own, announcing itself with a status object that has
    // a serial number and an MT number but no powerline MAC.
    vxtest::NetNamespace devices;
    vxtest::VethPair ipLink(&bed.NearNamespace(), &devices);
    ipLink.NearIp("addr add 10.79.0.1/24 brd + dev %s");
    ipLink.FarIp("addr add 10.79.0.2/24 brd + dev %s");
    std::unique_ptr<vxtest::CTestHttpServer> statusServer;
    devices.Run([&] {
        statusServer = std::make_unique<vxtest::CTestHttpServer>(
            vxtest::CTestHttpServer::Reply(
                "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n"
                "<?xml version=\"1.0\"?><status><serial-number>SN-4711</serial-number>"
                "<mt-number>4711</mt-number><firmware><version>2.0.1</version>"
                "</firmware></status>"),
            "10.79.0.2");
    });
    iptest::HelloResponder responder(devices, "0.0.0.0");
    responder.Answer(
        {iptest::Hello("02:56:58:40:00:01", "10.79.0.2",
                       "http://10.79.0.2:" + std::to_string(statusServer->Port()) + "/status.xml", "1")});

    ServiceDir dir;
    vxtest::ServiceProcess service(ServiceProgram(), {"-", bed.NearName()}, dir.Path(), &bed.NearNamespace());
    auto client = Connect(bed.NearNamespace());
    ASSERT_TRUE(client->Connected()) << service.Output();

    const CMACAddress living = Mac("02:56:58:10:00:01"), kitchen = Mac("02:56:58:10:00:02");
    std::list<CLocalDevice> tree;
    ASSERT_TRUE(WaitForTree(
        *client,
        [&](const std::list<CLocalDevice>& t) {
            return Find(t, living) && Find(t, kitchen) && !Find(t, kitchen)->version.empty() &&
                   HasRates(t, living, kitchen);
        },
        &tree))
        << dir.Read("vorlixnetsvc.log");
    EXPECT_EQ(Find(tree, living)->name, "Living room");
    EXPECT_EQ(Find(tree, kitchen)->type, "Flux 500 AV");

    // A remote joins the simulated network: a new update lists it.
    const CMACAddress cellar = Mac("02:56:58:10:00:04");
    ASSERT_EQ(bed.Control("adapter cellar\nfamily thunder\nmac 02:56:58:10:00:04\n"
                          "firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B\nuser-name Cellar\n"),
              "ok\n");
    ASSERT_TRUE(WaitForTree(
        *client, [&](const std::list<CLocalDevice>& t) { return Find(t, cellar); }, &tree))
        << dir.Read("vorlixnetsvc.log");

    // The IP device known only by its serial number.
    ASSERT_TRUE(WaitForTree(
        *client, [](const std::list<CLocalDevice>& t) { return ByProduct(t, "MT4711"); }, &tree))
        << dir.Read("vorlixnetsvc.log");
    const CDevice* serialOnly = ByProduct(tree, "MT4711");
    EXPECT_EQ(serialOnly->states.at("network_type"), "wifi:other");
    EXPECT_TRUE(serialOnly->macAddress.IsMulticast());
    EXPECT_TRUE(Find(tree, living)); // the adapters are still there

    service.Signal(SIGTERM);
    ASSERT_TRUE(service.Wait(5s));
    ExpectNoSanitizerReport(service.Output());
}

TEST(NetworkEndToEnd, TeardownIsBoundedWhileFramesFloodAndTheGuiRefreshes) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed;
    ASSERT_TRUE(bed.Start(kHome)) << bed.Output();
    vxtest::NetNamespace floodNs;
    vxtest::VethPair floodLink(&bed.NearNamespace(), &floodNs);

    ServiceDir dir;
    vxtest::ServiceProcess service(ServiceProgram(), {"-", bed.NearName(), floodLink.NearName()}, dir.Path(),
                                   &bed.NearNamespace());
    auto client = Connect(bed.NearNamespace());
    ASSERT_TRUE(client->Connected()) << service.Output();
    ASSERT_TRUE(WaitForTree(*client, [](const std::list<CLocalDevice>& t) {
        return Find(t, Mac("02:56:58:10:00:02"));
    })) << dir.Read("vorlixnetsvc.log");

    Flooder flooder(floodNs, floodLink.FarName());
    // A second client that asks for refreshes without pause and reads nothing.
    auto refresher = Connect(bed.NearNamespace());
    std::atomic<bool> stopRefreshing{false};
    std::thread refreshing([&] {
        const std::string refresh =
            GuiClient::Header(vxtest::BodyOf(CRefreshNetwork()).size()) + vxtest::BodyOf(CRefreshNetwork());
        while (!stopRefreshing && refresher->Send(refresh))
            std::this_thread::sleep_for(5ms);
    });
    std::this_thread::sleep_for(2s);
    EXPECT_GT(flooder.Sent(), 1000u);

    const auto start = std::chrono::steady_clock::now();
    service.Signal(SIGTERM);
    const bool ended = service.Wait(5s);
    const auto took = std::chrono::steady_clock::now() - start;
    stopRefreshing = true;
    refreshing.join();
    ASSERT_TRUE(ended) << dir.Read("vorlixnetsvc.log");
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(WIFSIGNALED(service.Status()) && WTERMSIG(service.Status()) == SIGTERM) << service.Status();
    EXPECT_NE(dir.Read("vorlixnetsvc.log").find("[network] shutdown complete"), std::string::npos);
    ExpectNoSanitizerReport(service.Output());
}
