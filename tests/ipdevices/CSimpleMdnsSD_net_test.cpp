// The multicast DNS browser on real sockets: the browser in one namespace, responders
// (python3-zeroconf, avahi, and a hand-made one that sends what it likes) in others,
// joined by veth pairs.
#include "ipdevices/CSimpleMdnsSD.h"

#include "IpTestNet.h"
#include "MdnsTestMessages.h"
#include "support/LogCapture.h"
#include "support/NetNamespace.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Runner = iptest::EngineRunner<CSimpleMdnsSD, CSimpleMdnsSD::Device>;
using Snapshot = Runner::Snapshot;

const char kBrowserAddress[] = "10.77.0.1";
const char kDeviceAddress[] = "10.77.0.2";
const uint64_t kTickMs = 250;

std::unique_ptr<CSimpleMdnsSD> MakeBrowser() {
    CSimpleMdnsSD::Timings timings;
    timings.tickMs = kTickMs;
    return std::make_unique<CSimpleMdnsSD>(timings);
}

bool HasDevice(const Snapshot& devices, const std::string& address) {
    for (const auto& device : devices)
        if (device.address.ToString() == address)
            return true;
    return false;
}

// A python3-zeroconf responder: registers one device-API service with TXT values, and
// unregisters it (its goodbye) when told to stop.
const char kZeroconfPublisher[] = R"(
import signal, socket, sys, time
from zeroconf import IPVersion, ServiceInfo, Zeroconf
address = sys.argv[1]
zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
info = ServiceInfo("_zrv-deviceapi._tcp.local.", "Living room plug._zrv-deviceapi._tcp.local.",
                   addresses=[socket.inet_aton(address)], port=8080, server="plug-7.local.",
                   properties={"SN": "12345", "FirmwareVersion": "5.1.2", "path": "api",
                               "features": "reset,intmtg1"})
def stop(*_):
    zc.unregister_service(info)
    zc.close()
    print("unregistered", flush=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
zc.register_service(info)
print("registered", flush=True)
while True:
    time.sleep(0.1)
)";

class MdnsNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_ROOT();
        m_browserNs = std::make_unique<vxtest::NetNamespace>();
        m_deviceNs = std::make_unique<vxtest::NetNamespace>();
        m_link = std::make_unique<vxtest::VethPair>(m_browserNs.get(), m_deviceNs.get());
        m_link->NearIp(std::string("addr add ") + kBrowserAddress + "/24 brd + dev %s");
        m_link->FarIp(std::string("addr add ") + kDeviceAddress + "/24 brd + dev %s");
    }

    vxtest::CLogCapture m_log;
    std::unique_ptr<vxtest::NetNamespace> m_browserNs;
    std::unique_ptr<vxtest::NetNamespace> m_deviceNs;
    std::unique_ptr<vxtest::VethPair> m_link;
};

TEST_F(MdnsNetTest, ZeroconfServiceIsBrowsedWithItsTxtValuesAndLeavesWithItsGoodbye) {
    vxtest::TempDir dir;
    dir.Write("publish.py", kZeroconfPublisher);
    Runner browser(*m_browserNs, MakeBrowser);
    vxtest::ServiceProcess publisher("/usr/bin/python3", {dir.File("publish.py"), kDeviceAddress}, dir.Path(),
                                     m_deviceNs.get());

    ASSERT_TRUE(browser.WaitFor([](const Snapshot& s) { return HasDevice(s, kDeviceAddress); }, 15000))
        << publisher.Output() << m_log.Text();
    const CSimpleMdnsSD::Device device = browser.Current().front();
    EXPECT_EQ(device.deviceApiPort, 8080);
    EXPECT_EQ(device.GetTxtValue("deviceapi:sn", ""), "12345");
    EXPECT_EQ(device.GetTxtValue("deviceapi:firmwareversion", ""), "5.1.2");
    EXPECT_EQ(device.GetTxtValue("deviceapi:path", ""), "api");
    EXPECT_EQ(device.GetTxtValue("deviceapi:features", ""), "reset,intmtg1");

    const auto stopped = std::chrono::steady_clock::now();
    publisher.Signal(SIGTERM);
    // Gone within a tick or two of the goodbye, long before any TTL would run out.
    EXPECT_TRUE(browser.WaitFor([](const Snapshot& s) { return s.empty(); }, 5000)) << publisher.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_TRUE(publisher.Wait(std::chrono::seconds(5)));
    EXPECT_NE(publisher.Output().find("unregistered"), std::string::npos);
}

// avahi as a second, independent responder. The test starts what it needs inside the
// device namespace: a system bus of its own and avahi-daemon, with their runtime folders
// in a tmpfs that only they see; they end with the test.
TEST_F(MdnsNetTest, AvahiServiceIsBrowsed) {
    for (const char* tool : {"/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish", "/usr/bin/dbus-daemon"})
        ASSERT_EQ(access(tool, X_OK), 0)
            << tool << " is missing: scripts/install-deps.sh --with-tests installs it";
    vxtest::TempDir dir;
    dir.Write("avahi.conf", "[server]\nuse-ipv6=no\nallow-interfaces=" + m_link->FarName() +
                                "\nenable-dbus=yes\n[publish]\npublish-workstation=no\n");
    dir.Write("bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type><listen>unix:path=/run/dbus/system_bus_socket</listen>"
              "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
              "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
              "</policy></busconfig>\n");
    // ip netns exec gives the script a mount namespace of its own: the daemons' runtime
    // folders live in a tmpfs over /run that nobody else sees. avahi-daemon is not
    // daemonized, so that what it reports lands in the script's output; avahi-publish
    // waits for it to come up.
    dir.Write("run.sh",
              "set -e\nmount -t tmpfs none /run\nmkdir /run/dbus /run/avahi-daemon\n"
              "dbus-daemon --config-file=" +
                  dir.File("bus.conf") +
                  " --fork --nopidfile\n"
                  "avahi-daemon --no-drop-root --no-chroot --no-rlimits -f " +
                  dir.File("avahi.conf") +
                  " &\n"
                  "exec avahi-publish -f -s Kitchen _zrv-deviceapi._tcp 8081 SN=777 FirmwareVersion=2.0 "
                  "path=papi\n");
    const vxtest::NamespaceProcessesEnd daemons(*m_deviceNs); // they outlive the script
    vxtest::ServiceProcess avahi("/bin/sh", {dir.File("run.sh")}, dir.Path(), m_deviceNs.get());
    Runner browser(*m_browserNs, MakeBrowser);
    ASSERT_TRUE(browser.WaitFor([](const Snapshot& s) { return HasDevice(s, kDeviceAddress); }, 15000))
        << avahi.Output() << m_log.Text();
    const CSimpleMdnsSD::Device device = browser.Current().front();
    EXPECT_EQ(device.deviceApiPort, 8081);
    EXPECT_EQ(device.GetTxtValue("deviceapi:sn", ""), "777");
    EXPECT_EQ(device.GetTxtValue("deviceapi:path", ""), "papi");
}

TEST_F(MdnsNetTest, MalformedAndEmptyDatagramsAreDroppedAndAGoodbyeIsHonoured) {
    iptest::UdpPeer responder(*m_deviceNs, "0.0.0.0", 5353);
    responder.JoinMdns(kDeviceAddress);
    Runner browser(*m_browserNs, MakeBrowser);
    auto send = [&](const std::string& datagram) { responder.SendTo(datagram, "224.0.0.251", 5353); };
    const auto host = mdnstest::Service("plug", CSimpleMdnsSD::srv_type_deviceapi, "plug", kDeviceAddress, 80,
                                        {"sn=1", "firmwareversion=1", "path=api"});
    // The browser's sockets are open once its first question arrives.
    std::string question, from;
    uint16_t fromPort = 0;
    ASSERT_TRUE(responder.Receive(question, from, fromPort, 3000));

    auto badA = host;
    badA[3].data += "x"; // five address bytes
    auto shortRecord = host;
    shortRecord[1].length = 200; // more data announced than the message holds
    auto inconsistent = host;
    inconsistent[2].length = static_cast<int>(inconsistent[2].data.size()) + 1;
    send("");
    send(mdnstest::Response(badA));
    send(mdnstest::Response(shortRecord));
    send(mdnstest::Response(inconsistent));
    send(mdnstest::Response(host, 0x8400, 5)); // counts a record it does not hold
    send(mdnstest::Response(host, 0x8403));    // an error response
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (const Snapshot& snapshot : browser.History())
        EXPECT_FALSE(HasDevice(snapshot, kDeviceAddress));

    // Every record with TTL 0: listed, then gone at the next tick.
    auto goodbye = host;
    for (auto& record : goodbye)
        record.ttl = 0;
    send(mdnstest::Response(goodbye));
    EXPECT_TRUE(browser.WaitForEver([](const Snapshot& s) { return HasDevice(s, kDeviceAddress); }, 3000))
        << m_log.Text();
    EXPECT_TRUE(browser.WaitFor([](const Snapshot& s) { return s.empty(); }, 3000));
    EXPECT_FALSE(m_log.Has("recvfrom() failed")) << "an empty datagram must not silence the interface";
}

// Two interfaces: the answer comes in on the second, and so must the question that
// follows it, from that interface's own address and the multicast DNS port.
TEST(MdnsNetFollowUp, QuestionsLeaveThroughTheInterfaceThatHeardTheAnswer) {
    VX_REQUIRE_ROOT();
    vxtest::CLogCapture log;
    vxtest::NetNamespace browserNs, firstNs, secondNs;
    vxtest::VethPair first(&browserNs, &firstNs), second(&browserNs, &secondNs);
    first.NearIp("addr add 10.77.1.1/24 brd + dev %s");
    first.FarIp("addr add 10.77.1.2/24 brd + dev %s");
    second.NearIp("addr add 10.77.2.1/24 brd + dev %s");
    second.FarIp("addr add 10.77.2.2/24 brd + dev %s");
    iptest::UdpPeer quiet(firstNs, "0.0.0.0", 5353), responder(secondNs, "0.0.0.0", 5353);
    quiet.JoinMdns("10.77.1.2");
    responder.JoinMdns("10.77.2.2");
    Runner browser(browserNs, MakeBrowser);

    // Wait for the browser's first discovery on the second link, then answer it with a
    // PTR alone.
    std::string data, from;
    uint16_t port = 0;
    ASSERT_TRUE(responder.Receive(data, from, port, 3000));
    const std::string instance = "plug._zrv-deviceapi._tcp.local";
    responder.SendTo(mdnstest::Response({{CSimpleMdnsSD::srv_type_deviceapi, dns::type_ptr, 120,
                                          mdnstest::PtrData(instance)}}),
                     "224.0.0.251", 5353);
    const std::vector<dns::Question> followUp = {{instance, dns::type_txt}, {instance, dns::type_srv}};
    bool asked = false;
    for (int i = 0; i < 20 && !asked; ++i)
        if (responder.Receive(data, from, port, 200) && mdnstest::QuestionsOf(data) == followUp) {
            asked = true;
            EXPECT_EQ(from, "10.77.2.1");
            EXPECT_EQ(port, 5353);
        }
    EXPECT_TRUE(asked) << log.Text();
    while (quiet.Receive(data, from, port, 100))
        EXPECT_NE(mdnstest::QuestionsOf(data), followUp);
}

} // namespace
