// The device engine in simulated time: interfaces and datagrams are scripted
// (FakeUdpSockets), and a wait with nothing to read moves the clock on.
#include "ipdevices/CFaqEngine.h"
#include "ipdevices/FaqMessage.h"

#include "FakeUdpSockets.h"
#include "IpTestNet.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

uint32_t Ip(const char* dotted) {
    return static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress(dotted)));
}

platform::Ipv4Interface Interface(unsigned index, const char* address, const char* broadcast) {
    platform::Ipv4Interface ifc;
    ifc.name = "eth" + std::to_string(index);
    ifc.index = index;
    ifc.address = Ip(address);
    ifc.netmask = Ip("255.255.255.0");
    ifc.broadcast = broadcast ? Ip(broadcast) : 0;
    ifc.up = true;
    return ifc;
}

using iptest::Fields;
using iptest::Hello;

const char kInline[] = "<?xml version=\"1.0\"?>\n<status>\n  <serial-number>  77 </serial-number></status>";

class FaqEngineTest : public ::testing::Test {
protected:
    FaqEngineTest() : m_system(std::make_shared<vxtest::FakeUdpSockets>(m_clock)) {
        m_system->interfaces = {Interface(2, "10.1.0.1", "10.1.0.255"), Interface(3, "10.2.0.1", nullptr)};
    }

    CFaqEngine& Engine(bool acceptOtherNetworks = true, size_t devices = 256) {
        if (!m_engine) {
            CFaqEngine::Timings timings;
            timings.clock = m_clock.AsFunction();
            IpDeviceLimits limits;
            limits.faqDevices = devices;
            m_engine =
                std::make_unique<CFaqEngine>(false, acceptOtherNetworks, timings, limits, m_system, m_ranks);
        }
        return *m_engine;
    }

    void Start() {
        Engine().WaitForUpdate(10);
        m_system->TakeSent();
    }

    // A datagram from `source` heard on the interface with that index, at the random port.
    void Hear(const std::string& datagram, unsigned index = 2, const char* source = "10.1.0.7") {
        platform::DatagramInfo info;
        info.interfaceIndex = index;
        info.source = Ip(source);
        m_system->Queue(m_system->BoundTo(0, 0), datagram, info);
    }

    void RunFor(uint64_t ms) { vxtest::RunFor(Engine(), m_clock, ms); }

    // The MAC texts of the listed devices, in list order.
    std::vector<std::string> Listed() const {
        std::vector<std::string> macs;
        for (const CFaqDeviceIntern& device : m_engine->DeviceList())
            macs.push_back(device.m_strMacAddress);
        return macs;
    }

    // The socket's receive queue overflows in every tick of `ms`: the system drops a datagram.
    void DropEveryTick(int socket, uint64_t ms) {
        for (uint64_t passed = 0; passed < ms; passed += 250) {
            m_system->Overflow(socket, 1);
            RunFor(250);
        }
    }

    // For every tick of `ms`: the tick, then `act`, then the rest of the tick until the next.
    void AfterEveryTick(uint64_t ms, const std::function<void()>& act) {
        for (uint64_t passed = 0; passed < ms; passed += 250) {
            RunFor(1);
            act();
            RunFor(249);
        }
    }

    const CFaqDeviceIntern* Find(const std::string& mac) const {
        for (const CFaqDeviceIntern& device : m_engine->DeviceList())
            if (device.m_strMacAddress == mac)
                return &device;
        return nullptr;
    }

    vxtest::CLogCapture m_log;
    vxtest::FakeClock m_clock;
    std::shared_ptr<vxtest::FakeUdpSockets> m_system;
    std::shared_ptr<CLanRanks> m_ranks = std::make_shared<CLanRanks>(
        IpDeviceLimits(), std::make_shared<util::CStandingClock>(m_clock.AsFunction()));
    std::unique_ptr<CFaqEngine> m_engine;
};

TEST(FaqMessage, WhoIsThereAndHelloFields) {
    const std::string query = faq::BuildWhoIsThere(CIPAddress("192.168.1.10"), CIPAddress("255.255.255.0"));
    EXPECT_EQ(query, Fields({"whoisthere", "192.168.1.10", "255.255.255.0", "", "1", ""}));
    EXPECT_EQ(query.size(), 41u);

    faq::Hello hello;
    EXPECT_EQ(faq::ParseDatagram(Hello("00:11:22:33:44:55", "10.1.0.7", "http://x/s", "v1"), hello),
              faq::Kind::hello);
    EXPECT_EQ(hello.mac, "00:11:22:33:44:55");
    EXPECT_EQ(hello.status, "http://x/s");
    EXPECT_EQ(hello.version, "v1");
    // The eighth field keeps the rest, NULs and all.
    EXPECT_EQ(faq::ParseDatagram(Hello("m", "a") + Fields({"x", "y", ""}), hello), faq::Kind::hello);
    EXPECT_EQ(faq::ParseDatagram(Fields({"hello", "t", "m", "a", "n", "s", "v"}), hello), faq::Kind::unknown);
    EXPECT_EQ(faq::ParseDatagram(query, hello), faq::Kind::whoisthere);
    EXPECT_EQ(faq::ParseDatagram(std::string("whoisthere", 10), hello), faq::Kind::unknown);
    EXPECT_EQ(faq::ParseDatagram("", hello), faq::Kind::unknown);
}

TEST_F(FaqEngineTest, AsksOnTheFirstThreeTicksThenEveryFortyOnlyWhereThereIsABroadcastAddress) {
    EXPECT_FALSE(Engine().WaitForUpdate(12000));
    const std::string query = faq::BuildWhoIsThere(CIPAddress("10.1.0.1"), CIPAddress("255.255.255.0"));
    std::vector<uint64_t> times;
    for (const auto& sent : m_system->TakeSent()) {
        EXPECT_EQ(sent.fd, m_system->BoundTo(0, 0));
        EXPECT_EQ(sent.address, Ip("10.1.0.255"));
        EXPECT_EQ(sent.port, 19375);
        EXPECT_EQ(sent.data, query);
    }
    const std::string log = m_log.TextWithoutTimes();
    size_t broadcasts = 0;
    for (size_t at = log.find("[faq] send whoisthere broadcast\n"); at != std::string::npos;
         at = log.find("[faq] send whoisthere broadcast\n", at + 1))
        ++broadcasts;
    EXPECT_EQ(broadcasts, 4u); // ticks 1, 2, 3 and 43
    EXPECT_EQ(m_system->WaitedOn(), (std::set<int>{m_system->BoundTo(0, 0), m_system->BoundTo(0, 19375)}));
    // Nothing to read: the engine sleeps from tick to tick.
    EXPECT_EQ(m_system->Waits(), 48);
}

TEST_F(FaqEngineTest, HelloMakesADeviceAndRepeatsRenewIt) {
    Start();
    Hear(Hello("00:11:22:33:44:55", "10.1.0.7", kInline, "1"));
    ASSERT_TRUE(Engine().WaitForUpdate(100));
    const CFaqDeviceIntern* device = Find("00:11:22:33:44:55");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->m_uIpAddress, Ip("10.1.0.7"));
    EXPECT_EQ(device->m_uIfcAddress, Ip("10.1.0.1"));
    EXPECT_EQ(device->GetStatusValue("status.serial-number"), "77");
    EXPECT_TRUE(device->m_bStatusInline);
    EXPECT_EQ(device->m_nStatusState, CFaqDeviceIntern::status_present);
    EXPECT_TRUE(m_log.Has("[faq] received hello on random port: <plug> <00:11:22:33:44:55> <10.1.0.7> "
                          "<255.255.255.0> <<?xml version=\"1.0\"?> <status> <serial-number> 77 "
                          "</serial-number></status>> <1> -> OK\n"));
    EXPECT_TRUE(m_log.Has("[faq] device <plug> <00:11:22:33:44:55>: newly arrived\n"));

    // The same hello again is no change.
    Hear(Hello("00:11:22:33:44:55", "10.1.0.7", kInline, "1"));
    EXPECT_FALSE(Engine().WaitForUpdate(200));
}

TEST_F(FaqEngineTest, DatagramsThatAreNoHelloChangeNothing) {
    Start();
    struct Case {
        std::string datagram;
        unsigned index;
        const char* logged; // nullptr: nothing logged
    };
    const Case cases[] = {
        {Fields({"hello", "t", "m", "a", "n", "s", "v"}), 2,
         "[faq] received unknown frame on random port: "
         "hello\\x00t\\x00m\\x00a\\x00n\\x00s\\x00v\n"},
        {faq::BuildWhoIsThere(CIPAddress("10.1.0.1"), CIPAddress("255.255.255.0")), 2, nullptr},
        {"", 2, nullptr},
        {Hello("aa", "10.1.0.9"), 9, nullptr}, // heard on no interface of ours
    };
    for (const Case& c : cases) {
        const std::string before = m_log.Text();
        Hear(c.datagram, c.index);
        EXPECT_FALSE(Engine().WaitForUpdate(100));
        const std::string added = m_log.Text().substr(before.size());
        if (c.logged)
            EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        else
            EXPECT_EQ(added.find("received"), std::string::npos) << added;
    }
    EXPECT_TRUE(Engine().DeviceList().empty());
}

TEST_F(FaqEngineTest, ADeviceOfAnotherNetworkIsKeptUnreachableOrIgnored) {
    Start();
    Hear(Hello("00:00:00:00:00:01", "192.168.5.5", kInline, "1"));
    ASSERT_TRUE(Engine().WaitForUpdate(100));
    const CFaqDeviceIntern* device = Find("00:00:00:00:00:01");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->m_uIpAddress, 0u);
    EXPECT_EQ(device->GetStatusValue("status.serial-number"), "77"); // an inline object is still taken
    EXPECT_TRUE(m_log.Has("> <1> -> unreachable\n"));

    m_engine.reset();
    Engine(false);
    Start();
    Hear(Hello("00:00:00:00:00:01", "192.168.5.5", kInline, "1"));
    EXPECT_FALSE(Engine().WaitForUpdate(100));
    EXPECT_TRUE(Engine().DeviceList().empty());
    EXPECT_TRUE(m_log.Has(" -> unreachable IP network, ignoring\n"));
}

TEST_F(FaqEngineTest, SilentDevicesVanishAndAnsweringOnesStay) {
    bool answering = true;
    m_system->onSend = [&](const vxtest::FakeUdpSockets::Sent& sent) {
        if (answering && sent.data.compare(0, 10, "whoisthere") == 0)
            Hear(Hello("00:00:00:00:00:02", "10.1.0.8"), 2, "10.1.0.8");
    };
    Start();
    Hear(Hello("00:00:00:00:00:01", "10.1.0.7"));
    for (int i = 0; i < 3 && Engine().DeviceList().size() < 2; ++i)
        Engine().WaitForUpdate(1000);
    EXPECT_EQ(Engine().DeviceList().size(), 2u);

    // Only the first says nothing more: gone after 120 ticks (30 s).
    const uint64_t heard = m_clock.Now();
    EXPECT_TRUE(Engine().WaitForUpdate(60000));
    EXPECT_NEAR(static_cast<double>(m_clock.Now() - heard), 30000, 500);
    EXPECT_EQ(Find("00:00:00:00:00:01"), nullptr);
    EXPECT_TRUE(m_log.Has("[faq] device <plug> <00:00:00:00:00:01>: vanished\n"));
    EXPECT_FALSE(Engine().WaitForUpdate(60000));
    EXPECT_NE(Find("00:00:00:00:00:02"), nullptr);

    // A device heard only from another network loses its address after 120 ticks.
    answering = false;
    m_system->onSend = [&](const vxtest::FakeUdpSockets::Sent& sent) {
        if (sent.data.compare(0, 10, "whoisthere") == 0)
            Hear(Hello("00:00:00:00:00:02", "192.168.9.9"), 2, "192.168.9.9");
    };
    EXPECT_TRUE(Engine().WaitForUpdate(60000));
    ASSERT_NE(Find("00:00:00:00:00:02"), nullptr);
    EXPECT_EQ(Find("00:00:00:00:00:02")->m_uIpAddress, 0u);
    EXPECT_TRUE(m_log.Has("[faq] device <plug> <00:00:00:00:00:02>: unreachable\n"));
}

// A tick in which the system dropped datagrams on either socket does not count toward a
// device's ages: it vanishes after 30 s of ticks without drops, as it does without any.
TEST_F(FaqEngineTest, TicksWithDroppedDatagramsDoNotAgeDevices) {
    Start();
    for (uint16_t port : {0, 19375}) {
        Hear(Hello("00:00:00:00:00:01", "10.1.0.7"));
        RunFor(1000);
        DropEveryTick(m_system->BoundTo(0, port), 60000);
        ASSERT_NE(Find("00:00:00:00:00:01"), nullptr) << port;
        EXPECT_NE(Find("00:00:00:00:00:01")->m_uIpAddress, 0u) << port;
        RunFor(28500);
        ASSERT_NE(Find("00:00:00:00:00:01"), nullptr) << port;
        RunFor(1000);
        EXPECT_EQ(Find("00:00:00:00:00:01"), nullptr) << port;
    }
    EXPECT_EQ(
        m_log.Count(
            "[faq] the system dropped 1 datagrams for a full queue: device ages hold while it drops more\n"),
        2u);
    EXPECT_EQ(
        m_log.Count("[faq] no datagrams dropped for a full queue in the last tick: device ages go on after "
                    "240 ticks\n"),
        2u);
}

// Only datagrams dropped for a full receive queue hold the ages, the queue found full at the
// tick or at a read within it. Datagrams dropped while the queue had room (their UDP
// checksums failed: any host can send such) count for nothing, and neither does a full
// queue without drops: the device vanishes after 30 s as without them.
TEST_F(FaqEngineTest, OnlyDropsForAFullReceiveQueueHoldDeviceAges) {
    Start();
    // Read and passed over: no interface of the engine has index 0.
    const std::string passedOver = faq::BuildWhoIsThere(CIPAddress("10.1.0.9"), CIPAddress("255.255.255.0"));
    vxtest::FakeUdpSockets& system = *m_system;
    const struct Case {
        const char* what;
        std::function<void(int socket)> drop;
        bool holds;
    } cases[] = {
        {"full queue seen at the tick", [&](int socket) { system.Overflow(socket, 1); }, true},
        {"full queue seen at a read, emptied before the tick",
         [&](int socket) {
             system.Overflow(socket, 2);
             system.Queue(socket, passedOver);
         },
         true},
        {"wrong checksums", [&](int socket) { system.DropBadChecksums(socket, 2); }, false},
        {"full queue without drops", [&](int socket) { system.Overflow(socket, 0); }, false},
    };
    for (const Case& c : cases) {
        for (uint16_t port : {0, 19375}) {
            SCOPED_TRACE(testing::Message() << c.what << ", port " << port);
            const int socket = m_system->BoundTo(0, port);
            Hear(Hello("00:00:00:00:00:01", "10.1.0.7"));
            RunFor(1000);
            ASSERT_NE(Find("00:00:00:00:00:01"), nullptr);
            AfterEveryTick(40000, [&] { c.drop(socket); });
            EXPECT_EQ(Find("00:00:00:00:00:01") != nullptr, c.holds);
            RunFor(30500); // without drops it vanishes
            ASSERT_EQ(Find("00:00:00:00:00:01"), nullptr);
        }
    }
}

// A full queue in every tick holds a silent device for at most twice its age (60 s) since it
// was last heard: it leaves at three times its age. While held it earns standing as if
// heard; once its hold has ended it earns no more, so it keeps what it had then.
TEST_F(FaqEngineTest, AFullQueueInEveryTickHoldsADeviceForTwiceItsAgeAtMostAndItEarnsWhileHeld) {
    Start();
    const int socket = m_system->BoundTo(0, 19375);
    Hear(Hello("00:00:00:00:00:01", "10.1.0.7"));
    Engine().WaitForUpdate(1);
    ASSERT_NE(Find("00:00:00:00:00:01"), nullptr);
    const CLanRanks::Key key = Find("00:00:00:00:00:01")->m_RankKey;
    const uint64_t heard = m_clock.Now();
    DropEveryTick(socket, 50000);
    EXPECT_GE(m_ranks->Faq().Standing(key), 49000u) << "earned through the held ticks, not only its age";
    DropEveryTick(socket, 39000);
    ASSERT_NE(Find("00:00:00:00:00:01"), nullptr);
    DropEveryTick(socket, 1500);
    EXPECT_EQ(Find("00:00:00:00:00:01"), nullptr);
    EXPECT_NEAR(static_cast<double>(m_clock.Now() - heard), 90000, 1000);
    EXPECT_EQ(m_log.Count("[faq] device <plug> <00:00:00:00:00:01>: not heard while ages were held for twice "
                          "its age, it ages on\n"),
              1u);
    // What it earned runs to its age after the last tick that held it, and no further.
    DropEveryTick(socket, 25000);
    EXPECT_NEAR(static_cast<double>(m_ranks->Faq().Standing(key)), 90000, 1000);
}

// A device keeps its standing when the list starts over (a refresh, a new engine): in a full
// list it takes the place of the lowest entry, which cannot push it out in turn. A device
// without standing stays out, and so do its names sent from another address.
TEST_F(FaqEngineTest, ADeviceListedBeforeAFloodGetsBackInAfterARefreshAndInANewEngine) {
    Engine(true, 2);
    Start();
    Hear(Hello("real", "10.1.0.7"), 2, "10.1.0.7");
    RunFor(1000);
    Hear(Hello("f1", "10.1.0.9"), 2, "10.1.0.9");
    Hear(Hello("f2", "10.1.0.9"), 2, "10.1.0.9");
    RunFor(100);
    ASSERT_EQ(Listed(), (std::vector<std::string>{"f1", "real"}));
    for (const char* restart : {"refresh", "new engine"}) {
        if (restart == std::string("refresh")) {
            Engine().ForceRefresh();
            RunFor(100);
            EXPECT_TRUE(Listed().empty());
        } else {
            m_engine.reset();
            Engine(true, 2);
            Start();
        }
        Hear(Hello("f2", "10.1.0.9"), 2, "10.1.0.9"); // the flood comes back first
        Hear(Hello("f1", "10.1.0.9"), 2, "10.1.0.9");
        Hear(Hello("real", "10.1.0.66"), 2, "10.1.0.66");
        RunFor(100);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"f1", "f2"})) << restart;
        Hear(Hello("real", "10.1.0.7"), 2, "10.1.0.7");
        Hear(Hello("f2", "10.1.0.9"), 2, "10.1.0.9");
        Hear(Hello("f3", "10.1.0.9"), 2, "10.1.0.9");
        RunFor(100);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"f1", "real"})) << restart;
    }
    EXPECT_EQ(m_log.Count("[faq] device <plug> <f2>: gives way to a device of greater standing\n"), 2u);
    EXPECT_EQ(m_log.Count("[faq] device <plug> <real>: newly arrived\n"), 3u);
}

TEST_F(FaqEngineTest, AClockStepAgesByTheWholeStep) {
    Start();
    Hear(Hello("00:00:00:00:00:01", "10.1.0.7"));
    ASSERT_TRUE(Engine().WaitForUpdate(100));
    m_clock.Advance(40000);
    EXPECT_TRUE(Engine().WaitForUpdate(100));
    EXPECT_TRUE(Engine().DeviceList().empty());
    EXPECT_TRUE(m_log.Has("[faq] strange, we missed 159 ticks, did someone adjust the clock?\n"));
}

TEST_F(FaqEngineTest, SocketsThatFailedToOpenAreNeverWaitedOn) {
    m_system->failOpens = 1;
    EXPECT_FALSE(Engine().WaitForUpdate(2000));
    EXPECT_TRUE(m_system->WaitedOn().empty());
    EXPECT_GE(m_clock.Now(), 1000000u + 2000u);
    EXPECT_TRUE(m_system->TakeSent().empty());
}

TEST_F(FaqEngineTest, RefreshEmptiesTheListAndAsksThreeTimesAgain) {
    Start();
    Hear(Hello("00:00:00:00:00:01", "10.1.0.7"));
    ASSERT_TRUE(Engine().WaitForUpdate(100));
    EXPECT_FALSE(Engine().WaitForUpdate(2000));
    m_system->TakeSent();
    Engine().ForceRefresh();
    EXPECT_TRUE(Engine().WaitForUpdate(100));
    EXPECT_TRUE(Engine().DeviceList().empty());
    EXPECT_FALSE(Engine().WaitForUpdate(2000));
    EXPECT_EQ(m_system->TakeSent().size(), 3u);

    Engine().Cancel();
    Hear(Hello("00:00:00:00:00:01", "10.1.0.7"));
    EXPECT_FALSE(Engine().WaitForUpdate(CFaqEngine::kNoLimit));
}

TEST_F(FaqEngineTest, AFullListRefusesNewcomersKeepsWhatAnswersAndAdmitsOnceADeviceGoesSilent) {
    Engine(true, 2);
    Start();
    for (const char* mac : {"01", "02", "03", "04"})
        Hear(Hello(mac, "10.1.0.7"));
    EXPECT_TRUE(Engine().WaitForUpdate(100));
    EXPECT_EQ(Engine().DeviceList().size(), 2u);
    const std::string full = "[faq] device list is full: ";
    EXPECT_EQ(m_log.Count(full), 1u); // the first at once, the second held for the window

    // "01" answers every 4 s, "02" says nothing more, "03" knocks every 4 s: it gets in once
    // "02" has been silent for 30 s, never by pushing "01" out.
    for (int round = 0; round < 9; ++round) {
        Hear(Hello("01", "10.1.0.7"));
        Hear(Hello("03", "10.1.0.7"));
        RunFor(4000);
    }
    RunFor(10000); // a window for the last count
    EXPECT_NE(Find("01"), nullptr);
    EXPECT_EQ(Find("02"), nullptr);
    EXPECT_NE(Find("03"), nullptr);
    const std::string log = m_log.TextWithoutTimes();
    const size_t gone = log.find("[faq] device <plug> <02>: vanished\n");
    const size_t admitted = log.find("[faq] device <plug> <03>: newly arrived\n");
    ASSERT_NE(gone, std::string::npos) << log;
    ASSERT_NE(admitted, std::string::npos) << log;
    EXPECT_LT(gone, admitted);
    EXPECT_EQ(log.find("<01>: vanished"), std::string::npos);
    // Refused: "03" and "04" at first, then "03" in the eight rounds before "02" went; in at
    // most one line per 10 s window, the first at once.
    unsigned refused = 0, lines = 0;
    for (size_t at = log.find(full); at != std::string::npos; at = log.find(full, at + 1), ++lines)
        refused += static_cast<unsigned>(std::stoul(log.substr(at + full.size())));
    EXPECT_EQ(refused, 10u) << log;
    EXPECT_GE(lines, 3u);
    EXPECT_LE(lines, 5u);
    EXPECT_EQ(log.find(full), log.find(full + "1 newcomers refused\n"));
}

// The lines of devices that come and go are written for each device the list admits, even
// after a flood has used up the limit of the lines that its datagrams cause.
TEST_F(FaqEngineTest, FoundAndLostLinesAreWrittenForEveryAdmittedDeviceAfterAFlood) {
    vxtest::FakeClock logClock; // never moves: one window of the log's rate limit
    CLogLimits limits;
    limits.outsideLines = 8;
    vxtest::CLogLimitsOnClock onClock(logClock, limits);
    Start();
    const int devices = 100;
    for (int i = 0; i < devices; ++i) {
        Hear(Hello("02:00:00:00:00:" + std::to_string(i), "10.1.0.7", kInline, "1"));
        ASSERT_TRUE(Engine().WaitForUpdate(100));
    }
    Hear(Hello("00:B0:52:00:00:0A", "10.1.0.7", kInline, "1"));
    ASSERT_TRUE(Engine().WaitForUpdate(100));
    EXPECT_EQ(Engine().DeviceList().size(), static_cast<size_t>(devices) + 1);
    for (const std::string kind : {"[faq] waiting for update\n",
                                   "[faq] received hello on random port: ", ": updating status object\n"}) {
        EXPECT_GT(m_log.Count(kind), 0u) << kind;
        EXPECT_LE(m_log.Count(kind), limits.outsideLines) << kind;
    }
    EXPECT_EQ(m_log.Count("[faq] device <plug> <00:B0:52:00:00:0A>: newly arrived\n"), 1u);
    EXPECT_EQ(m_log.Count(": newly arrived\n"), static_cast<size_t>(devices) + 1);
    RunFor(31000);
    EXPECT_TRUE(Engine().DeviceList().empty());
    EXPECT_EQ(m_log.Count("[faq] device <plug> <00:B0:52:00:00:0A>: vanished\n"), 1u);
    EXPECT_EQ(m_log.Count(": vanished\n"), static_cast<size_t>(devices) + 1);
}

// Status servers that the test answers by hand: each GET waits until the test answers its
// target, or the engine cancels it. It notes the targets asked, in order, and the time
// each query was given.
class CGatedServers {
public:
    DeviceGetFunction Function() {
        return [this](const DeviceGet& request, int& status, std::string& body) {
            return Serve(request, status, body);
        };
    }
    // Waits for the next GET beyond those seen; its target, or "" when none came.
    std::string Next() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_asked.size() > m_seen; }))
            return "";
        return m_asked[m_seen++];
    }
    size_t Asked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked.size();
    }
    unsigned long LastDeadline() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastDeadline;
    }
    void Answer(const std::string& target, bool ok) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers[target] = ok;
        m_changed.notify_all();
    }

private:
    bool Serve(const DeviceGet& request, int& status, std::string& body) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_asked.push_back(request.target);
        m_lastDeadline = request.deadlineMs;
        m_changed.notify_all();
        while (m_answers.count(request.target) == 0) {
            if (request.cancel->load())
                return false;
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        const bool ok = m_answers[request.target];
        m_answers.erase(request.target);
        if (!ok)
            return false;
        status = 200;
        body = "<?xml version=\"1.0\"?><status><path>" + request.target + "</path></status>";
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_asked;
    size_t m_seen = 0;
    unsigned long m_lastDeadline = 0;
    std::map<std::string, bool> m_answers;
};

// One status download slot unless the test says otherwise, status servers answered by hand.
class FaqDownloadTest : public FaqEngineTest {
protected:
    FaqDownloadTest() {
        m_limits.statusDownloads = 1;
        m_limits.queryDeadlineMs = 7000;
    }
    ~FaqDownloadTest() override { m_engine.reset(); } // its downloads end before the servers go

    CFaqEngine& Downloading() {
        if (!m_engine) {
            CFaqEngine::Timings timings;
            timings.clock = m_clock.AsFunction();
            timings.statusGet = m_servers.Function();
            m_engine = std::make_unique<CFaqEngine>(true, true, timings, m_limits, m_system);
            Start();
        }
        return *m_engine;
    }
    // A "hello" of device `mac` at `host` with its status at that path, heard at once.
    void Announce(const std::string& mac, const std::string& version = "1", const char* host = "10.1.0.7") {
        CFaqEngine& engine = Downloading();
        Hear(Hello(mac, host, "http://" + std::string(host) + "/" + mac, version), 2, host);
        engine.WaitForUpdate(1);
    }
    // Answers the download of device `mac` and lets the engine take the result.
    void Finish(const std::string& mac, bool ok) {
        m_servers.Answer("/" + mac, ok);
        ASSERT_TRUE(vxtest::WaitUntil([&] {
            const CFaqDeviceIntern* device = Find(mac);
            return device && device->m_pStatusThread && device->m_pStatusThread->IsDone();
        }));
        EXPECT_TRUE(Downloading().WaitForUpdate(1));
    }
    uint32_t State(const std::string& mac) const { return Find(mac)->m_nStatusState; }
    bool Queued(const std::string& mac) const {
        const CFaqDeviceIntern* device = Find(mac);
        return device->m_nStatusState == CFaqDeviceIntern::status_downloading &&
               device->m_pStatusThread == nullptr;
    }

    // The devices whose downloads run, sorted.
    std::vector<std::string> Running() const {
        std::vector<std::string> running;
        for (const CFaqDeviceIntern& device : m_engine->DeviceList())
            if (device.m_pStatusThread != nullptr)
                running.push_back(device.m_strMacAddress);
        std::sort(running.begin(), running.end());
        return running;
    }

    IpDeviceLimits m_limits;
    CGatedServers m_servers;
};

TEST_F(FaqDownloadTest, ADownloadThatFindsTheSlotsFullWaitsItsTurnAndIsNotCountedAsFailed) {
    Announce("0A");
    EXPECT_EQ(m_servers.Next(), "/0A");
    EXPECT_EQ(m_servers.LastDeadline(), 7000u) << "the whole query's deadline";
    Announce("0B");
    EXPECT_TRUE(Queued("0B"));
    EXPECT_TRUE(m_log.Has("[faq] status downloads: limit of 1 reached, queueing further ones\n"));
    EXPECT_TRUE(m_log.Has("[faq] device <plug> <0B>: status download queued\n"));
    // Its further hellos, also with a new version, keep its place and ask nothing more.
    for (const char* version : {"1", "2"}) {
        Downloading().WaitForUpdate(2000);
        Announce("0B", version);
        EXPECT_TRUE(Queued("0B")) << version;
    }
    EXPECT_EQ(m_servers.Asked(), 1u);

    Finish("0A", true);
    EXPECT_EQ(State("0A"), CFaqDeviceIntern::status_present);
    EXPECT_EQ(m_servers.Next(), "/0B"); // the slot went to the waiting download
    Finish("0B", true);
    EXPECT_EQ(State("0B"), CFaqDeviceIntern::status_present);
    EXPECT_EQ(Find("0B")->GetStatusValue("status.path"), "/0B");
    EXPECT_EQ(Find("0B")->m_StatusTurn.Failures(), 0u);
}

// One slot. Each case starts a new engine and plays the same past: 0L answered, 2 s later
// 0F failed, 5 s later it failed again (its wait is now 10 s), then 0R answered, and 2 s
// went by. After a pause (and a refresh, if the case says so),
// 0Z takes the slot (unless the case leaves it free) and the devices ask in the order
// given; the slot then goes round in the order expected.
TEST_F(FaqDownloadTest, TheSlotGoesToDevicesNeverAskedThenToTheLeastRecentlyAskedAndFailedOnesLast) {
    const struct Past {
        const char* mac;
        bool answered;
        uint64_t pauseAfter; // ms
    } pasts[] = {{"0L", true, 2000}, {"0F", false, 5000}, {"0F", false, 1}, {"0R", true, 2000}};
    const uint64_t gone = 31000; // ms: longer than a device is kept without a "hello"
    const struct {
        const char* what;
        uint64_t pause; // ms
        bool refresh;
        bool slotTaken;
        bool movesOn; // 0Z announces a new version while its download runs
        std::vector<std::string> asking;
        std::vector<std::string> asked;
    } cases[] = {
        {"never asked, before asked long ago", 0, false, true, false, {"0L", "0N"}, {"0N", "0L"}},
        {"asked long ago, before asked recently", 0, false, true, false, {"0R", "0L"}, {"0L", "0R"}},
        {"version moved on: behind those waiting", 0, false, true, true, {"0L"}, {"0L", "0Z"}},
        {"failed, full slots: behind while its wait runs",
         3000,
         false,
         true,
         false,
         {"0F", "0R"},
         {"0R", "0F"}},
        {"failed, its wait over: by its last slot", 8000, false, true, false, {"0R", "0F"}, {"0F", "0R"}},
        {"failed, a slot free: asked at its next hello", 3000, false, false, false, {"0F"}, {"0F"}},
        {"asked before a refresh: still asked", 0, true, true, false, {"0R", "0L", "0N"}, {"0N", "0L", "0R"}},
        {"silent, then back: still asked", gone, false, true, false, {"0R", "0L", "0N"}, {"0N", "0L", "0R"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_engine.reset();
        for (const Past& past : pasts) {
            Announce(past.mac);
            ASSERT_EQ(m_servers.Next(), "/" + std::string(past.mac));
            Finish(past.mac, past.answered);
            RunFor(past.pauseAfter);
        }
        const uint64_t failedDue = Find("0F")->m_StatusTurn.DueAt();
        RunFor(c.pause);
        if (c.refresh) {
            Downloading().ForceRefresh();
            Downloading().WaitForUpdate(1);
        }
        ASSERT_EQ(Find("0L") == nullptr, c.refresh || c.pause == gone);
        if (c.slotTaken) {
            Announce("0Z");
            ASSERT_EQ(m_servers.Next(), "/0Z");
        }
        for (const std::string& mac : c.asking) {
            Announce(mac, "2");
            EXPECT_EQ(State(mac), CFaqDeviceIntern::status_downloading) << mac;
        }
        if (c.movesOn)
            Announce("0Z", "2");
        if (c.slotTaken) {
            m_servers.Answer("/0Z", true);
            ASSERT_TRUE(vxtest::WaitUntil([&] { return Find("0Z")->m_pStatusThread->IsDone(); }));
            Downloading().WaitForUpdate(1);
        }
        for (const std::string& mac : c.asked) {
            EXPECT_EQ(m_servers.Next(), "/" + mac);
            Finish(mac, true);
        }
        if (!c.slotTaken) {
            EXPECT_LT(m_clock.Now(), failedDue) << "asked within its wait";
        }
    }
}

// One slot, a stream of devices never asked, each announced while the slot is busy, and 0L,
// asked before, with a new version: every fourth slot goes to 0L, not only once the stream
// ends.
TEST_F(FaqDownloadTest, WhileNewDevicesKeepComingEveryFourthSlotGoesToADeviceAskedBefore) {
    Announce("0L");
    ASSERT_EQ(m_servers.Next(), "/0L");
    Finish("0L", true);
    Announce("N0");
    ASSERT_EQ(m_servers.Next(), "/N0");
    Announce("0L", "2");
    ASSERT_TRUE(Queued("0L"));
    std::vector<std::string> asked;
    for (int i = 1; i <= 8; ++i) {
        Announce("N" + std::to_string(i));
        Finish(Running().front(), true);
        asked.push_back(m_servers.Next().substr(1));
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"N1", "N2", "N3", "0L", "N4", "N5", "N6", "N7"}));
}

// A device that failed and says "hello" again at once, many times a second, say, is not
// asked again within a few seconds of its failure; at its first "hello" after them it is,
// with a slot free, though its wait after two failures in a row is longer.
TEST_F(FaqDownloadTest, AFailedDeviceIsNotAskedAgainWithinSecondsOfItsFailure) {
    for (int failure = 0; failure < 2; ++failure) {
        if (failure > 0)
            RunFor(CQueryTurn::Backoff().retryMs);
        Announce("0F");
        ASSERT_EQ(m_servers.Next(), "/0F");
        Finish("0F", false);
    }
    const uint64_t failed = m_clock.Now();
    for (int hello = 0; hello < 16; ++hello) {
        Announce("0F", std::to_string(hello));
        EXPECT_EQ(State("0F"), CFaqDeviceIntern::status_failed);
        RunFor(300);
    }
    ASSERT_LT(m_clock.Now(), failed + CQueryTurn::Backoff().retryMs);
    RunFor(failed + CQueryTurn::Backoff().retryMs - m_clock.Now());
    Announce("0F");
    EXPECT_EQ(m_servers.Next(), "/0F");
    EXPECT_EQ(m_servers.Asked(), 3u);
    Finish("0F", true);
    EXPECT_EQ(State("0F"), CFaqDeviceIntern::status_present);
}

// Slots taken in turns by host (A* at .7, B* at .8, C* at .9). Each case plays its steps on
// a new engine; after each step the downloads that run are those given.
TEST_F(FaqDownloadTest, NoHostHoldsMoreThanItsShareAndAFreeSlotGoesToTheHostServedLeastRecently) {
    const char* const hostOf[] = {"10.1.0.7", "10.1.0.8", "10.1.0.9"};
    struct Step {
        const char* act; // "hello", "answer", "fail" or "pause" (the retry time)
        const char* mac;
        std::vector<std::string> running;
    };
    const struct {
        const char* what;
        size_t slots;
        size_t perHost; // 0: a quarter of the slots
        std::vector<Step> steps;
    } cases[] = {
        {"one host holds its share, another host's device is asked at once",
         4,
         0,
         {{"hello", "A1", {"A1"}},
          {"hello", "A2", {"A1"}},
          {"hello", "A3", {"A1"}},
          {"hello", "B1", {"A1", "B1"}},
          {"answer", "A1", {"A2", "B1"}}}},
        {"a free slot goes to the host served least recently, then in the order of that host",
         2,
         0,
         {{"hello", "A1", {"A1"}},
          {"hello", "A2", {"A1"}},
          {"hello", "A3", {"A1"}},
          {"hello", "B1", {"A1", "B1"}},
          {"hello", "B2", {"A1", "B1"}},
          {"hello", "C1", {"A1", "B1"}},
          {"answer", "A1", {"B1", "C1"}},
          {"answer", "B1", {"A2", "C1"}},
          {"answer", "C1", {"A2", "B2"}},
          {"answer", "A2", {"A3", "B2"}}}},
        {"the retry at the next hello waits for its host's share, behind one never asked",
         4,
         0,
         {{"hello", "A1", {"A1"}},
          {"fail", "A1", {}},
          {"pause", "", {}},
          {"hello", "A2", {"A2"}},
          {"hello", "A1", {"A2"}},
          {"hello", "A3", {"A2"}},
          {"hello", "B1", {"A2", "B1"}},
          {"answer", "A2", {"A3", "B1"}},
          {"answer", "A3", {"A1", "B1"}}}},
        {"the share is a setting",
         4,
         2,
         {{"hello", "A1", {"A1"}},
          {"hello", "A2", {"A1", "A2"}},
          {"hello", "A3", {"A1", "A2"}},
          {"hello", "B1", {"A1", "A2", "B1"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_engine.reset();
        m_limits.statusDownloads = c.slots;
        m_limits.statusDownloadsPerHost = c.perHost;
        std::map<std::string, int> hellos;
        for (const Step& step : c.steps) {
            const std::string act = step.act;
            const std::string mac = step.mac;
            if (act == "hello")
                Announce(mac, std::to_string(++hellos[mac]), hostOf[mac[0] - 'A']);
            else if (act == "pause")
                RunFor(CQueryTurn::Backoff().retryMs);
            else
                Finish(mac, act == "answer");
            ASSERT_EQ(Running(), step.running) << act << " " << mac;
        }
    }
    EXPECT_TRUE(
        m_log.Has("[faq] status downloads: a host holds its share of 1, queueing its further ones\n"));
}

} // namespace
