// The IP device monitor: the records it derives from both engines, and, on a veth pair
// between two namespaces, devices that answer "whoisthere" with inline status objects,
// a multicast DNS responder and a device API over HTTP.
#include "ipdevices/CIPDeviceMonitor.h"
#include "ipdevices/IIPDeviceUpdateSink.h"

#include "FakeUdpSockets.h"
#include "IpTestNet.h"
#include "MdnsTestMessages.h"
#include "protobuf/interferencemitigation.pb.h"
#include "protobuf/updatefirmware.pb.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Info = CIPDeviceMonitor::DeviceApiInfo;
using iptest::Hello;
using vxtest::CTestHttpServer;

namespace {

TEST(DeviceApiInfo, FeaturesAreCommaSeparatedExactNames) {
    const struct {
        const char* features;
        const char* feature;
        bool available;
    } cases[] = {
        {"reset,intmtg1", "intmtg1", true},
        {"reset,intmtg1", "intmtg", false},
        {"reset, intmtg", "intmtg", false},
        {"intmtg", "intmtg", true},
        {"", "", true},
        {"update,", "", true},
        {"Update", "update", false},
        {"a,,b", "b", true},
    };
    for (const auto& c : cases) {
        Info info;
        info.features = c.features;
        EXPECT_EQ(info.isFeatureAvailable(c.feature), c.available) << c.features << " / " << c.feature;
    }
}

TEST(DeviceApiInfo, RecordsFromTheDeviceEngineNeedPortPathSerialAndFirmware) {
    const struct {
        const char* port;
        const char* path;
        bool kept;
        uint16_t expected;
    } cases[] = {
        {"8080", "api", true, 8080}, {"65535", "api", true, 65535}, {"65536", "api", false, 0},
        {"-1", "api", false, 0},     {" 80", "api", false, 0},      {"0x50", "api", false, 0},
        {"", "api", false, 0},       {"80", "", false, 80},
    };
    for (const auto& c : cases) {
        CFaqDevice device("plug", "00:B0:52:00:00:07", 0, 0);
        device.m_uIpAddress = CIPAddress("10.0.0.7");
        const std::map<std::string, std::string> status = {
            {"status.deviceapi.port", c.port},
            {"status.deviceapi.path", c.path},
            {"status.serial-number", "S1"},
            {"status.firmware.version", "F1"},
            {"status.powerline.mac-address", "00:b0:52:00:00:08"},
            {"status.powerline.technology", "HPAV2"}};
        device.m_StatusObject.insert(status.begin(), status.end());
        Info info;
        EXPECT_EQ(CIPDeviceMonitor::RecordFromFaqDevice(device, info), c.kept) << c.port << " " << c.path;
        EXPECT_EQ(info.port, c.expected) << c.port;
        if (c.kept) {
            EXPECT_EQ(CIPDeviceMonitor::KeyOf(info), "S1:F1");
            EXPECT_EQ(info.macAddress, CMACAddress(std::string("00:B0:52:00:00:08")));
            EXPECT_EQ(info.address.ToString(), "10.0.0.7");
            EXPECT_EQ(info.technology, "HPAV2");
            EXPECT_EQ(info.features, ""); // no default list for the device engine
        }
    }
}

TEST(DeviceApiInfo, RecordsFromMulticastDnsTakeTxtValuesAndDefaultFeatures) {
    CSimpleMdnsSD::Device device;
    device.address = CIPAddress("10.0.0.9");
    device.source = CIPAddress("10.0.0.5");
    device.deviceApiPort = 8081;
    device.deviceApiTxt = {"sn=S2", "firmwareversion=F2", "path=papi"};
    device.plcNetApiTxt = {"plcmacaddress=00:B0:52:00:00:09", "plctechnology=G.hn"};
    Info info;
    ASSERT_TRUE(CIPDeviceMonitor::RecordFromMdnsDevice(device, info));
    EXPECT_EQ(CIPDeviceMonitor::KeyOf(info), "S2:F2");
    EXPECT_EQ(info.port, 8081);
    EXPECT_EQ(info.path, "papi");
    EXPECT_EQ(info.technology, "G.hn");
    EXPECT_EQ(info.macAddress, CMACAddress(std::string("00:B0:52:00:00:09")));
    EXPECT_EQ(info.features, "reset,intmtg,led,notch,update,wifi0");
    EXPECT_EQ(info.announcer.ToString(), "10.0.0.5");
    device.deviceApiTxt = {"sn=S2", "path=papi"};
    EXPECT_FALSE(CIPDeviceMonitor::RecordFromMdnsDevice(device, info));
}

// Records what the monitor reports, for the test to wait on.
class CTestSink : public IIPDeviceUpdateSink {
public:
    void OnFaqUpdate(const std::list<CFaqDeviceIntern>& devices) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faq = devices.size();
        m_changed.notify_all();
    }
    void OnMdnsUpdate(const std::list<CSimpleMdnsSD::Device>& devices) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mdns = devices.size();
        m_changed.notify_all();
    }
    void OnDeviceApiUpdate(const std::list<Info>& records) override {
        if (beforeRecords)
            beforeRecords(records);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
        for (const Info& record : records)
            m_records.emplace(CIPDeviceMonitor::KeyOf(record), record);
        m_changed.notify_all();
    }

    // Runs on the reporting thread before the records are taken (set before the monitor starts).
    std::function<void(const std::list<Info>&)> beforeRecords;

    // Waits until the last reported records pass the test.
    bool WaitFor(const std::function<bool(const std::map<std::string, Info>&)>& test, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return test(m_records); });
    }
    std::map<std::string, Info> Records() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // Waits until the multicast DNS browser has reported that many devices.
    bool WaitForMdnsDevices(size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_mdns == count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_faq = 0;
    size_t m_mdns = 0;
    std::map<std::string, Info> m_records;
};

const char kMonitorAddress[] = "10.79.0.1";
const char kDeviceAddress[] = "10.79.0.2";
const char kMovedAddress[] = "10.79.0.3";
const char kSecondAddress[] = "10.79.0.4";

// An inline status object naming a device API.
std::string Status(const std::string& serial, const std::string& path, const std::string& features,
                   unsigned short port) {
    std::string xml = "<?xml version=\"1.0\"?><status><serial-number>" + serial +
                      "</serial-number><firmware><version>1.0</version></firmware><powerline><mac-address>"
                      "00:B0:52:00:00:" +
                      serial + "</mac-address><technology>HPAV2</technology></powerline><deviceapi><path>" +
                      path + "</path>";
    if (port != 0)
        xml += "<port>" + std::to_string(port) + "</port>";
    if (!features.empty())
        xml += "<features>" + features + "</features>";
    return xml + "</deviceapi></status>";
}

std::string Ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\n\r\n" + body;
}

// The device API: answers by path.
std::string DeviceApiAnswer(const std::string& request) {
    const std::string target = request.substr(4, request.find(' ', 4) - 4);
    std::string body;
    if (target.find("/v0/InterferenceMitigationSettingsGet") != std::string::npos) {
        device::api::InterferenceMitigationSettingsGet answer;
        answer.set_mode(device::api::AUTOMATIC_MITIGATION);
        answer.set_selected_profile("vdsl17a");
        answer.add_supported_profiles("vdsl17a");
        answer.add_supported_profiles("vdsl35b");
        answer.SerializeToString(&body);
    } else if (target.find("/v0/InterferenceMitigationProfileGet") != std::string::npos) {
        device::api::InterferenceMitigationProfileGet answer;
        answer.set_selected_profile("p2");
        answer.add_supported_profiles("p1");
        answer.add_supported_profiles("p2");
        answer.SerializeToString(&body);
    } else if (target.find("/v0/UpdateFirmwareCheck") != std::string::npos) {
        device::api::UpdateFirmwareCheck answer;
        answer.set_result(device::api::UpdateFirmwareCheck::UPDATE_AVAILABLE);
        answer.set_new_firmware_version("6.0");
        answer.SerializeToString(&body);
    }
    return Ok(body);
}

// A device API that accepts every connection and never answers; it counts them.
class CSilentServer {
public:
    explicit CSilentServer(const char* address) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address, &local.sin_addr);
        socklen_t length = sizeof local;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            throw std::runtime_error("silent server cannot listen");
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd entry{m_listener, POLLIN, 0};
                if (poll(&entry, 1, 20) > 0) {
                    m_connections.push_back(accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
                    ++m_count;
                }
            }
        });
    }
    ~CSilentServer() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_connections)
            close(fd);
        close(m_listener);
    }
    unsigned short Port() const { return m_port; }
    int Connections() const { return m_count; }

private:
    int m_listener = -1;
    unsigned short m_port = 0;
    std::vector<int> m_connections;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class MonitorNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_ROOT();
        m_monitorNs = std::make_unique<vxtest::NetNamespace>();
        m_deviceNs = std::make_unique<vxtest::NetNamespace>();
        m_link = std::make_unique<vxtest::VethPair>(m_monitorNs.get(), m_deviceNs.get());
        m_link->NearIp(std::string("addr add ") + kMonitorAddress + "/24 brd + dev %s");
        m_link->FarIp(std::string("addr add ") + kDeviceAddress + "/24 brd + dev %s");
        m_deviceNs->Run([&] {
            m_api = std::make_unique<CTestHttpServer>(
                [](int fd, const std::string& request, const std::atomic<bool>&) {
                    CTestHttpServer::SendAll(fd, DeviceApiAnswer(request));
                },
                kDeviceAddress);
        });
        m_devices = std::make_unique<iptest::HelloResponder>(*m_deviceNs, "0.0.0.0");
    }

    void Start(int flags, const IpDeviceLimits& limits = IpDeviceLimits(),
               unsigned long deviceApiIdleMs = 300) {
        CIPDeviceMonitor::Timings timings;
        timings.faq.tickInterval = 50;
        timings.faq.discoveryInterval = 10;
        timings.mdns.tickMs = 250;
        timings.deviceApiIdleMs = deviceApiIdleMs;
        timings.deviceApiPauseMs = 100;
        m_monitorNs->Run(
            [&] { m_monitor = std::make_unique<CIPDeviceMonitor>(m_sink, flags, timings, limits); });
    }

    // Sends the multicast DNS response from the device's address every 100 ms until the
    // object goes.
    class CAnnouncer {
    public:
        CAnnouncer(vxtest::NetNamespace& ns, const std::string& response) : m_peer(ns, "0.0.0.0", 5353) {
            m_peer.JoinMdns(kDeviceAddress);
            m_thread = std::thread([this, response] {
                while (!m_stop) {
                    m_peer.SendTo(response, "224.0.0.251", 5353);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }
        ~CAnnouncer() {
            m_stop = true;
            m_thread.join();
        }

    private:
        iptest::UdpPeer m_peer;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    // Paths of the device-API requests the server has seen, in order.
    std::vector<std::string> Asked() const {
        std::vector<std::string> paths;
        for (const std::string& request : m_api->Requests())
            paths.push_back(request.substr(4, request.find(' ', 4) - 4));
        return paths;
    }

    std::string Hello(const std::string& serial, const std::string& path, const std::string& features,
                      unsigned short port, const std::string& address = kDeviceAddress) {
        return iptest::Hello("00:B0:52:FF:00:" + serial, address, Status(serial, path, features, port), "");
    }

    vxtest::CLogCapture m_log;
    CTestSink m_sink; // outlives the monitor
    std::unique_ptr<vxtest::NetNamespace> m_monitorNs;
    std::unique_ptr<vxtest::NetNamespace> m_deviceNs;
    std::unique_ptr<vxtest::VethPair> m_link;
    std::unique_ptr<CTestHttpServer> m_api;
    std::unique_ptr<iptest::HelloResponder> m_devices;
    std::unique_ptr<CIPDeviceMonitor> m_monitor;
};

TEST_F(MonitorNetTest, EachRecordIsAskedWhatItsFeaturesOfferOnce) {
    const unsigned short port = m_api->Port();
    m_devices->Answer({
        Hello("0A", "a", "reset,intmtg1", port), Hello("0B", "b", "reset,intmtg", port),
        Hello("0C", "c", "reset, intmtg", port), Hello("0D", "d", "", port),
        Hello("0E", "e", "intmtg1", 0), // no port: no record
        Hello("0F", "f", "update", port),
        Hello("10", "g", "intmtg1", port, "192.168.50.5"), // another network: no address
    });
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation | CIPDeviceMonitor::eFlagFirmwareUpdate);
    ASSERT_TRUE(m_sink.WaitFor(
        [](const std::map<std::string, Info>& r) {
            return r.size() == 6 && r.at("0A:1.0").interferenceMitigation &&
                   r.at("0B:1.0").interferenceMitigation &&
                   r.at("0F:1.0").firmwareUpdate.state ==
                       CIPDeviceMonitor::UpdateFirnwareInfo::eStateUpdateAvailable;
        },
        10000))
        << m_log.Text();
    std::map<std::string, Info> records = m_sink.Records();
    const auto& a = records.at("0A:1.0").interferenceMitigation;
    EXPECT_EQ(a.mode, CIPDeviceMonitor::InterferenceMitigationSettings::eModeAutomatic);
    EXPECT_EQ(a.selectedProfile, "vdsl17a");
    EXPECT_EQ(a.supportedProfiles, (std::vector<std::string>{"vdsl17a", "vdsl35b"}));
    const auto& b = records.at("0B:1.0").interferenceMitigation;
    EXPECT_EQ(b.mode, CIPDeviceMonitor::InterferenceMitigationSettings::eModeProfile);
    EXPECT_EQ(b.selectedProfile, "p2");
    EXPECT_EQ(records.at("0F:1.0").firmwareUpdate.newFirmwareVersion, "6.0");
    // Asked nothing: no wish at all (firmware check "not supported"), or no address yet.
    EXPECT_EQ(records.at("0C:1.0").firmwareUpdate.state,
              CIPDeviceMonitor::UpdateFirnwareInfo::eStateNotSupported);
    EXPECT_EQ(records.at("0D:1.0").firmwareUpdate.state,
              CIPDeviceMonitor::UpdateFirnwareInfo::eStateNotSupported);
    EXPECT_EQ(records.at("10:1.0").address.ToString(), "0.0.0.0");
    EXPECT_FALSE(records.at("10:1.0").interferenceMitigation);
    // A wish for settings but none for the firmware check leaves that unknown.
    EXPECT_EQ(records.at("0A:1.0").firmwareUpdate.state, CIPDeviceMonitor::UpdateFirnwareInfo::eStateUnknown);
    EXPECT_EQ(records.at("0A:1.0").macAddress, CMACAddress(std::string("00:B0:52:00:00:0A")));

    // Two more rounds of hellos ask nothing more.
    const int questions = m_devices->Questions();
    ASSERT_TRUE(vxtest::WaitUntil([&] { return m_devices->Questions() >= questions + 2; }));
    std::vector<std::string> asked = Asked();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"/a/v0/InterferenceMitigationSettingsGet",
                                               "/b/v0/InterferenceMitigationProfileGet",
                                               "/f/v0/UpdateFirmwareCheck"}));
    EXPECT_TRUE(m_log.Has("[ipdevices] 0A:1.0: starting http thread\n"));
    EXPECT_TRUE(
        m_log.Has("[ipdevices] 0A:1.0: InterferenceMitigationSettingsGet OK: 1 vdsl17a [vdsl17a vdsl35b]\n"));

    // A refresh asks again.
    m_monitor->Refresh();
    EXPECT_TRUE(vxtest::WaitUntil([&] { return m_api->Requests().size() >= 6; }, std::chrono::seconds(5)));
}

// One device seen by both engines is one record, asked once, with the MAC and technology
// of its status object (its multicast DNS host has no powerline service, so none there);
// a known record follows its device to a new address and keeps what it was told.
TEST_F(MonitorNetTest, BothEnginesMergeIntoOneRecordThatFollowsItsDevice) {
    const unsigned short port = m_api->Port();
    // 0A is queried (the record that started the query stays), 0B is not (the newest
    // record replaces it at every merge).
    m_link->FarIp(std::string("addr add ") + kSecondAddress + "/24 dev %s");
    m_devices->Answer(
        {Hello("0A", "a", "reset,intmtg1", port), Hello("0B", "b", "reset", port, kSecondAddress)});
    iptest::UdpPeer mdns(*m_deviceNs, "0.0.0.0", 5353);
    mdns.JoinMdns(kDeviceAddress);
    const auto services = mdnstest::Joined(
        mdnstest::Service("plug", "_zrv-deviceapi._tcp.local", "plug", kDeviceAddress, port,
                          {"sn=0A", "firmwareversion=1.0", "path=a", "features=reset,intmtg1"}),
        mdnstest::Service("plug2", "_zrv-deviceapi._tcp.local", "plug2", kSecondAddress, port,
                          {"sn=0B", "firmwareversion=1.0", "path=b", "features=reset"}));
    const std::string response = mdnstest::Response(services);
    const std::string goodbye = mdnstest::Response(services, 0x8400, -1, 0);
    std::atomic<bool> stop{false};
    std::thread announcer([&] {
        while (!stop) {
            mdns.SendTo(response, "224.0.0.251", 5353);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation);
    const bool merged =
        m_sink.WaitForMdnsDevices(2, 10000) && m_sink.WaitFor(
                                                   [&](const std::map<std::string, Info>& r) {
                                                       return r.size() == 2 && r.count("0A:1.0") != 0 &&
                                                              r.at("0A:1.0").interferenceMitigation;
                                                   },
                                                   10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::map<std::string, Info> records = m_sink.Records();
    stop = true;
    announcer.join();
    ASSERT_TRUE(merged) << m_log.Text();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"/a/v0/InterferenceMitigationSettingsGet"}));
    for (const auto& device : {std::make_pair("0A", kDeviceAddress), std::make_pair("0B", kSecondAddress)}) {
        const Info& record = records.at(std::string(device.first) + ":1.0");
        EXPECT_EQ(record.macAddress, CMACAddress("00:B0:52:00:00:" + std::string(device.first)))
            << device.first;
        EXPECT_EQ(record.technology, "HPAV2") << device.first;
        EXPECT_EQ(record.address.ToString(), device.second) << device.first;
    }
    mdns.SendTo(goodbye, "224.0.0.251", 5353);
    ASSERT_TRUE(m_sink.WaitForMdnsDevices(0, 3000));

    // The device moves; its record goes with it and keeps its settings.
    m_link->FarIp(std::string("addr add ") + kMovedAddress + "/24 dev %s");
    m_devices->Answer({Hello("0A", "a", "reset,intmtg1", port, kMovedAddress)});
    EXPECT_TRUE(m_sink.WaitFor(
        [](const std::map<std::string, Info>& r) {
            const auto moved = r.find("0A:1.0");
            return moved != r.end() && moved->second.address.ToString() == kMovedAddress &&
                   moved->second.interferenceMitigation.selectedProfile == "vdsl17a" &&
                   moved->second.macAddress == CMACAddress(std::string("00:B0:52:00:00:0A"));
        },
        5000))
        << m_log.Text();
    EXPECT_EQ(m_api->Requests().size(), 1u);
}

// The device engine's report of a new record is taken before its query starts; when the
// query's own report overtakes it on the way to the sink, the older picture is dropped
// rather than wiping the answer.
TEST_F(MonitorNetTest, AnOlderReportNeverOverwritesTheAnswerOfAQueryThatOvertookIt) {
    std::atomic<bool> held{false};
    m_sink.beforeRecords = [&](const std::list<Info>& records) {
        if (records.empty() || records.front().interferenceMitigation || held.exchange(true))
            return;
        // The first report without settings waits until the query's answer has gone out.
        vxtest::WaitUntil([&] { return !m_api->Requests().empty(); }, std::chrono::seconds(5),
                          std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    m_devices->Answer({Hello("0A", "a", "intmtg1", m_api->Port())});
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation);
    ASSERT_TRUE(m_sink.WaitFor([](const std::map<std::string, Info>& r) { return !r.empty(); }, 10000));
    ASSERT_TRUE(vxtest::WaitUntil([&] { return held.load() && !m_api->Requests().empty(); },
                                  std::chrono::seconds(10), std::chrono::milliseconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::map<std::string, Info> records = m_sink.Records();
    ASSERT_EQ(records.count("0A:1.0"), 1u) << m_log.Text();
    EXPECT_EQ(records.at("0A:1.0").interferenceMitigation.selectedProfile, "vdsl17a") << m_log.Text();
}

// A record that both engines report while it waits for a query slot keeps the MAC and
// technology of the device engine's status object: its multicast DNS host announces no
// powerline service, and so gives none.
TEST_F(MonitorNetTest, ARecordWaitingForAQuerySlotKeepsThePowerlineDataOfBothEngines) {
    // "0B" takes the only query slot and holds it: its device API never answers.
    m_link->FarIp(std::string("addr add ") + kSecondAddress + "/24 dev %s");
    std::unique_ptr<CSilentServer> silent;
    m_deviceNs->Run([&] { silent = std::make_unique<CSilentServer>(kSecondAddress); });
    m_devices->Answer({Hello("0B", "b", "intmtg1", silent->Port(), kSecondAddress),
                       Hello("0C", "c", "reset,intmtg1", m_api->Port())});
    const CAnnouncer announcer(*m_deviceNs,
                               mdnstest::Response(mdnstest::Service(
                                   "plug", "_zrv-deviceapi._tcp.local", "plug", kDeviceAddress, m_api->Port(),
                                   {"sn=0C", "firmwareversion=1.0", "path=c", "features=reset,intmtg1"})));
    IpDeviceLimits limits;
    limits.deviceApiQueries = 1;
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation, limits, 20000);
    ASSERT_TRUE(m_sink.WaitForMdnsDevices(1, 10000)) << m_log.Text();
    ASSERT_TRUE(
        m_sink.WaitFor([](const std::map<std::string, Info>& r) { return r.count("0C:1.0") != 0; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // merges of both engines
    const Info record = m_sink.Records().at("0C:1.0");
    EXPECT_EQ(record.macAddress, CMACAddress(std::string("00:B0:52:00:00:0C")));
    EXPECT_EQ(record.technology, "HPAV2");
    EXPECT_EQ(record.address.ToString(), kDeviceAddress);
    EXPECT_FALSE(record.interferenceMitigation);
    EXPECT_TRUE(Asked().empty()); // still waiting
    EXPECT_EQ(silent->Connections(), 1);
    EXPECT_TRUE(m_log.Has("[ipdevices] device-API queries: limit of 1 reached"));
}

TEST_F(MonitorNetTest, ASilentDeviceApiIsGivenUpAfterFiveTriesAndShutdownIsPrompt) {
    std::unique_ptr<CSilentServer> silent;
    m_deviceNs->Run([&] { silent = std::make_unique<CSilentServer>(kDeviceAddress); });
    m_devices->Answer({Hello("0A", "a", "intmtg1", silent->Port())});
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation);
    ASSERT_TRUE(m_sink.WaitFor([](const std::map<std::string, Info>& r) { return r.size() == 1; }, 5000));
    // Five tries of 300 ms without an answer, 100 ms apart.
    vxtest::WaitUntil([&] { return m_log.Has("InterferenceMitigationSettingsGet FAILED"); });
    EXPECT_TRUE(m_log.Has("[ipdevices] 0A:1.0: InterferenceMitigationSettingsGet FAILED\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(silent->Connections(), 5);
    EXPECT_FALSE(m_sink.Records().at("0A:1.0").interferenceMitigation);

    // Asked again after a refresh; destroying the monitor cancels the query under way.
    m_monitor->Refresh();
    vxtest::WaitUntil([&] { return silent->Connections() >= 6; });
    const auto destroying = std::chrono::steady_clock::now();
    m_monitor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, std::chrono::seconds(2));
    EXPECT_EQ(silent->Connections(), 6);
}

// The monitor on scripted sockets, in real waits on a fake clock that only the fake device
// API moves: the deadline and the back-off of its queries in simulated time.
class MonitorQueryTest : public ::testing::Test {
protected:
    MonitorQueryTest() : m_system(std::make_shared<vxtest::FakeUdpSockets>(m_clock)) {
        m_system->realWaits = true;
        m_system->interfaces = {vxtest::UpInterface("eth2", 2, "10.1.0.1")};
    }
    ~MonitorQueryTest() override { m_monitor.reset(); }

    static uint32_t Ip(const char* dotted) {
        return static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress(dotted)));
    }

    // `answer` plays the device API: it may move the clock for as long as it holds a try.
    void Start(int flags, const IpDeviceLimits& limits,
               std::function<bool(const DeviceGet&, int&, std::string&)> answer) {
        CIPDeviceMonitor::Timings timings;
        timings.faq.clock = timings.mdns.clock = timings.clock = m_clock.AsFunction();
        timings.deviceApiAttempts = 3;
        timings.deviceApiPauseMs = 0;
        timings.deviceApiGet = [this, answer](const DeviceGet& request, int& status, std::string& body) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_asked.push_back(request.target);
                m_hosts.push_back(request.host);
                m_deadlines.push_back(request.deadlineMs);
                m_times.push_back(m_clock.Now());
            }
            return answer(request, status, body);
        };
        m_monitor = std::make_unique<CIPDeviceMonitor>(m_sink, flags, timings, limits, m_system);
        ASSERT_TRUE(vxtest::WaitUntil([&] { return m_system->BoundTo(0, 19375) >= 0; }));
    }

    // A device says "hello" with an inline status object that names its API (at `path`);
    // the datagram comes from `from`, or from the device's own address.
    void Announce(const std::string& serial, const std::string& features, const char* address = "10.1.0.7",
                  const char* from = nullptr, const std::string& path = "api") {
        platform::DatagramInfo info;
        info.interfaceIndex = 2;
        info.source = Ip(from != nullptr ? from : address);
        m_system->Queue(m_system->BoundTo(0, 19375),
                        Hello("00:B0:52:FF:00:" + serial, address, Status(serial, path, features, 80), ""),
                        info);
    }

    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }
    // The hosts asked, a run of tries at one host named once.
    std::vector<std::string> HostRuns() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> runs;
        for (const std::string& host : m_hosts)
            if (runs.empty() || runs.back() != host)
                runs.push_back(host);
        return runs;
    }
    std::vector<unsigned long> Deadlines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deadlines;
    }
    std::vector<uint64_t> Times() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }

    vxtest::CLogCapture m_log;
    vxtest::FakeClock m_clock;
    std::shared_ptr<vxtest::FakeUdpSockets> m_system;
    CTestSink m_sink;
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
    std::vector<std::string> m_hosts;
    std::vector<unsigned long> m_deadlines;
    std::vector<uint64_t> m_times; // of the fake clock at each try
    std::unique_ptr<CIPDeviceMonitor> m_monitor;
};

// A device API that sends its status line and then trickles: the first request takes
// the whole deadline of the query, its further tries and the firmware check get nothing.
TEST_F(MonitorQueryTest, ATricklingDeviceApiEndsAtTheDeadlineOfAllItsRequestsTogether) {
    IpDeviceLimits limits;
    limits.queryDeadlineMs = 7000;
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation | CIPDeviceMonitor::eFlagFirmwareUpdate, limits,
          [this](const DeviceGet& request, int& status, std::string&) {
              status = 200;
              m_clock.Advance(request.deadlineMs);
              return false;
          });
    const uint64_t start = m_clock.Now();
    Announce("0A", "intmtg1,update");
    ASSERT_TRUE(m_sink.WaitFor(
        [](const std::map<std::string, Info>& r) {
            return r.count("0A:1.0") != 0 &&
                   r.at("0A:1.0").firmwareUpdate.state == CIPDeviceMonitor::UpdateFirnwareInfo::eStateFailed;
        },
        10000))
        << m_log.Text();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"/api/v0/InterferenceMitigationSettingsGet"}));
    EXPECT_EQ(Deadlines(), (std::vector<unsigned long>{7000}));
    EXPECT_EQ(m_clock.Now() - start, 7000u);
    EXPECT_TRUE(m_log.Has("[ipdevices] 0A:1.0: InterferenceMitigationSettingsGet FAILED\n"));
    EXPECT_TRUE(m_log.Has("[ipdevices] 0A:1.0: UpdateFirmwareCheck FAILED\n"));
}

// After a refresh, a record whose query failed is asked again at once while a slot is
// free, though its back-off has not passed.
TEST_F(MonitorQueryTest, AFailedQueryIsAskedAgainAtOnceAfterARefreshWhileASlotIsFree) {
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation, IpDeviceLimits(),
          [](const DeviceGet&, int&, std::string&) { return false; });
    Announce("0F", "intmtg1");
    ASSERT_TRUE(vxtest::WaitUntil([&] { return m_log.Has("InterferenceMitigationSettingsGet FAILED"); }));
    EXPECT_EQ(Asked().size(), 3u);

    m_monitor->Refresh();
    ASSERT_TRUE(m_sink.WaitFor([](const std::map<std::string, Info>& r) { return r.empty(); }, 10000));
    EXPECT_EQ(Asked().size(), 3u) << "asked from a record the refresh dropped";
    Announce("0F", "intmtg1");
    ASSERT_TRUE(vxtest::WaitUntil([&] { return Asked().size() == 6; })) << m_log.Text();
    EXPECT_LT(Times()[3], Times()[2] + CQueryTurn::Backoff().baseMs);
}

// One query slot, held by the device at .7. Meanwhile a record of another serial number
// appears at .7, and then a device never asked at .8: the slot goes to .8 first, so that a
// host announcing ever new serial numbers cannot pass for a device never asked.
TEST_F(MonitorQueryTest, ARecordAtAnAddressAskedBeforeWaitsBehindADeviceNeverAsked) {
    IpDeviceLimits limits;
    limits.deviceApiQueries = 1;
    std::atomic<bool> release{false};
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation, limits,
          [&release](const DeviceGet& request, int& status, std::string& body) {
              while (!release && !request.cancel->load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              status = 200;
              body.clear(); // default settings
              return true;
          });
    Announce("0A", "intmtg1");
    ASSERT_TRUE(vxtest::WaitUntil([&] { return Asked().size() == 1; }));
    Announce("0B", "intmtg1");
    ASSERT_TRUE(
        m_sink.WaitFor([](const std::map<std::string, Info>& r) { return r.count("0B:1.0") != 0; }, 10000));
    Announce("0C", "intmtg1", "10.1.0.8");
    ASSERT_TRUE(
        m_sink.WaitFor([](const std::map<std::string, Info>& r) { return r.count("0C:1.0") != 0; }, 10000));
    release = true;
    ASSERT_TRUE(vxtest::WaitUntil([&] { return Asked().size() == 3; })) << m_log.Text();
    EXPECT_EQ(HostRuns(), (std::vector<std::string>{"10.1.0.7:80", "10.1.0.8:80", "10.1.0.7:80"}));
}

// Four query slots: one per host. Each query counts against the host whose "hello" announced
// its device and the address it asks. .7 announces three devices at addresses of their own;
// while the first is asked, the other two wait, and so does .9's device at the address being
// asked; .8's device, announced last, is asked at once. No host is ever asked twice at once.
TEST_F(MonitorQueryTest, AQueryCountsAgainstTheHostThatAnnouncedItsDeviceAndTheAddressItAsks) {
    struct Device {
        const char* serial;
        const char* address;
        const char* from;
    };
    const Device devices[] = {{"0A", "10.1.0.20", "10.1.0.7"},
                              {"0B", "10.1.0.21", "10.1.0.7"},
                              {"0C", "10.1.0.22", "10.1.0.7"},
                              {"0D", "10.1.0.20", "10.1.0.9"},
                              {"0E", "10.1.0.8", "10.1.0.8"}};
    std::map<std::string, std::string> announcerOf; // by the path asked
    for (const Device& device : devices)
        announcerOf["/" + std::string(device.serial) + "/v0/InterferenceMitigationSettingsGet"] = device.from;
    IpDeviceLimits limits;
    limits.deviceApiQueries = 4;
    std::atomic<bool> release{false};
    std::mutex lock;
    std::map<std::string, int> running;
    std::map<std::string, int> most; // queries that ran at once, by host
    Start(CIPDeviceMonitor::eFlagInterferenceMitigation, limits,
          [&](const DeviceGet& request, int& status, std::string& body) {
              const std::set<std::string> hosts = {announcerOf.at(request.target),
                                                   CIPAddress(request.address).ToString()};
              {
                  std::lock_guard<std::mutex> guard(lock);
                  for (const std::string& host : hosts) {
                      const int now = ++running[host];
                      most[host] = std::max(most[host], now);
                  }
              }
              while (!release && !request.cancel->load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              std::lock_guard<std::mutex> guard(lock);
              for (const std::string& host : hosts)
                  --running[host];
              status = 200;
              body.clear();
              return true;
          });
    // The query's report is taken after its slots were handed out.
    auto announce = [&](const Device& device) {
        Announce(device.serial, "intmtg1", device.address, device.from, device.serial);
        const std::string key = std::string(device.serial) + ":1.0";
        ASSERT_TRUE(
            m_sink.WaitFor([&](const std::map<std::string, Info>& r) { return r.count(key) != 0; }, 10000))
            << m_log.Text();
    };
    announce(devices[0]);
    ASSERT_TRUE(vxtest::WaitUntil([&] { return Asked().size() == 1; }));
    for (size_t i = 1; i < 4; ++i)
        announce(devices[i]);
    EXPECT_TRUE(m_log.Has(
        "[ipdevices] device-API queries: a host holds its share of 1, queueing its further ones\n"));
    announce(devices[4]);
    ASSERT_TRUE(vxtest::WaitUntil([&] { return Asked().size() == 2; }));
    release = true;
    ASSERT_TRUE(vxtest::WaitUntil([&] { return Asked().size() == 5; })) << m_log.Text();
    const std::vector<std::string> asked = Asked();
    EXPECT_EQ(asked[0], "/0A/v0/InterferenceMitigationSettingsGet");
    EXPECT_EQ(asked[1], "/0E/v0/InterferenceMitigationSettingsGet");
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& host : most)
        EXPECT_EQ(host.second, 1) << host.first;
}

} // namespace
