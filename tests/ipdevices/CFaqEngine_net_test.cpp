// The device engine on real sockets: the engine in one namespace, devices that answer
// "whoisthere" and serve their status objects over HTTP in another, joined by a veth pair.
#include "ipdevices/CFaqEngine.h"

#include "IpTestNet.h"
#include "support/LogCapture.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/WaitUntil.h"
#include "util/OsTime.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>

using iptest::Hello;
using vxtest::CTestHttpServer;

namespace {

using Runner = iptest::EngineRunner<CFaqEngine, CFaqDeviceIntern>;
using Snapshot = Runner::Snapshot;

const char kEngineAddress[] = "10.78.0.1";
const char kDeviceAddress[] = "10.78.0.2";
const char kOtherHost[] = "10.78.0.3"; // another machine of the same network

std::unique_ptr<CFaqEngine> MakeEngine() {
    CFaqEngine::Timings timings;
    // The next two count these ticks: 10 of 50 ms are 500 ms, 40 are 2 s. Changing the tick length
    // shifts both, and with them the waits that the tests allow.
    timings.tickInterval = 50;
    timings.discoveryInterval = 10; // "whoisthere" every half second
    timings.maxAge = 40;            // silent for two seconds: gone
    timings.statusIdleMs = 2000;
    return std::make_unique<CFaqEngine>(true, true, timings);
}

// The pointer goes into the snapshot passed in and is valid no longer than that snapshot; nullptr
// means not listed.
const CFaqDeviceIntern* Find(const Snapshot& devices, const std::string& mac) {
    for (const CFaqDeviceIntern& device : devices)
        if (device.m_strMacAddress == mac)
            return &device;
    return nullptr;
}

std::string StatusXml(const std::string& serial) {
    return "<?xml version=\"1.0\"?><status><serial-number>" + serial +
           "</serial-number><firmware><version>1.2</version></firmware></status>";
}

// Without a Content-Length the body ends when the connection closes, as HTTP/1.0 allows.
std::string Ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + body;
}

// Returns once the devices were asked twice more: the hellos of the first round have
// reached the engine.
void AwaitTwoMoreRounds(const iptest::HelloResponder& devices) {
    const int questions = devices.Questions();
    ASSERT_TRUE(vxtest::WaitUntil([&] { return devices.Questions() >= questions + 2; }));
}

// Gives each test two namespaces joined by a veth pair: the engine's end has one address, the
// devices' end has two, so that one namespace can play two hosts. The pair is made last and
// destroyed first, while the namespaces whose raw pointers it was given still exist.
class FaqNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_ROOT();
        m_engineNs = std::make_unique<vxtest::NetNamespace>();
        m_deviceNs = std::make_unique<vxtest::NetNamespace>();
        m_link = std::make_unique<vxtest::VethPair>(m_engineNs.get(), m_deviceNs.get());
        m_link->NearIp(std::string("addr add ") + kEngineAddress + "/24 brd + dev %s");
        m_link->FarIp(std::string("addr add ") + kDeviceAddress + "/24 brd + dev %s");
        m_link->FarIp(std::string("addr add ") + kOtherHost + "/24 brd + dev %s");
    }

    // A socket belongs to the namespace in which it was opened, so the server is made inside the
    // devices' one. Whatever the behaviour captures by reference must outlive the returned server.
    std::unique_ptr<CTestHttpServer> Serve(CTestHttpServer::Behaviour behaviour, const char* address) {
        std::unique_ptr<CTestHttpServer> server;
        m_deviceNs->Run([&] { server = std::make_unique<CTestHttpServer>(std::move(behaviour), address); });
        return server;
    }

    vxtest::CLogCapture m_log;
    std::unique_ptr<vxtest::NetNamespace> m_engineNs;
    std::unique_ptr<vxtest::NetNamespace> m_deviceNs;
    std::unique_ptr<vxtest::VethPair> m_link;
};

TEST_F(FaqNetTest, DeviceAppearsWithItsStatusObjectFollowsItsVersionAndVanishesInSilence) {
    std::mutex mutex;
    std::string document = StatusXml("A1");
    // The handler reads `document` while the test may replace it, hence the mutex. Both are
    // declared before the server, so they outlive it.
    auto server = Serve(
        [&](int fd, const std::string&, const std::atomic<bool>&) {
            std::lock_guard<std::mutex> lock(mutex);
            CTestHttpServer::SendAll(fd, Ok(document));
        },
        kDeviceAddress);
    iptest::HelloResponder devices(*m_deviceNs, "0.0.0.0");
    const std::string mac = "00:B0:52:AA:00:01";
    devices.Answer({Hello(mac, kDeviceAddress, server->Url("/status.xml?full=1"), "v1")});
    Runner engine(*m_engineNs, MakeEngine);

    // The returned predicate outlives this call, so it copies `serial`; `mac` is a local of the
    // test and can be referenced.
    auto serialIs = [&](const std::string& serial) {
        return [&mac, serial](const Snapshot& s) {
            const CFaqDeviceIntern* device = Find(s, mac);
            return device && device->m_nStatusState == CFaqDeviceIntern::status_present &&
                   device->GetStatusValue("status.serial-number") == serial;
        };
    };
    ASSERT_TRUE(engine.WaitFor(serialIs("A1"), 5000)) << m_log.Text();
    const CFaqDeviceIntern device = *Find(engine.Current(), mac);
    EXPECT_EQ(device.m_uIpAddress,
              static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress(kDeviceAddress))));
    EXPECT_EQ(device.GetStatusValue("status.firmware.version"), "1.2");
    EXPECT_FALSE(device.m_bStatusInline);
    ASSERT_EQ(server->Requests().size(), 1u);
    EXPECT_EQ(server->Requests()[0],
              std::string("GET /status.xml?full=1 HTTP/1.0\r\nHost: ") + kDeviceAddress + "\r\n\r\n");

    // Repeated hellos with the same version fetch nothing; a new version fetches again.
    AwaitTwoMoreRounds(devices);
    EXPECT_EQ(server->Requests().size(), 1u);
    {
        // The document changes before the new version is announced. The other way round, the
        // engine could fetch A1 for v2 and then have no reason to ask again. The block releases
        // the lock so that the handler can answer.
        std::lock_guard<std::mutex> lock(mutex);
        document = StatusXml("A2");
    }
    devices.Answer({Hello(mac, kDeviceAddress, server->Url("/status.xml?full=1"), "v2")});
    EXPECT_TRUE(engine.WaitFor(serialIs("A2"), 5000)) << m_log.Text();
    EXPECT_EQ(server->Requests().size(), 2u);

    devices.Answer({});
    const auto silent = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine.WaitFor([&](const Snapshot& s) { return Find(s, mac) == nullptr; }, 6000));
    // The age runs from the last hello, which may lie half a second or so before the silence
    // began, so the 2 s can look shorter from here; a bound of 1 s leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - silent, std::chrono::milliseconds(1000));
    EXPECT_TRUE(m_log.Has("[faq] device <plug> <00:B0:52:AA:00:01>: vanished\n"));
}

// A status object comes only from the device itself: the URL's host must be the
// address that the hello announces and the address it came from.
TEST_F(FaqNetTest, StatusUrlsThatDoNotNameTheSendingDeviceAreNotFetched) {
    auto device = Serve(CTestHttpServer::Reply(Ok(StatusXml("D"))), kDeviceAddress);
    auto other = Serve(CTestHttpServer::Reply(Ok(StatusXml("O"))), kOtherHost);
    iptest::HelloResponder devices(*m_deviceNs, "0.0.0.0");
    const std::string onOther = other->Url("/status.xml");
    const std::string onDevice = device->Url("/status.xml");
    const std::string port = std::to_string(device->Port());
    // The first six each break a rule for the URL; 07 keeps them all and proves that the server
    // can be reached. 06 names the same host as its address and in its URL, so only the sender's
    // address speaks against it.
    devices.Answer({
        Hello("01", kDeviceAddress, onOther, "1"), // another host
        Hello("02", kDeviceAddress, "https://" + std::string(kDeviceAddress) + ":" + port + "/s", "1"),
        Hello("03", kDeviceAddress, "http://plug.local:" + port + "/status.xml", "1"), // a name
        Hello("04", kDeviceAddress, "http://127.0.0.1:" + port + "/status.xml", "1"),
        Hello("05", kDeviceAddress, "http://user@" + std::string(kDeviceAddress) + ":" + port + "/", "1"),
        Hello("06", kOtherHost, onOther, "1"), // sent by another machine than it names
        Hello("07", kDeviceAddress, onDevice, "1"),
    });
    Runner engine(*m_engineNs, MakeEngine);
    auto settled = [](const Snapshot& s) {
        if (s.size() != 7)
            return false;
        for (const CFaqDeviceIntern& d : s)
            if (d.m_nStatusState == CFaqDeviceIntern::status_none ||
                d.m_nStatusState == CFaqDeviceIntern::status_downloading)
                return false;
        return true;
    };
    ASSERT_TRUE(engine.WaitFor(settled, 5000)) << m_log.Text();
    for (const CFaqDeviceIntern& d : engine.Current()) {
        const bool fetched = d.m_strMacAddress == "07";
        EXPECT_EQ(d.m_nStatusState,
                  fetched ? CFaqDeviceIntern::status_present : CFaqDeviceIntern::status_failed)
            << d.m_strMacAddress;
        EXPECT_EQ(d.IsStatusValuePresent("status.serial-number"), fetched) << d.m_strMacAddress;
    }
    EXPECT_TRUE(other->Requests().empty());
    EXPECT_EQ(device->Requests().size(), 1u);
    EXPECT_TRUE(m_log.Has("[faq] device <plug> <01>: status URL refused: " + onOther + "\n"));
    // Refused once per announcement, not at every hello.
    AwaitTwoMoreRounds(devices);
    const std::string log = m_log.Text();
    const std::string refusal = "[faq] device <plug> <01>: status URL refused";
    // Equal first and last positions mean a single occurrence; the check of the full line above
    // has shown that there is one.
    EXPECT_EQ(log.find(refusal), log.rfind(refusal));
}

// With ticks a minute apart the engine sleeps between them; a finished download, a
// refresh and a cancel each end that sleep at once.
TEST_F(FaqNetTest, DownloadsRefreshAndCancelEndTheSleepBetweenTicks) {
    using namespace std::chrono;
    auto server = Serve(CTestHttpServer::Reply(Ok(StatusXml("W1"))), kDeviceAddress);
    iptest::HelloResponder devices(*m_deviceNs, "0.0.0.0");
    const std::string mac = "00:B0:52:AA:00:02";
    devices.Answer({Hello(mac, kDeviceAddress, server->Url("/status.xml"), "v1")});
    // The engine is driven directly here, so it is built inside its namespace; the threads started
    // from here inherit that namespace.
    m_engineNs->Run([&] {
        CFaqEngine::Timings timings;
        // A minute is far beyond the 5 s allowed below, so a call that returns in time was woken
        // and did not just reach its next tick.
        timings.tickInterval = 60000;
        timings.statusIdleMs = 2000;
        CFaqEngine engine(true, true, timings);
        auto wait = [&] {
            // A future from std::async blocks, in its destructor and when assigned over, until its
            // call has ended, so two waits never overlap.
            return std::async(std::launch::async, [&] { return engine.WaitForUpdate(CFaqEngine::kNoLimit); });
        };
        // To be called between waits only: a running WaitForUpdate may change the list on its own
        // thread.
        auto state = [&] {
            const auto devices = Snapshot(engine.DeviceList().begin(), engine.DeviceList().end());
            const CFaqDeviceIntern* device = Find(devices, mac);
            return device ? device->m_nStatusState : -1;
        };
        // The first tick asks at once: the hello arrives and starts the download.
        auto call = wait();
        ASSERT_EQ(call.wait_for(seconds(5)), std::future_status::ready);
        ASSERT_TRUE(call.get());
        ASSERT_NE(state(), -1);
        // A fast download may already be over when the first call returns; then no end is left to
        // wake a second one.
        if (state() == CFaqDeviceIntern::status_downloading) {
            call = wait(); // its end wakes the engine
            ASSERT_EQ(call.wait_for(seconds(5)), std::future_status::ready) << m_log.Text();
            EXPECT_TRUE(call.get());
        }
        EXPECT_EQ(state(), CFaqDeviceIntern::status_present);

        // With no hello to come, the refresh or the cancel is what ends the waits below, and the
        // emptied list stays empty.
        devices.Answer({});
        for (bool cancel : {false, true}) {
            call = wait();
            // The timeout shows that the call is asleep; had it returned by itself, waking it
            // would prove nothing.
            EXPECT_EQ(call.wait_for(milliseconds(300)), std::future_status::timeout);
            if (cancel)
                engine.Cancel();
            else
                engine.ForceRefresh();
            ASSERT_EQ(call.wait_for(seconds(5)), std::future_status::ready) << "cancel " << cancel;
            EXPECT_EQ(call.get(), !cancel); // the refresh empties the list: a change
            EXPECT_TRUE(engine.DeviceList().empty());
        }
    });
}

// The peak of the whole process, in kB on Linux. It never falls, so a difference shows only growth
// beyond the earlier peak.
long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A status server that does its worst: header lines without end, a body of 100 MB, and a
// document just under the size limit that holds twice the keys flattening may make.
TEST_F(FaqNetTest, HostileStatusServersCostBoundedTimeAndMemory) {
    std::string wide = "<?xml version=\"1.0\"?><status>";
    // Nine digits from the sum and 36 fixed ones make every element 52 bytes: 20,000 of them come
    // to 1,040,000, just below 1 MiB. The checks below keep it so, for only then is it the key
    // count that refuses the document.
    for (int i = 0; i < 20000; ++i)
        wide += "<e>" + std::to_string(100000000 + i) + "012345678901234567890123456789012345</e>";
    wide += "</status>";
    ASSERT_LE(wide.size(), CFaqDevice::kMaxStatusObjectBytes);
    ASSERT_GT(wide.size(), 1000000u);
    auto server = Serve(
        [&wide](int fd, const std::string& request, const std::atomic<bool>& stop) {
            if (request.find("GET /wide ") == 0) {
                CTestHttpServer::SendAll(fd, Ok(wide));
                return;
            }
            // Paths other than /wide and /endless get the huge body. The endless reply never sends
            // the blank line that would end its headers. The loop stops at a failed send, as after
            // the client has hung up, or when the server is told to stop.
            const bool endless = request.find("GET /endless ") == 0;
            const std::string chunk(65536, endless ? 'h' : 'b');
            if (!CTestHttpServer::SendAll(fd, endless ? "HTTP/1.0 200 OK\r\n" : Ok("")))
                return;
            for (int sent = 0; sent < 1600 && !stop; ++sent) // 100 MB
                if (!CTestHttpServer::SendAll(fd, endless ? "X-" + chunk + ": 1\r\n" : chunk))
                    return;
        },
        kDeviceAddress);
    iptest::HelloResponder devices(*m_deviceNs, "0.0.0.0");
    devices.Answer({Hello("01", kDeviceAddress, server->Url("/endless"), "1"),
                    Hello("02", kDeviceAddress, server->Url("/huge"), "1"),
                    Hello("03", kDeviceAddress, server->Url("/wide"), "1")});
    const long rssBefore = MaxRssKb();
    const uint64_t start = util::osGetTickCount();
    Runner engine(*m_engineNs, MakeEngine);
    auto allFailed = [](const Snapshot& s) {
        if (s.size() != 3)
            return false;
        for (const CFaqDeviceIntern& d : s)
            if (d.m_nStatusState != CFaqDeviceIntern::status_failed)
                return false;
        return true;
    };
    ASSERT_TRUE(engine.WaitFor(allFailed, 15000)) << m_log.Text();
    EXPECT_LT(util::osGetTickCount() - start, 10000u);
    // 64 MiB is less than one body of 100 MB, so an engine that kept a whole body would exceed it.
    // The servers share this process, so their buffers count as well.
    EXPECT_LT(MaxRssKb() - rssBefore, 64 * 1024) << "kB more at the high-water mark";
    for (const CFaqDeviceIntern& d : engine.Current())
        EXPECT_TRUE(d.m_StatusObject.empty());
    EXPECT_TRUE(m_log.Has("[http] error: response too large\n"));
    EXPECT_TRUE(m_log.Has("[faq] device <plug> <03>: status object refused, more than 10000 keys"));
}

} // namespace
