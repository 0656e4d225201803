// The real service in a network namespace: its packet interface on the near ends of veth
// pairs with the adapter simulator behind them, IP devices on a link of their own, and
// GUI clients of the test toolkit.
#include "CSimTestBed.h"
#include "FakeTvSatAdapter.h"
#include "LayerFixture.h"
#include "ipdevices/DeviceHttpNet.h"
#include "ipdevices/IpTestNet.h"
#include "messages/CCountedOperationStatus.h"
#include "messages/CDeviceOperationStatus.h"
#include "messages/CDisableLEDs.h"
#include "messages/CDisableLEDsStatus.h"
#include "messages/CIdentifyDevice.h"
#include "messages/CIdentifyDeviceStatus.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CRefreshNetwork.h"
#include "messages/CRemoveAdapter.h"
#include "messages/CRemoveAdapterStatus.h"
#include "messages/CResetAdapterToFactoryDefaults.h"
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "messages/CSetAdapterName.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSetIpConfig.h"
#include "messages/CSetIpConfigStatus.h"
#include "messages/CSetNetworkPassword.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "messages/CSetVDSLCompatibility.h"
#include "messages/CSetVDSLCompatibilityStatus.h"
#include "messages/CUseEncryptionPassword.h"
#include "messages/CUseEncryptionPasswordStatus.h"
#include "messages/XmlMessageBody.h"
#include "protobuf/interferencemitigation.pb.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"
#include "support/TestHttpServer.h"
#include "support/WaitUntil.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <map>
#include <mutex>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using nettest::FindInTree;
using nettest::Mac;
using vxtest::GuiClient;

namespace {

// The port the GUI clients connect to. It can be the same in all tests because the service and its
// clients meet inside the test bed's own network namespace.
const uint16_t kPort = 24271;

// Living is local and names kitchen as its station, so kitchen appears as its remote. The text has
// to end within kitchen's section: the powerline test appends a password line that belongs to
// whichever adapter comes last.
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
    // The settings file has to exist before the service starts, so tests create this directory
    // first and pass its path to the process. The tests later read the service's log from the same
    // place.
    ServiceDir() {
        Write("settings.xml", "<settings><install_root>" + Path() + "</install_root></settings>");
    }
};

// Reads network updates until one passes the test; its device list in *tree.
bool WaitForTree(GuiClient& client, const std::function<bool(const std::list<CLocalDevice>&)>& done,
                 std::list<CLocalDevice>* tree = nullptr, std::chrono::milliseconds limit = 20s) {
    // One deadline covers the whole call, so a stream of updates that fail the test cannot prolong
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string body;
    // Gets the time that is left and not the full limit; when no further update arrives in it, the
    // loop ends and the result is false.
    while (client.WaitFor(
        "NetworkUpdate", &body,
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
        // Gives null when the body is not a network update, which the next line skips.
        auto update = boost::dynamic_pointer_cast<CNetworkUpdate>(LoadXmlMessageBody(body));
        if (update && done(update->localDeviceList)) {
            // The list is copied out on success alone; after a failed wait the caller's tree is as
            // it was.
            if (tree)
                *tree = update->localDeviceList;
            return true;
        }
    }
    return false;
}

// The first local adapter with an entry for this link decides, and both directions must be above
// zero. An entry with a zero rate gives false without a look at further locals.
bool HasRates(const std::list<CLocalDevice>& tree, const CMACAddress& local, const CMACAddress& remote) {
    for (const CLocalDevice& device : tree) {
        auto rates = device.dataRates.find(CLocalDevice::LinkKey(local, remote));
        if (rates != device.dataRates.end())
            return rates->second.txRate > 0 && rates->second.rxRate > 0;
    }
    return false;
}

// Finds devices whose MAC the test cannot know, by product text such as "MT4711". Locals are
// checked before their own remotes, and the result points into the given list, so it must not
// outlive it.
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
            // A socket belongs to the namespace it was created in, so it is opened inside Run; the
            // sending thread can then use it from outside.
            m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
            m_index = if_nametoindex(interface.c_str());
        });
        // Started last, once the socket and the interface index are set, since the thread reads
        // both without a lock.
        m_thread = std::thread([this] { Run(); });
    }
    // The thread is joined before the socket is closed; otherwise it could send on a descriptor
    // number that has been given to something else.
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
        // A raw packet socket that is not bound needs the interface and the link-layer address
        // with each send.
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = static_cast<int>(m_index);
        to.sll_halen = 6;
        std::memset(to.sll_addr, 0xFF, 6);
        while (!m_stop) {
            // Takes the low byte of the count, so the payload repeats after 256 sent frames.
            frame[30] = static_cast<unsigned char>(m_sent);
            // Counts frames the kernel accepted. After a refusal, for example with a full queue, a
            // short pause keeps the loop from spinning.
            if (sendto(m_fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                ++m_sent;
            else
                std::this_thread::sleep_for(100us);
        }
    }

    int m_fd = -1;
    unsigned m_index = 0;
    // Written by the destructor's thread and read by the sending one, hence atomic; m_sent is
    // shared the other way round.
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

std::string ServiceProgram() {
    return vxtest::BuiltProgram("source/vorlixnetsvc");
}

// Sends one request, built by `fill` on a default message, as a frame.
template <class Request, class Fill>
bool Send(GuiClient& client, Fill fill) {
    // Starts from the message's defaults, so fields that `fill` leaves alone are sent with their
    // default values. The getters return references, which is how the callers set fields.
    Request request;
    fill(request);
    return client.SendBody(vxtest::BodyOf(request));
}

// Reads frames until a status about `mac` (of the class, so of its type) is complete; the
// outcome of every such status on the way: "running", "complete RESULT", or for a counted
// status "complete TOTAL/SUCCESS/FAILED".
template <class Status>
std::vector<std::string> Outcomes(GuiClient& client, const CMACAddress& mac,
                                  std::chrono::milliseconds limit = 30s) {
    // When the time runs out, what was gathered so far is returned: a caller that expects a
    // "complete" status then fails its comparison, and one that expects a stuck request gets just
    // "running".
    std::vector<std::string> outcomes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string body;
    while (std::chrono::steady_clock::now() < deadline &&
           client.ReadFrame(body, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now()))) {
        const auto status = boost::dynamic_pointer_cast<Status>(LoadXmlMessageBody(body));
        // A frame of another class gives null and is skipped, as is the same kind of status about
        // another adapter.
        if (!status || status->getMACAddress() != mac)
            continue;
        std::string outcome = status->getStatus();
        // Distinguishes the two kinds of status at run time, as Status may be derived from either:
        // a counted one gives "complete 2/2/0", a device one "complete ok".
        if (const auto* counted = dynamic_cast<const CCountedOperationStatus*>(status.get()))
            outcome += " " + std::to_string(counted->getTotalCount()) + "/" +
                       std::to_string(counted->getSuccessCount()) + "/" +
                       std::to_string(counted->getFailedCount());
        else if (const auto* device = dynamic_cast<const CDeviceOperationStatus*>(status.get()))
            outcome += device->getResult().empty() ? "" : " " + device->getResult();
        outcomes.push_back(outcome);
        // Stops right at the final status, leaving later frames for the next call on this client.
        if (status->getStatus() == "complete")
            break;
    }
    return outcomes;
}

using Said = std::vector<std::string>;

// One line of the simulator's "show" for an adapter, polled until `expected` when given.
std::string Shown(const simtest::CSimTestBed& bed, const std::string& adapter, const std::string& key,
                  const std::string& expected = "") {
    // Declared outside the poll so that the last value seen is returned even when the expected one
    // did not show up, and a failed comparison prints it.
    std::string value;
    vxtest::WaitUntil(
        [&] {
            const std::string shown = bed.Control("show " + adapter + "\n");
            // The newline before and the blank after the key make it match a whole word at the
            // start of a line and not a part of another key.
            const size_t at = shown.find("\n" + key + " ");
            // Skips the newline, the key and the blank: for "nmk" that is 3 + 2 = 5 characters. An
            // absent key gives an empty value.
            value = at == std::string::npos ? "" : shown.substr(at + key.size() + 2);
            value = value.substr(0, value.find('\n'));
            // Without an expected value the first answer is accepted, whatever it is.
            return expected.empty() || value == expected;
        },
        5s, 50ms);
    return value;
}

// The sanitizer runtimes put their name into the reports they print, so searching the output finds
// them. Call it after the service has ended, so that reports printed during shutdown are included.
void ExpectNoSanitizerReport(const std::string& output) {
    EXPECT_EQ(output.find("ThreadSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos) << output;
}

// Counts, per adapter, the parameter-block reads the service starts: its module-operation
// read requests for offset 0, seen on the near end of a wire.
class ReadStarts {
public:
    // Opens and binds the socket inside the near namespace, where the interface name is valid. If
    // either step fails, m_fd stays or becomes -1, the thread ends at once and Open() tells the
    // test.
    ReadStarts(const simtest::CSimTestBed& bed, size_t wire = 0) {
        bed.InNear([&] {
            m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
            sockaddr_ll address{};
            address.sll_family = AF_PACKET;
            address.sll_protocol = htons(ETH_P_ALL);
            // Binding to one interface limits the capture to the chosen wire; an unbound packet
            // socket would see the frames of all interfaces in the namespace.
            address.sll_ifindex = static_cast<int>(if_nametoindex(bed.NearName(wire).c_str()));
            if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(m_fd);
                m_fd = -1;
            }
        });
        m_thread = std::thread([this] { Run(); });
    }
    ~ReadStarts() {
        // The thread notices this after its current poll, so the join takes about 50 ms at most;
        // the socket is closed after that.
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Open() const { return m_fd >= 0; }
    // Returns a copy made under the lock, so a test can keep it as a starting point while counting
    // goes on.
    std::map<CMACAddress, size_t> Counts() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts;
    }

private:
    void Run() {
        unsigned char frame[2048];
        while (!m_stop && m_fd >= 0) {
            pollfd ready{m_fd, POLLIN, 0};
            // The time limit lets the loop look at m_stop even when the wire is silent; a timeout
            // and an error are both skipped.
            if (poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t got = recv(m_fd, frame, sizeof frame, 0);
            // HomePlug AV, vendor module-operation read request, offset (bytes 39-42) 0.
            if (got >= 43 && frame[12] == 0x88 && frame[13] == 0xE1 && frame[15] == 0xB0 &&
                frame[16] == 0xA0 && (frame[39] | frame[40] | frame[41] | frame[42]) == 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // An Ethernet frame begins with the destination address, here the adapter that is
                // asked, so its first six bytes serve as the key.
                ++m_counts[CMACAddress(frame)];
            }
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::map<CMACAddress, size_t> m_counts;
    std::thread m_thread;
};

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
    // The announcement contains the status server's port, so the server must be running before
    // this line.
    responder.Answer(
        {iptest::Hello("02:56:58:40:00:01", "10.79.0.2",
                       "http://10.79.0.2:" + std::to_string(statusServer->Port()) + "/status.xml", "1")});

    ServiceDir dir;
    vxtest::ServiceProcess service(ServiceProgram(), {"-", bed.NearName()}, dir.Path(), &bed.NearNamespace());
    auto client = GuiClient::ConnectInside(bed.NearNamespace(), kPort);
    ASSERT_TRUE(client->Connected()) << service.Output();

    const CMACAddress living = Mac("02:56:58:10:00:01"), kitchen = Mac("02:56:58:10:00:02");
    std::list<CLocalDevice> tree;
    // Adapters can show up before their details are known, so the test waits until names, the
    // remote's version and the rates can be relied on, and keeps the list that satisfied all
    // conditions.
    ASSERT_TRUE(WaitForTree(
        *client,
        [&](const std::list<CLocalDevice>& t) {
            return FindInTree(t, living) && FindInTree(t, kitchen) &&
                   !FindInTree(t, kitchen)->version.empty() && HasRates(t, living, kitchen);
        },
        &tree))
        << dir.Read("vorlixnetsvc.log");
    // The pointers refer to `tree`, which stays unchanged until the next wait fills it again.
    EXPECT_EQ(FindInTree(tree, living)->name, "Living room");
    EXPECT_EQ(FindInTree(tree, kitchen)->type, "Flux 500 AV");

    // A remote joins the simulated network: a new update lists it.
    const CMACAddress cellar = Mac("02:56:58:10:00:04");
    // The adapter is added while the service runs, so it has to be found by a later scan and not
    // by the first one.
    ASSERT_EQ(bed.Control("adapter cellar\nfamily thunder\nmac 02:56:58:10:00:04\n"
                          "firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B\nuser-name Cellar\n"),
              "ok\n");
    ASSERT_TRUE(WaitForTree(
        *client, [&](const std::list<CLocalDevice>& t) { return FindInTree(t, cellar); }, &tree))
        << dir.Read("vorlixnetsvc.log");

    // The IP device known only by its serial number.
    ASSERT_TRUE(WaitForTree(
        *client, [](const std::list<CLocalDevice>& t) { return ByProduct(t, "MT4711"); }, &tree))
        << dir.Read("vorlixnetsvc.log");
    // Points into `tree`, which is not filled again after this line.
    const CDevice* serialOnly = ByProduct(tree, "MT4711");
    EXPECT_EQ(serialOnly->states.at("network_type"), "wifi:other");
    // The status names no powerline MAC, so the device is listed under an address with the group
    // bit set, which cannot be the address of an adapter.
    EXPECT_TRUE(serialOnly->macAddress.IsMulticast());
    EXPECT_TRUE(FindInTree(tree, living)); // the adapters are still there

    service.Signal(SIGTERM);
    // The service has to be gone before its output is searched, so that reports printed on the way
    // out are found too.
    ASSERT_TRUE(service.Wait(5s));
    ExpectNoSanitizerReport(service.Output());
}

TEST(NetworkEndToEnd, TeardownIsBoundedWhileFramesFloodAndTheGuiRefreshes) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed;
    ASSERT_TRUE(bed.Start(kHome)) << bed.Output();
    vxtest::NetNamespace floodNs;
    // A second link for the service, with no simulated adapter behind it, so that the flood comes
    // in beside the ordinary traffic.
    vxtest::VethPair floodLink(&bed.NearNamespace(), &floodNs);

    ServiceDir dir;
    vxtest::ServiceProcess service(ServiceProgram(), {"-", bed.NearName(), floodLink.NearName()}, dir.Path(),
                                   &bed.NearNamespace());
    auto client = GuiClient::ConnectInside(bed.NearNamespace(), kPort);
    ASSERT_TRUE(client->Connected()) << service.Output();
    // Kitchen in the list shows that discovery works, so the shutdown is measured on a service in
    // full operation.
    ASSERT_TRUE(WaitForTree(*client, [](const std::list<CLocalDevice>& t) {
        return FindInTree(t, Mac("02:56:58:10:00:02"));
    })) << dir.Read("vorlixnetsvc.log");

    Flooder flooder(floodNs, floodLink.FarName());
    // A second client that asks for refreshes without pause and reads nothing.
    auto refresher = GuiClient::ConnectInside(bed.NearNamespace(), kPort);
    std::atomic<bool> stopRefreshing{false};
    std::thread refreshing([&] {
        // Header and body are built once and the same bytes are sent again and again.
        const std::string refresh =
            GuiClient::Header(vxtest::BodyOf(CRefreshNetwork()).size()) + vxtest::BodyOf(CRefreshNetwork());
        // Ends on the flag or when a send fails, as it may once the service is gone.
        while (!stopRefreshing && refresher->Send(refresh))
            std::this_thread::sleep_for(5ms);
    });
    std::this_thread::sleep_for(2s);
    // Makes sure that the service really was under load; without a flood the time measured below
    // would mean little.
    EXPECT_GT(flooder.Sent(), 1000u);

    const auto start = std::chrono::steady_clock::now();
    service.Signal(SIGTERM);
    // Waits longer than the 2 s allowed below, so a slow shutdown is reported with its duration
    // and a hanging one by the ASSERT.
    const bool ended = service.Wait(5s);
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread is stopped and joined before the next ASSERT: a failing ASSERT leaves the
    // function, and destroying a joinable std::thread ends the whole test program.
    stopRefreshing = true;
    refreshing.join();
    ASSERT_TRUE(ended) << dir.Read("vorlixnetsvc.log");
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // The process is expected to die of SIGTERM itself and not to exit with a code, even though it
    // shuts down in order first.
    EXPECT_TRUE(WIFSIGNALED(service.Status()) && WTERMSIG(service.Status()) == SIGTERM) << service.Status();
    EXPECT_NE(dir.Read("vorlixnetsvc.log").find("[network] shutdown complete"), std::string::npos);
    ExpectNoSanitizerReport(service.Output());
}

TEST(NetworkEndToEnd, PowerlineRequestsChangeTheSimulatedAdaptersAndEveryClientHearsTheOutcome) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed;
    // The first appended line still belongs to kitchen, the last adapter of kHome. Study is a
    // local G.hn adapter with a password of its own.
    ASSERT_TRUE(bed.Start(std::string(kHome) + R"(
  password HomePlugAV
adapter study
  family ghn
  mac 02:56:58:30:00:01
  local
  ghn-password Cellar door
  ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS text PLC
)")) << bed.Output();
    ServiceDir dir;
    vxtest::ServiceProcess service(ServiceProgram(), {"-", bed.NearName()}, dir.Path(), &bed.NearNamespace());
    auto first = GuiClient::ConnectInside(bed.NearNamespace(), kPort);
    // Sends no requests; it is there to show that outcomes reach clients that did not ask.
    auto second = GuiClient::ConnectInside(bed.NearNamespace(), kPort);
    ASSERT_TRUE(first->Connected() && second->Connected()) << service.Output();
    const CMACAddress living = Mac("02:56:58:10:00:01"), kitchen = Mac("02:56:58:10:00:02"),
                      study = Mac("02:56:58:30:00:01");
    ASSERT_TRUE(WaitForTree(*first, [&](const std::list<CLocalDevice>& t) {
        return FindInTree(t, living) && FindInTree(t, kitchen) && FindInTree(t, study);
    })) << dir.Read("vorlixnetsvc.log");

    // A rename reaches both clients, and the adapter's block holds the name.
    ASSERT_TRUE(Send<CSetAdapterName>(*first, [&](CSetAdapterName& m) {
        m.getMACAddress() = living;
        m.getName() = "Attic";
    }));
    // Powerline requests are expected to give a single final status, without the "running" that
    // the IP device requests report first.
    EXPECT_EQ(Outcomes<CSetAdapterNameStatus>(*first, living), (Said{"complete ok"}));
    // The frames for the second client have been queueing since it connected; Outcomes skips the
    // updates among them.
    EXPECT_EQ(Outcomes<CSetAdapterNameStatus>(*second, living), (Said{"complete ok"}));
    EXPECT_EQ(Shown(bed, "living", "user-name", "Attic"), "Attic");

    // An adapter nobody knows is answered at once.
    const CMACAddress unknown = Mac("02:56:58:99:00:01");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(Send<CIdentifyDevice>(*first, [&](CIdentifyDevice& m) { m.getMACAddress() = unknown; }));
    // The limit of 2 s is above the 1 s checked next, so a late answer is still seen and then
    // reported as late.
    EXPECT_EQ(Outcomes<CIdentifyDeviceStatus>(*first, unknown, 2s), (Said{"complete device_not_found"}));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(Outcomes<CIdentifyDeviceStatus>(*second, unknown), (Said{"complete device_not_found"}));

    // The G.hn adapter is reached under the key of the password it accepted.
    ASSERT_TRUE(Send<CUseEncryptionPassword>(*first, [&](CUseEncryptionPassword& m) {
        m.getMACAddress() = study;
        m.getPassword() = "Cellar door";
    }));
    EXPECT_EQ(Outcomes<CUseEncryptionPasswordStatus>(*first, study), (Said{"complete ok"}));
    ASSERT_TRUE(Send<CIdentifyDevice>(*first, [&](CIdentifyDevice& m) { m.getMACAddress() = study; }));
    EXPECT_EQ(Outcomes<CIdentifyDeviceStatus>(*first, study), (Said{"complete ok"}));
    // Exactly one event: the identify request arrived at the simulated adapter and was carried out
    // once.
    EXPECT_EQ(Shown(bed, "study", "gpio-events"), "1");

    // A network password for the local adapter and its remote, then the remote's removal.
    const std::string before = Shown(bed, "living", "nmk");
    ASSERT_TRUE(Send<CSetNetworkPassword>(*first, [&](CSetNetworkPassword& m) {
        m.getMACAddress() = living;
        m.getPassword() = "Fresh network";
    }));
    // Living and its remote kitchen are the two counted, both succeeded and none failed; study
    // belongs to another network and is not included.
    EXPECT_EQ(Outcomes<CSetNetworkPasswordStatus>(*first, living, 120s), (Said{"complete 2/2/0"}));
    const std::string fresh = Shown(bed, "living", "nmk");
    EXPECT_NE(fresh, before);
    // The remote has to end up with the same value as the local adapter; passing the expected
    // value lets Shown poll until it does.
    EXPECT_EQ(Shown(bed, "kitchen", "nmk", fresh), fresh);
    ASSERT_TRUE(Send<CRemoveAdapter>(*first, [&](CRemoveAdapter& m) { m.getMACAddress() = kitchen; }));
    EXPECT_EQ(Outcomes<CRemoveAdapterStatus>(*first, kitchen), (Said{"complete ok"}));
    std::string removed;
    // The value is assigned within the poll, so the check below sees the last one read, whether or
    // not the time ran out.
    vxtest::WaitUntil([&] { return (removed = Shown(bed, "kitchen", "nmk")) != fresh; }, 5s, 50ms);
    EXPECT_NE(removed, fresh);

    service.Signal(SIGTERM);
    ASSERT_TRUE(service.Wait(5s));
    ExpectNoSanitizerReport(service.Output());
}

TEST(NetworkEndToEnd, IpDeviceRequestsReachTheirDevicesOverHttpAndUdpAndAStuckOneDoesNotHoldShutdown) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed;
    ASSERT_TRUE(bed.Start(kHome)) << bed.Output();
    // The devices' link: the plug at .2 (the IP side of the simulated remote), the
    // TV/satellite adapter at .3, a stranger at .4.
    vxtest::NetNamespace devices;
    vxtest::VethPair link(&bed.NearNamespace(), &devices);
    link.NearIp("addr add 10.79.0.1/24 brd + dev %s");
    link.FarIp("addr add 10.79.0.2/24 brd + dev %s");
    link.FarIp("addr add 10.79.0.3/24 dev %s");
    link.FarIp("addr add 10.79.0.4/24 dev %s");

    // What the plug's device API answers when asked for its settings: automatic mode with p1
    // selected and p2 on offer. The request for p2 further down therefore changes something.
    device::api::InterferenceMitigationSettingsGet settings;
    settings.set_mode(device::api::AUTOMATIC_MITIGATION);
    settings.set_selected_profile("p1");
    settings.add_supported_profiles("p1");
    settings.add_supported_profiles("p2");
    std::string settingsBody;
    settings.SerializeToString(&settingsBody);
    // Switched by the test while the server's thread reads it, hence atomic.
    std::atomic<bool> trickle{false};
    const auto ok = [](int fd) { vxtest::CTestHttpServer::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n"); };
    std::unique_ptr<vxtest::CTestHttpServer> manage, vdsl, api;
    devices.Run([&] {
        // Answers normally until `trickle` is set. From then on it sends the header and one byte
        // every 50 ms without an end, so the client keeps receiving data and has no silence to
        // time out on; the server's stop flag or a broken connection ends it.
        manage = std::make_unique<vxtest::CTestHttpServer>(
            [&](int fd, const std::string&, const std::atomic<bool>& stop) {
                if (!trickle)
                    return ok(fd);
                vxtest::CTestHttpServer::SendAll(fd, "HTTP/1.0 200 OK\r\n");
                while (!stop && vxtest::CTestHttpServer::SendAll(fd, "X"))
                    std::this_thread::sleep_for(50ms);
            },
            "10.79.0.2");
        // This one needs a fixed port: the plug's status does not mention it, whereas the ports of
        // the other two servers are written into the status.
        vdsl = std::make_unique<vxtest::CTestHttpServer>(
            [&](int fd, const std::string&, const std::atomic<bool>&) { ok(fd); }, "10.79.0.2", 22879);
        api = std::make_unique<vxtest::CTestHttpServer>(
            [&](int fd, const std::string& request, const std::atomic<bool>&) {
                // Tests for the start of the request; the blank after the path keeps longer paths
                // from matching. Other calls get an empty success.
                if (request.rfind("GET /api/v0/InterferenceMitigationSettingsGet ", 0) == 0)
                    vxtest::CTestHttpServer::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + settingsBody);
                else
                    ok(fd);
            },
            "10.79.0.2");
    });
    const CMACAddress kitchen = Mac("02:56:58:10:00:02"), tvSat = Mac("02:56:58:50:00:02");
    // The powerline MAC in this status is kitchen's, which ties the IP device to the simulated
    // remote. The ports come from the servers, so they have to be running by now.
    const std::string plug =
        "<?xml version=\"1.0\"?><status><serial-number>SN-P</serial-number><firmware><version>3.1</version>"
        "</firmware><powerline><mac-address>02:56:58:10:00:02</mac-address></powerline><homeplug>"
        "<active-patch>9</active-patch></homeplug><management><common><url>/cgi-bin/manage</url><port>" +
        std::to_string(manage->Port()) +
        "</port><field>user</field><value>admin</value></common><leds-disable><field>led mode</field>"
        "<value>off/all</value></leds-disable></management><deviceapi><port>" +
        std::to_string(api->Port()) +
        "</port><path>api</path><features>reset,intmtg1</features></deviceapi></status>";
    const std::string tuner =
        "<?xml version=\"1.0\"?><status><serial-number>SN-T</serial-number><mt-number>7070"
        "</mt-number><dvb-streaming><client-address>10.79.0.9</client-address>"
        "</dvb-streaming></status>";
    iptest::HelloResponder responder(devices, "0.0.0.0");
    // The plug announces itself under a MAC that differs from kitchen's, so the match has to come
    // from its status; the tuner has no powerline part and is known by its own.
    responder.Answer({iptest::Hello("02:56:58:50:00:01", "10.79.0.2", plug, "1"),
                      iptest::Hello("02:56:58:50:00:02", "10.79.0.3", tuner, "1")});
    // Takes part in the UDP exchange from .3, with .4 as the stranger's address.
    tvsattest::FakeTvSatAdapter adapter(devices, "10.79.0.3", "10.79.0.255", "10.79.0.4", tvSat, {});

    ServiceDir dir;
    vxtest::ServiceProcess service(ServiceProgram(), {"-", bed.NearName()}, dir.Path(), &bed.NearNamespace());
    auto client = GuiClient::ConnectInside(bed.NearNamespace(), kPort);
    ASSERT_TRUE(client->Connected()) << service.Output();
    // The plug's LED action and its device API's settings on the remote, the TV/satellite
    // adapter by its serial number.
    ASSERT_TRUE(WaitForTree(*client, [&](const std::list<CLocalDevice>& t) {
        // The requests below need the actions learnt from the devices, so the test waits for both
        // of the plug's and for the tuner. Mode "1" shows that the API's automatic setting was
        // read.
        const CDevice* remote = FindInTree(t, kitchen);
        return remote && remote->actions.count("disable_leds") && remote->actions.count("vdsl_compat") &&
               remote->actions.at("vdsl_compat").at("mode") == "1" && ByProduct(t, "MT7070");
    })) << dir.Read("vorlixnetsvc.log");

    // The LED action as the plug describes it.
    ASSERT_TRUE(Send<CDisableLEDs>(*client, [&](CDisableLEDs& m) {
        m.getMACAddress() = kitchen;
        m.getState() = true;
    }));
    // An IP device request reports "running" before its outcome.
    EXPECT_EQ(Outcomes<CDisableLEDsStatus>(*client, kitchen), (Said{"running", "complete ok"}));
    // The common field comes first, then the LED field. Form encoding turns the blank in "led
    // mode" into "+" and the slash in "off/all" into "%2F".
    const std::string form = "user=admin&led+mode=off%2Fall";
    // Comparing the whole list also shows that exactly one request was made.
    EXPECT_EQ(manage->Requests(),
              (std::vector<std::string>{
                  "POST /cgi-bin/manage HTTP/1.0\r\nHost: 10.79.0.2:" + std::to_string(manage->Port()) +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(form.size()) + "\r\n\r\n" + form}));

    // VDSL: the plug's fixed PUT for mode 0, its device API for the automatic mode.
    ASSERT_TRUE(Send<CSetVDSLCompatibility>(*client, [&](CSetVDSLCompatibility& m) {
        m.getMACAddress() = kitchen;
        // The mode is left at the message's default, which is what selects the fixed PUT with
        // value 0.
        m.getProfile() = "mimo_vdsl17a";
    }));
    EXPECT_EQ(Outcomes<CSetVDSLCompatibilityStatus>(*client, kitchen), (Said{"running", "complete ok"}));
    const std::string put = "version=1&type=sync&target=HomePlug&key=ActiveNotchSet&value=0";
    EXPECT_EQ(vdsl->Requests(),
              (std::vector<std::string>{"PUT / HTTP/1.0\r\nHost: 10.79.0.2:22879\r\nContent-Type: "
                                        "application/x-www-form-urlencoded\r\nContent-Length: " +
                                        std::to_string(put.size()) + "\r\n\r\n" + put}));
    ASSERT_TRUE(Send<CSetVDSLCompatibility>(*client, [&](CSetVDSLCompatibility& m) {
        m.getMACAddress() = kitchen;
        // Mode 1 selects the device API in place of the PUT; p2 is one of the profiles the plug
        // offers.
        m.getMode() = 1;
        m.getProfile() = "p2";
    }));
    EXPECT_EQ(Outcomes<CSetVDSLCompatibilityStatus>(*client, kitchen), (Said{"running", "complete ok"}));
    // The factory reset goes to the device API too, as the plug offers it.
    ASSERT_TRUE(Send<CResetAdapterToFactoryDefaults>(
        *client, [&](CResetAdapterToFactoryDefaults& m) { m.getMACAddress() = kitchen; }));
    EXPECT_EQ(Outcomes<CResetAdapterToFactoryDefaultsStatus>(*client, kitchen),
              (Said{"running", "complete ok"}));
    std::vector<std::string> calls;
    // Leaves out the service's own reads of the settings, whose number depends on timing, and
    // keeps the calls caused by requests.
    for (const std::string& request : api->Requests())
        if (request.find("/v0/InterferenceMitigationSettingsGet ") == std::string::npos)
            calls.push_back(request);
    // The settings change and the factory reset, in the order they were requested.
    ASSERT_EQ(calls.size(), 2u);
    const std::string host = "Host: 10.79.0.2:" + std::to_string(api->Port()) + "\r\n";
    const std::string set = vxtest::CTestHttpServer::BodyOf(calls[0]);
    // The body is taken from the request itself, so this checks the request line, the headers and
    // the length; its content is checked next.
    EXPECT_EQ(calls[0], "POST /api/v0/InterferenceMitigationSettingsSet HTTP/1.0\r\n" + host +
                            "Content-Length: " + std::to_string(set.size()) + "\r\n\r\n" + set);
    // The binary message is decoded to text, which makes the comparison readable and shows that it
    // carries these two fields and no others.
    EXPECT_EQ(iptest::ProtocDecode("InterferenceMitigationSettingsSet", "interferencemitigation.proto", set),
              "mode: AUTOMATIC_MITIGATION\nselected_profile: \"p2\"\n");
    // The reset is a GET without a body, so the request ends with the blank line.
    EXPECT_EQ(calls[1], "GET /api/v0/FactoryResetStart HTTP/1.0\r\n" + host + "\r\n");

    // The TV/satellite adapter's record over UDP, broadcast on the subnet that heard it.
    ASSERT_TRUE(Send<CSetIpConfig>(*client, [&](CSetIpConfig& m) {
        m.getMACAddress() = tvSat;
        m.getAddress() = "192.168.7.50";
        m.getNetmask() = "255.255.255.0";
    }));
    EXPECT_EQ(Outcomes<CSetIpConfigStatus>(*client, tvSat), (Said{"running", "complete ok"}));
    // Four bytes of netmask, FF FF FF 00, then the address: C0 A8 07 32 is 192.168.7.50. The
    // explicit length of 8 is needed because the text contains a zero byte.
    EXPECT_EQ(adapter.Eeprom().substr(24, 8), std::string("\xFF\xFF\xFF\x00\xC0\xA8\x07\x32", 8));
    const std::vector<std::string> datagrams = adapter.Received();
    ASSERT_EQ(datagrams.size(), 5u);
    // The strings are built with their lengths since they contain zero bytes. The first datagram
    // is 30 bytes long and carries the adapter's MAC in bytes 4 to 9.
    EXPECT_EQ(datagrams[0], std::string("\x00\x1E\xC2\xF8\x02\x56\x58\x50\x00\x02", 10) +
                                std::string(10, '\0') +
                                std::string("\x00\x0A\x00\x01\x00\x00\x00\x00\x00\x1E", 10));
    EXPECT_EQ(datagrams[4], std::string("\x00\x04\xC2\xF3", 4));

    // A device that trickles its answer holds its request thread, not the shutdown.
    trickle = true;
    ASSERT_TRUE(Send<CDisableLEDs>(*client, [&](CDisableLEDs& m) {
        m.getMACAddress() = kitchen;
        m.getState() = true;
    }));
    // The request cannot complete, so the short limit is expected to run out with "running" as the
    // one status.
    EXPECT_EQ(Outcomes<CDisableLEDsStatus>(*client, kitchen, 1s), (Said{"running"}));
    // The first request was the LED change made earlier; the second shows that the service is now
    // held by the slow answer, so the shutdown is measured in that state.
    vxtest::WaitUntil([&] { return manage->Requests().size() >= 2; }); // the device is trickling
    const auto start = std::chrono::steady_clock::now();
    service.Signal(SIGTERM);
    const bool ended = service.Wait(5s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(ended) << dir.Read("vorlixnetsvc.log");
    // The slow device must not add to the shutdown: the service ends within 2 s although its
    // request is still open.
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_NE(dir.Read("vorlixnetsvc.log").find("[network] shutdown complete"), std::string::npos);
    ExpectNoSanitizerReport(service.Output());
}

TEST(NetworkEndToEnd, TwentyPantherAdaptersWithLargeNvmFilesAllShowTheirBlockStatesAndKeepThem) {
    VX_REQUIRE_ROOT();
    // One network: a local Panther adapter and 19 remotes, each with a 1 MiB NVM chain.
    const size_t count = 20;
    // A short pause between reads of a block, so that three more reads of each of the 20 fit into
    // the test's time.
    const unsigned long pauseMs = 3000;
    std::vector<CMACAddress> macs;
    std::string config;
    for (size_t n = 0; n < count; ++n) {
        // The index is the last byte of the MAC, so the addresses run from 02:56:58:60:00:00 to
        // 02:56:58:60:00:13.
        macs.push_back(CMACAddress(0x02, 0x56, 0x58, 0x60, 0x00, static_cast<unsigned char>(n)));
        // The first adapter is the local one and the other 19 are found as its remotes.
        config += "adapter p" + std::to_string(n) + "\n  family panther\n  mac " + macs.back().ToString(":") +
                  "\n" + (n == 0 ? "  local\n" : "") +
                  "  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS\n  device-id 32\n"
                  "  mft-hfid vorlix Flux 500\n  nvm-size 1048576\n";
    }
    simtest::CSimTestBed bed;
    ASSERT_TRUE(bed.Start(config)) << bed.Output();
    // Listens before the service starts, so that the first reads are counted too.
    ReadStarts reads(bed);
    ASSERT_TRUE(reads.Open());

    vxtest::TempDir dir;
    // Written here and not through ServiceDir, since the settings also have to hold the pause.
    dir.Write("settings.xml", "<settings><install_root>" + dir.Path() +
                                  "</install_root><pib_refresh_pause_ms>" + std::to_string(pauseMs) +
                                  "</pib_refresh_pause_ms></settings>");
    vxtest::ServiceProcess service(ServiceProgram(), {"-", bed.NearName()}, dir.Path(), &bed.NearNamespace());
    auto client = GuiClient::ConnectInside(bed.NearNamespace(), kPort);
    ASSERT_TRUE(client->Connected()) << service.Output();
    const auto start = std::chrono::steady_clock::now();

    // What the parameter blocks show: the password state, and the traffic option.
    const auto blockStates = [&](const std::list<CLocalDevice>& tree, std::string* missing) {
        for (const CMACAddress& mac : macs) {
            const CDevice* device = FindInTree(tree, mac);
            // For an absent device this is a default-made iterator that must not be compared; the
            // test of `device` comes first in the condition below for that reason.
            const auto password =
                device ? device->states.find("password") : CDevice::StateMap::const_iterator();
            if (!device || password == device->states.end() || password->second == "unknown" ||
                device->actions.count("disable_traffic") == 0) {
                if (missing)
                    *missing = mac.ToString(":");
                return false;
            }
        }
        return true;
    };
    std::list<CLocalDevice> first;
    ASSERT_TRUE(WaitForTree(
        *client, [&](const std::list<CLocalDevice>& tree) { return blockStates(tree, nullptr); }, &first,
        180s))
        << dir.Read("vorlixnetsvc.log");
    const auto known = std::chrono::steady_clock::now() - start;
    // The states seen first are the reference for all later updates.
    std::map<CMACAddress, std::string> passwords;
    for (const CMACAddress& mac : macs)
        passwords[mac] = FindInTree(first, mac)->states.at("password");

    // Every adapter's block is read three more times while every update keeps showing them.
    const std::map<CMACAddress, size_t> before = reads.Counts();
    const auto refreshed = [&] {
        const std::map<CMACAddress, size_t> now = reads.Counts();
        return std::all_of(macs.begin(), macs.end(), [&](const CMACAddress& mac) {
            // An adapter with 1 read so far needs 4. The count() checks keep at() from throwing
            // for an adapter that has not been seen yet.
            return now.count(mac) && now.at(mac) >= (before.count(mac) ? before.at(mac) : 0) + 3;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    size_t updates = 0;
    std::string body;
    while (!refreshed() && std::chrono::steady_clock::now() < deadline) {
        // Waits a second at most, so that the read counts are looked at again even when no update
        // comes.
        if (!client->WaitFor("NetworkUpdate", &body, 1s))
            continue;
        auto update = boost::dynamic_pointer_cast<CNetworkUpdate>(LoadXmlMessageBody(body));
        ASSERT_TRUE(update);
        std::string missing;
        // While a block is being read again the old one has to stay visible: a single update that
        // falls back to "unknown" fails the test.
        ASSERT_TRUE(blockStates(update->localDeviceList, &missing)) << missing << " after " << updates;
        for (const CMACAddress& mac : macs)
            EXPECT_EQ(FindInTree(update->localDeviceList, mac)->states.at("password"), passwords[mac]);
        ++updates;
    }
    EXPECT_TRUE(refreshed()) << "not every block was read again three times";
    // Without an update during the rereads, the checks in the loop would not have run at all.
    EXPECT_GT(updates, 0u);
    // The time for the rereads alone: the total less the time until all blocks were known.
    const auto observed = std::chrono::steady_clock::now() - start - known;
    // The blocks of all 20 adapters have to fit into the cache together, so the service must not
    // have logged that it ran out of room.
    EXPECT_EQ(dir.Read("vorlixnetsvc.log").find("no room in the parameter-block cache"), std::string::npos);
    // The peak memory is read from the process's status, so this has to come before the service is
    // ended.
    std::printf(
        "20 Panther adapters with 1 MiB NVM files: all known after %lld ms; three more reads each "
        "in %lld ms (%zu updates); service peak memory %ld kB\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(known).count()),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(observed).count()),
        updates, vxtest::StatusKb(service.Pid(), "VmHWM"));

    service.Signal(SIGTERM);
    ASSERT_TRUE(service.Wait(5s));
    ExpectNoSanitizerReport(service.Output());
}
