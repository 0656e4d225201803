// The browser's engine in simulated time: interfaces, datagrams and failures are
// scripted (FakeUdpSockets), and a wait with nothing to read moves the clock on.
#include "ipdevices/CSimpleMdnsSD.h"

#include "FakeUdpSockets.h"
#include "MdnsTestMessages.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using mdnstest::Record;

namespace {

uint32_t Ip(const char* dotted) {
    return static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress(dotted)));
}

platform::Ipv4Interface Interface(const char* name, const char* address, bool up = true,
                                  bool loopback = false, bool pointToPoint = false) {
    platform::Ipv4Interface ifc;
    ifc.name = name;
    ifc.address = Ip(address);
    ifc.netmask = Ip("255.255.255.0");
    ifc.up = up;
    ifc.loopback = loopback;
    ifc.pointToPoint = pointToPoint;
    return ifc;
}

const std::vector<std::string> kDeviceApiTxt = {"SN=12345", "FirmwareVersion=5.1", "path=api"};

class MdnsEngineTest : public ::testing::Test {
protected:
    MdnsEngineTest() : m_system(std::make_shared<vxtest::FakeUdpSockets>(m_clock)) {
        m_system->interfaces = {Interface("lo", "127.0.0.1", true, true), Interface("eth0", "10.1.0.1"),
                                Interface("eth1", "10.2.0.1"), Interface("eth2", "10.3.0.1", false),
                                Interface("ppp0", "10.4.0.1", true, false, true)};
    }

    CSimpleMdnsSD& Browser(const IpDeviceLimits& limits = IpDeviceLimits()) {
        if (!m_browser) {
            CSimpleMdnsSD::Timings timings;
            timings.clock = m_clock.AsFunction();
            m_browser = std::make_unique<CSimpleMdnsSD>(timings, limits, m_system, m_ranks);
        }
        return *m_browser;
    }

    static IpDeviceLimits Limits(size_t perType, uint32_t age = 120) {
        IpDeviceLimits limits;
        limits.mdnsTypeRecords.fill(perType);
        limits.mdnsRecordAge = age;
        return limits;
    }

    void RunFor(uint64_t ms) { vxtest::RunFor(Browser(), m_clock, ms); }

    // Starts the browser: its first pass opens the interfaces and asks.
    void Start() {
        Browser().WaitForUpdate(10);
        m_system->TakeSent();
    }

    void Hear(const char* interfaceAddress, const std::string& datagram, const char* source = "0.0.0.0") {
        platform::DatagramInfo info;
        info.source = Ip(source);
        m_system->Queue(m_system->JoinedOn(Ip(interfaceAddress)), datagram, info);
    }

    // The addresses of the listed devices.
    std::vector<std::string> Listed() {
        std::vector<std::string> addresses;
        for (const CSimpleMdnsSD::Device& device : Browser().DeviceList())
            addresses.push_back(device.address.ToString());
        return addresses;
    }

    std::vector<Record> DeviceApiHost(uint32_t ttl = 120) {
        return mdnstest::Service("dev1", CSimpleMdnsSD::srv_type_deviceapi, "dev1", "10.2.0.7", 8080,
                                 kDeviceApiTxt, ttl);
    }

    vxtest::CLogCapture m_log;
    vxtest::FakeClock m_clock;
    std::shared_ptr<vxtest::FakeUdpSockets> m_system;
    std::shared_ptr<CLanRanks> m_ranks = std::make_shared<CLanRanks>(
        IpDeviceLimits(), std::make_shared<util::CStandingClock>(m_clock.AsFunction()));
    std::unique_ptr<CSimpleMdnsSD> m_browser;
};

// The four records of a device-API host "<name>" at `address`.
std::string DeviceApiService(const std::string& name, const std::string& address) {
    return mdnstest::Response(
        mdnstest::Service(name, CSimpleMdnsSD::srv_type_deviceapi, name, address, 8080, kDeviceApiTxt));
}

TEST_F(MdnsEngineTest, AsksOnEveryUsableInterfaceAtOnceAndEveryTwentyTicks) {
    EXPECT_FALSE(Browser().WaitForUpdate(45000));
    const std::vector<uint8_t> ptrQuery = dns::BuildQuery(
        {{"_http._tcp.local", 12}, {"_zrv-deviceapi._tcp.local", 12}, {"_zrv-plcnetapi._tcp.local", 12}});
    std::map<int, int> perSocket;
    for (const auto& sent : m_system->TakeSent()) {
        EXPECT_EQ(sent.data, std::string(ptrQuery.begin(), ptrQuery.end()));
        EXPECT_EQ(sent.address, Ip("224.0.0.251"));
        EXPECT_EQ(sent.port, 5353);
        ++perSocket[sent.fd];
    }
    // At 0 s, 20 s and 40 s, through the send socket of each of the two usable interfaces.
    EXPECT_EQ(perSocket, (std::map<int, int>{{m_system->SendSocketOf(Ip("10.1.0.1")), 3},
                                             {m_system->SendSocketOf(Ip("10.2.0.1")), 3}}));
    EXPECT_EQ(m_system->Opened(), 4u);
    EXPECT_EQ(m_system->BoundTo(Ip("10.2.0.1"), 5353), m_system->SendSocketOf(Ip("10.2.0.1")));
    EXPECT_EQ(m_system->BoundTo(Ip("224.0.0.251"), 5353) >= 0, true);
    // Nothing else to read: the browser sleeps from tick to tick.
    EXPECT_EQ(m_system->Waits(), 45);
}

TEST_F(MdnsEngineTest, AsksForMissingRecordsThroughTheInterfaceThatHeardTheAnswer) {
    Start();
    const std::vector<Record> host = DeviceApiHost();
    const std::string instance = "dev1._zrv-deviceapi._tcp.local";
    struct Step {
        std::vector<Record> heard;
        std::vector<dns::Question> asked;
        bool listed;
    };
    const Step steps[] = {
        {{host[0]}, {{instance, dns::type_txt}, {instance, dns::type_srv}}, false},
        {{host[1]}, {{"dev1.local", dns::type_a}}, false},
        {{host[2], host[3]}, {}, true},
    };
    for (const Step& step : steps) {
        Hear("10.2.0.1", mdnstest::Response(step.heard), "10.2.0.9");
        EXPECT_TRUE(Browser().WaitForUpdate(500));
        std::vector<dns::Question> asked;
        for (const auto& sent : m_system->TakeSent()) {
            EXPECT_EQ(sent.fd, m_system->SendSocketOf(Ip("10.2.0.1")));
            asked = mdnstest::QuestionsOf(sent.data);
        }
        EXPECT_EQ(asked, step.asked);
        EXPECT_EQ(Browser().DeviceList().size(), step.listed ? 1u : 0u);
    }
    const CSimpleMdnsSD::Device& device = Browser().DeviceList().front();
    EXPECT_EQ(device.address.ToString(), "10.2.0.7");
    EXPECT_EQ(device.deviceApiPort, 8080);
    EXPECT_EQ(device.GetTxtValue("deviceapi:sn", "-"), "12345");
    EXPECT_EQ(device.GetTxtValue("deviceapi:firmwareversion", "-"), "5.1");
    // Its announcer is who first sent its address record: another sender does not take it over.
    EXPECT_EQ(device.source.ToString(), "10.2.0.9");
    const std::vector<Record> again =
        mdnstest::Service("dev1", CSimpleMdnsSD::srv_type_deviceapi, "dev1", "10.2.0.7", 8080,
                          {"sn=12345", "firmwareversion=5.2"});
    Hear("10.2.0.1", mdnstest::Response({again[2], again[3]}), "10.2.0.8");
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    ASSERT_EQ(Browser().DeviceList().size(), 1u);
    EXPECT_EQ(Browser().DeviceList().front().GetTxtValue("deviceapi:firmwareversion", "-"), "5.2");
    EXPECT_EQ(Browser().DeviceList().front().source.ToString(), "10.2.0.9");
    EXPECT_TRUE(m_log.Has("[mdnssd] ++ PTR _zrv-deviceapi._tcp.local => " + instance + " [120]\n"));
    EXPECT_TRUE(m_log.Has("[mdnssd] ?? SRV " + instance + "\n"));
    EXPECT_TRUE(m_log.Has("[mdnssd] sending 2 open question(s)\n"));
}

// A record stays for its age after it was last heard: a sender cannot keep it longer with a
// long TTL, nor make it churn with a short one.
TEST_F(MdnsEngineTest, RecordsLeaveWhenUnheardForTheirAgeWhateverTtlTheyClaim) {
    const uint32_t age = 40;
    Browser(Limits(16, age));
    Start();
    // Short, usual, longer than any age, and one that reads negative.
    for (uint32_t ttl : {3u, 120u, 0x7FFFFFFFu, 0x80000000u}) {
        Hear("10.1.0.1", mdnstest::Response(DeviceApiHost(ttl)));
        ASSERT_TRUE(Browser().WaitForUpdate(500)) << ttl;
        ASSERT_EQ(Browser().DeviceList().size(), 1u) << ttl;
        EXPECT_FALSE(Browser().WaitForUpdate(age * 500)) << ttl;
        // Heard again, with another TTL and on a second interface too: renewed, no change.
        Hear("10.1.0.1", mdnstest::Response(DeviceApiHost(ttl == 3 ? 120 : 3)));
        Hear("10.2.0.1", mdnstest::Response(DeviceApiHost(ttl)));
        const uint64_t heard = m_clock.Now();
        EXPECT_TRUE(Browser().WaitForUpdate(age * 2000)) << ttl;
        EXPECT_TRUE(Browser().DeviceList().empty()) << ttl;
        EXPECT_NEAR(static_cast<double>(m_clock.Now() - heard), age * 1000.0, 1000.0) << ttl;
    }
    EXPECT_EQ(m_log.Count("[mdnssd] -- SRV dev1._zrv-deviceapi._tcp.local => dev1.local:8080\n"), 4u);
}

// A goodbye (TTL 0) takes the device off the list at the next tick, as it did, but the
// records keep their places until their age: a goodbye makes no room for a newcomer.
TEST_F(MdnsEngineTest, AGoodbyeTakesTheDeviceOffAtTheNextTickButKeepsItsPlaceUntilItsAge) {
    const uint32_t age = 40;
    Browser(Limits(1, age));
    Start();
    const auto second =
        mdnstest::Service("dev2", CSimpleMdnsSD::srv_type_deviceapi, "dev2", "10.2.0.8", 8081, kDeviceApiTxt);
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost()));
    ASSERT_TRUE(Browser().WaitForUpdate(500));

    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost(0)));
    const uint64_t said = m_clock.Now();
    EXPECT_TRUE(Browser().WaitForUpdate(2000));
    EXPECT_TRUE(Browser().DeviceList().empty());
    EXPECT_LE(m_clock.Now() - said, 1000u);
    EXPECT_TRUE(m_log.Has("[mdnssd] -- PTR _zrv-deviceapi._tcp.local => dev1._zrv-deviceapi._tcp.local "
                          "(goodbye)\n"));
    Hear("10.1.0.1", mdnstest::Response(second));
    EXPECT_FALSE(Browser().WaitForUpdate(500));
    EXPECT_TRUE(m_log.Has("[mdnssd] PTR cache of _zrv-deviceapi._tcp.local is full: 1 newcomers refused\n"));
    // Heard again with a TTL, it counts again at once.
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost()));
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    EXPECT_EQ(Browser().DeviceList().size(), 1u);

    // Its goodbye and then silence: it leaves at its age, and the newcomer gets in, listed
    // until the next tick since it says goodbye as it comes.
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost(0)));
    RunFor(age * 1000 + 1000);
    EXPECT_EQ(m_log.Count("[mdnssd] -- PTR _zrv-deviceapi._tcp.local => dev1._zrv-deviceapi._tcp.local\n"),
              1u);
    Hear("10.1.0.1", mdnstest::Response(second, 0x8400, -1, 0));
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    ASSERT_EQ(Browser().DeviceList().size(), 1u);
    EXPECT_EQ(Browser().DeviceList().front().address.ToString(), "10.2.0.8");
    EXPECT_TRUE(Browser().WaitForUpdate(2000));
    EXPECT_TRUE(Browser().DeviceList().empty());
}

TEST_F(MdnsEngineTest, AClockStepAgesEverythingByTheWholeStepOnce) {
    Start();
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost(40)));
    ASSERT_TRUE(Browser().WaitForUpdate(500));
    m_clock.Advance(130000); // past the record age of 120 s
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    EXPECT_TRUE(Browser().DeviceList().empty());
    EXPECT_TRUE(m_log.Has("[mdnssd] strange, we missed 129 ticks, did someone adjust the clock?\n"));
}

// A tick in which the system dropped datagrams on an interface's receive socket does not
// count toward the age of the records last heard there; those of another interface, and all
// of them once the drops stop, leave at their age as before.
TEST_F(MdnsEngineTest, TicksWithDroppedDatagramsDoNotAgeTheRecordsOfThatInterface) {
    const uint32_t age = 40;
    Browser(Limits(16, age));
    Start();
    Hear("10.1.0.1", DeviceApiService("one", "10.1.0.7"));
    Hear("10.2.0.1", DeviceApiService("two", "10.2.0.7"));
    RunFor(500);
    ASSERT_EQ(Listed(), (std::vector<std::string>{"10.1.0.7", "10.2.0.7"}));
    const int first = m_system->JoinedOn(Ip("10.1.0.1"));
    for (int second = 0; second < 60; ++second) {
        m_system->Overflow(first, 3);
        RunFor(1000);
    }
    EXPECT_EQ(Listed(), (std::vector<std::string>{"10.1.0.7"}));
    RunFor((age - 1) * 1000);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"10.1.0.7"}));
    RunFor(1500);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(m_log.Count("[mdnssd] the system dropped 3 datagrams for a full queue on 10.1.0.1: the ages of "
                          "records heard there hold while it drops more\n"),
              1u);
}

// Only datagrams dropped for a full receive queue hold the ages, the queue found full at the
// tick or at a read within it. Datagrams dropped while the queue had room (their UDP
// checksums failed: any host can send such) count for nothing, and neither does a full
// queue without drops: the record leaves at its age as without them.
TEST_F(MdnsEngineTest, OnlyDropsForAFullReceiveQueueHoldRecordAges) {
    const uint32_t age = 30;
    Browser(Limits(16, age));
    Start();
    const int socket = m_system->JoinedOn(Ip("10.1.0.1"));
    const std::string nothing = mdnstest::Response({}); // read and passed over
    vxtest::FakeUdpSockets& system = *m_system;
    const struct Case {
        const char* what;
        std::function<void()> drop;
        bool holds;
    } cases[] = {
        {"full queue seen at the tick", [&] { system.Overflow(socket, 1); }, true},
        {"full queue seen at a read, emptied before the tick",
         [&] {
             system.Overflow(socket, 2);
             system.Queue(socket, nothing);
         },
         true},
        {"wrong checksums", [&] { system.DropBadChecksums(socket, 2); }, false},
        {"full queue without drops", [&] { system.Overflow(socket, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hear("10.1.0.1", DeviceApiService("one", "10.1.0.7"));
        RunFor(500);
        ASSERT_EQ(Listed(), (std::vector<std::string>{"10.1.0.7"}));
        // For each tick of 40 s: the tick, the drops, the rest of the tick.
        for (int second = 0; second < 40; ++second) {
            RunFor(1);
            c.drop();
            RunFor(999);
        }
        EXPECT_EQ(Listed().size(), c.holds ? 1u : 0u);
        RunFor((age + 1) * 1000); // without drops it leaves
        ASSERT_TRUE(Listed().empty());
    }
}

// A full queue in every tick holds a silent record for at most twice its age since it was
// last heard: it leaves at three times its age. While held it earns standing as if heard;
// once its hold has ended it earns no more, so it keeps what it had then.
TEST_F(MdnsEngineTest, AFullQueueInEveryTickHoldsARecordForTwiceItsAgeAtMostAndItEarnsWhileHeld) {
    const uint32_t age = 30;
    Browser(Limits(16, age));
    Start();
    const int socket = m_system->JoinedOn(Ip("10.1.0.1"));
    Hear("10.1.0.1", DeviceApiService("one", "10.1.0.7"));
    ASSERT_TRUE(Browser().WaitForUpdate(500));
    const uint64_t heard = m_clock.Now();
    const CLanRanks::Key key = m_ranks->KeyOf({"one._zrv-deviceapi._tcp.local"}, 0);
    CLanRanks::Register& standings = m_ranks->Mdns(CLanRanks::mdnsPtr);
    auto dropEverySecond = [&](int seconds) {
        for (int second = 0; second < seconds; ++second) {
            m_system->Overflow(socket, 1);
            RunFor(1000);
        }
    };
    dropEverySecond(50);
    EXPECT_GE(standings.Standing(key), 49000u) << "earned through the held ticks, not only its age";
    dropEverySecond(39);
    ASSERT_EQ(Listed(), (std::vector<std::string>{"10.1.0.7"}));
    dropEverySecond(2);
    EXPECT_TRUE(Listed().empty());
    EXPECT_NEAR(static_cast<double>(m_clock.Now() - heard), 3 * age * 1000.0, 1500.0);
    EXPECT_EQ(
        m_log.Count("[mdnssd] PTR _zrv-deviceapi._tcp.local => one._zrv-deviceapi._tcp.local: not heard "
                    "while ages were held for twice its age, it ages on\n"),
        1u);
    // What it earned runs to its age after the last tick that held it, and no further.
    dropEverySecond(25);
    EXPECT_NEAR(static_cast<double>(standings.Standing(key)), 3 * age * 1000.0, 1500.0);
}

// A record keeps its standing when the caches start over (a refresh, a new browser): in a
// full type it takes the place of the lowest record, which cannot push it out in turn. A
// record without standing stays out, and so do its names sent from another address.
TEST_F(MdnsEngineTest, ADeviceListedBeforeAFloodGetsBackInAfterARefreshAndInANewBrowser) {
    Browser(Limits(2));
    Start();
    Hear("10.1.0.1", DeviceApiService("real", "10.1.0.7"), "10.1.0.7");
    RunFor(2000);
    Hear("10.1.0.1", DeviceApiService("f1", "10.1.0.21"), "10.1.0.9");
    Hear("10.1.0.1", DeviceApiService("f2", "10.1.0.22"), "10.1.0.9");
    RunFor(500);
    ASSERT_EQ(Listed(), (std::vector<std::string>{"10.1.0.7", "10.1.0.21"}));
    for (const char* restart : {"refresh", "new browser"}) {
        if (restart == std::string("refresh")) {
            Browser().ForceRefresh();
            RunFor(500);
            EXPECT_TRUE(Listed().empty());
        } else {
            m_browser.reset();
            Browser(Limits(2));
            Start();
        }
        Hear("10.1.0.1", DeviceApiService("f2", "10.1.0.22"), "10.1.0.9"); // the flood comes back first
        Hear("10.1.0.1", DeviceApiService("f1", "10.1.0.21"), "10.1.0.9");
        Hear("10.1.0.1", DeviceApiService("real", "10.1.0.7"), "10.1.0.66");
        RunFor(500);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"10.1.0.21", "10.1.0.22"})) << restart;
        Hear("10.1.0.1", DeviceApiService("real", "10.1.0.7"), "10.1.0.7");
        Hear("10.1.0.1", DeviceApiService("f2", "10.1.0.22"), "10.1.0.9");
        Hear("10.1.0.1", DeviceApiService("f3", "10.1.0.23"), "10.1.0.9");
        RunFor(500);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"10.1.0.7", "10.1.0.21"})) << restart;
    }
    for (const char* record :
         {"PTR _zrv-deviceapi._tcp.local => f2._zrv-deviceapi._tcp.local",
          "SRV f2._zrv-deviceapi._tcp.local => f2.local:8080", "A f2.local => 10.1.0.22"})
        EXPECT_EQ(m_log.Count(std::string("[mdnssd] -- ") + record +
                              " (gives way to a record of greater standing)\n"),
                  2u)
            << record;
}

TEST_F(MdnsEngineTest, OnlyAFailedReceiveMarksAnInterfaceBadUntilTheNextDiscovery) {
    Start();
    const int receive = m_system->JoinedOn(Ip("10.1.0.1"));
    // An empty datagram (any host may send one) and a datagram the kernel dropped after
    // waking us are no fault of the interface.
    m_system->Queue(receive, "");
    m_system->QueueError(receive, EAGAIN);
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost()));
    EXPECT_TRUE(Browser().WaitForUpdate(1000));
    EXPECT_FALSE(m_log.Has("recvfrom() failed"));

    m_system->QueueError(receive, ECONNREFUSED);
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost(0)));
    EXPECT_FALSE(Browser().WaitForUpdate(5000)); // the goodbye behind the failure is not read
    EXPECT_EQ(Browser().DeviceList().size(), 1u);
    EXPECT_TRUE(m_log.Has("[mdnssd] error: recvfrom() failed on 10.1.0.1, despite select() telling there is "
                          "data\n"));

    EXPECT_FALSE(Browser().WaitForUpdate(20000)); // the next discovery reopens it
    EXPECT_TRUE(m_log.Has("[mdnssd] removing interface 10.1.0.1 which was marked as bad\n"));
    EXPECT_NE(m_system->JoinedOn(Ip("10.1.0.1")), -1);
    const std::string log = m_log.Text();
    EXPECT_EQ(log.find("recvfrom() failed"), log.rfind("recvfrom() failed"));
}

TEST_F(MdnsEngineTest, ASocketThatFailedToOpenIsNeverWaitedOn) {
    m_system->interfaces = {Interface("eth0", "10.1.0.1")};
    m_system->failOpens = 2;
    EXPECT_FALSE(Browser().WaitForUpdate(3000));
    EXPECT_TRUE(m_system->WaitedOn().empty());
    EXPECT_GE(m_clock.Now(), 1000000u + 3000u); // the engine slept its slices out
    EXPECT_TRUE(m_log.Has("[mdnssd] error opening send socket\n"));
    EXPECT_TRUE(m_log.Has("[mdnssd] error opening receive socket\n"));
    EXPECT_TRUE(m_system->TakeSent().empty());
}

TEST_F(MdnsEngineTest, RefreshFlushesAndAsksAgainAndCancelIsFinal) {
    Start();
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost()));
    ASSERT_TRUE(Browser().WaitForUpdate(500));
    Browser().ForceRefresh();
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    EXPECT_TRUE(Browser().DeviceList().empty());
    EXPECT_FALSE(Browser().WaitForUpdate(500));
    EXPECT_EQ(m_system->TakeSent().size(), 2u); // a discovery on both interfaces

    Browser().Cancel();
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost()));
    const uint64_t before = m_clock.Now();
    EXPECT_FALSE(Browser().WaitForUpdate(CSimpleMdnsSD::kNoLimit));
    EXPECT_EQ(m_clock.Now(), before);
}

mdnstest::Record DeviceApiPtr(const std::string& name) {
    return {CSimpleMdnsSD::srv_type_deviceapi, dns::type_ptr, 120,
            mdnstest::PtrData(name + "._zrv-deviceapi._tcp.local")};
}

TEST_F(MdnsEngineTest, AFullServiceTypeRefusesNewcomersAndCountsThemInOneLinePerWindow) {
    Browser(Limits(2));
    Start();
    const std::vector<Record> records = {DeviceApiPtr("a"), DeviceApiPtr("b"), DeviceApiPtr("c"),
                                         DeviceApiPtr("d")};
    Hear("10.1.0.1", mdnstest::Response(records));
    Hear("10.1.0.1", mdnstest::Response(records));
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    EXPECT_TRUE(m_log.Has("++ PTR _zrv-deviceapi._tcp.local => b."));
    EXPECT_FALSE(m_log.Has("++ PTR _zrv-deviceapi._tcp.local => c."));
    const std::string full = "[mdnssd] PTR cache of _zrv-deviceapi._tcp.local is full: ";
    EXPECT_EQ(m_log.Count(full), 1u); // the first at once, the next three held for the window
    RunFor(15000);
    EXPECT_EQ(m_log.Count(full + "1 newcomers refused\n"), 1u);
    EXPECT_EQ(m_log.Count(full + "3 newcomers refused\n"), 1u);
    EXPECT_EQ(m_log.Count(full), 2u);
}

TEST_F(MdnsEngineTest, EntriesThatKeepBeingHeardStayAndOneUnheardForItsAgeMakesRoom) {
    Browser(Limits(2, 40));
    Start();
    Hear("10.1.0.1", mdnstest::Response({DeviceApiPtr("a"), DeviceApiPtr("b")}));
    ASSERT_TRUE(Browser().WaitForUpdate(500));
    // "a" answers every 10 s, "b" says nothing more, "c" knocks every 10 s.
    for (int round = 0; round < 6; ++round) {
        Hear("10.1.0.1", mdnstest::Response({DeviceApiPtr("a"), DeviceApiPtr("c")}));
        RunFor(10000);
    }
    const std::string log = m_log.TextWithoutTimes();
    const size_t bLeft =
        log.find("[mdnssd] -- PTR _zrv-deviceapi._tcp.local => b._zrv-deviceapi._tcp.local\n");
    const size_t cIn =
        log.find("[mdnssd] ++ PTR _zrv-deviceapi._tcp.local => c._zrv-deviceapi._tcp.local [120]\n");
    ASSERT_NE(bLeft, std::string::npos) << log;
    ASSERT_NE(cIn, std::string::npos) << log;
    EXPECT_LT(bLeft, cIn);
    EXPECT_EQ(log.find("=> a._zrv-deviceapi._tcp.local\n"), std::string::npos) << "a never leaves";
    EXPECT_GE(m_log.Count("[mdnssd] PTR cache of _zrv-deviceapi._tcp.local is full: 1 newcomers refused\n"),
              4u);
}

TEST_F(MdnsEngineTest, AFloodOfOneServiceTypeDoesNotShutOutAnother) {
    Browser(Limits(4));
    Start();
    // Ten web servers fill every cache of their type; their SRV records all name the host of
    // the device-API service that comes next, so its address record counts against its own
    // type's cap.
    for (int i = 0; i < 10; ++i)
        Hear("10.1.0.1",
             mdnstest::Response(mdnstest::Service("web" + std::to_string(i), CSimpleMdnsSD::srv_type_http,
                                                  "dev1", "10.9.0." + std::to_string(i), 80, {"path=/"})));
    RunFor(2000);
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost()));
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    ASSERT_EQ(Browser().DeviceList().size(), 1u);
    const CSimpleMdnsSD::Device& device = Browser().DeviceList().front();
    EXPECT_EQ(device.address.ToString(), "10.2.0.7");
    EXPECT_EQ(device.deviceApiPort, 8080);
    EXPECT_EQ(device.GetTxtValue("deviceapi:sn", "-"), "12345");
    // The SRV and TXT records of refused instances are not taken at all.
    for (const char* cache : {"PTR", "A"})
        EXPECT_EQ(m_log.Count(std::string("[mdnssd] ") + cache +
                              " cache of _http._tcp.local is full: 1 newcomers refused\n"),
                  1u)
            << cache;
    EXPECT_FALSE(m_log.Has(" cache of _zrv-deviceapi"));
}

// The lines of records that come and go are written for every record the caches admit, even
// once a host has used up the limit of a line kind with changes of its own records.
TEST_F(MdnsEngineTest, ArrivalAndLeavingLinesAreWrittenForEveryAdmittedRecordAfterAFlood) {
    vxtest::FakeClock logClock; // never moves: one window of the log's rate limit
    CLogLimits logLimits;
    logLimits.outsideLines = 2;
    vxtest::CLogLimitsOnClock onClock(logClock, logLimits);
    const uint32_t age = 40;
    Browser(Limits(8, age));
    Start();
    for (int i = 0; i < 20; ++i) {
        Hear("10.1.0.1", mdnstest::Response(mdnstest::Service("web", CSimpleMdnsSD::srv_type_http, "web",
                                                              "10.1.0.9", 80, {"n=" + std::to_string(i)})));
        ASSERT_TRUE(Browser().WaitForUpdate(500));
    }
    // The first TXT arrived; of the 19 changes, the limit's two are written.
    EXPECT_EQ(m_log.Count("[mdnssd] ++ TXT web._http._tcp.local => "), 3u);
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost()));
    ASSERT_TRUE(Browser().WaitForUpdate(500));
    ASSERT_EQ(Browser().DeviceList().size(), 1u);
    RunFor(age * 1000 + 2000);
    ASSERT_TRUE(Browser().DeviceList().empty());
    const std::string instance = "dev1._zrv-deviceapi._tcp.local";
    const std::vector<std::string> lines = {
        "[mdnssd] ++ PTR _zrv-deviceapi._tcp.local => " + instance + " [120]\n",
        "[mdnssd] ++ SRV " + instance + " => dev1.local:8080 [120]\n",
        "[mdnssd] ++ TXT " + instance + " => sn=12345 firmwareversion=5.1 path=api [120]\n",
        "[mdnssd] ++ A dev1.local => 10.2.0.7 [120]\n",
        "[mdnssd] -- PTR _zrv-deviceapi._tcp.local => " + instance + "\n",
        "[mdnssd] -- SRV " + instance + " => dev1.local:8080\n",
        "[mdnssd] -- TXT " + instance + " => sn=12345 firmwareversion=5.1 path=api\n",
        "[mdnssd] -- A dev1.local => 10.2.0.7\n",
        "[mdnssd] -- A web.local => 10.1.0.9\n",
        "[mdnssd] -- TXT web._http._tcp.local => n=19\n",
    };
    for (const std::string& line : lines)
        EXPECT_EQ(m_log.Count(line), 1u) << line;
}

TEST_F(MdnsEngineTest, HostsWithoutTheDeviceApiAreNotListedAndServicesOfOneHostMerge) {
    Start();
    const auto http =
        mdnstest::Service("web", CSimpleMdnsSD::srv_type_http, "dev1", "10.2.0.7", 80, {"path=/"});
    const auto plc = mdnstest::Service("plc", CSimpleMdnsSD::srv_type_plcnetapi, "dev2", "10.2.0.8", 81,
                                       {"PLCMacAddress=00:11:22:33:44:55"});
    Hear("10.1.0.1", mdnstest::Response(mdnstest::Joined(http, plc)));
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    EXPECT_TRUE(Browser().DeviceList().empty());
    Hear("10.1.0.1", mdnstest::Response(DeviceApiHost()));
    EXPECT_TRUE(Browser().WaitForUpdate(500));
    ASSERT_EQ(Browser().DeviceList().size(), 1u);
    const CSimpleMdnsSD::Device& device = Browser().DeviceList().front();
    EXPECT_EQ(device.httpPort, 80);
    EXPECT_EQ(device.deviceApiPort, 8080);
    EXPECT_EQ(device.plcNetApiPort, 0);
    EXPECT_EQ(device.GetTxtValue("http:path", "-"), "/");
}

// In real time, with ticks a minute apart: the browser sleeps between them, and a
// refresh or a cancel ends that sleep at once.
TEST(MdnsWakeUp, RefreshAndCancelEndTheSleepBetweenTicks) {
    vxtest::CLogCapture log;
    vxtest::FakeClock unused;
    auto system = std::make_shared<vxtest::FakeUdpSockets>(unused);
    system->realWaits = true;
    system->interfaces = {Interface("eth0", "10.1.0.1")};
    std::atomic<bool> answered{false};
    system->onSend = [&](const vxtest::FakeUdpSockets::Sent&) {
        if (!answered.exchange(true))
            system->Queue(system->JoinedOn(Ip("10.1.0.1")),
                          mdnstest::Response(mdnstest::Service("dev1", CSimpleMdnsSD::srv_type_deviceapi,
                                                               "dev1", "10.1.0.7", 8080, kDeviceApiTxt)));
    };
    CSimpleMdnsSD::Timings timings;
    timings.tickMs = 60000;
    CSimpleMdnsSD browser(timings, IpDeviceLimits(), system);
    ASSERT_TRUE(browser.WaitForUpdate(CSimpleMdnsSD::kNoLimit));
    ASSERT_EQ(browser.DeviceList().size(), 1u);

    using namespace std::chrono;
    for (bool cancel : {false, true}) {
        const int waits = system->Waits();
        auto waiting =
            std::async(std::launch::async, [&] { return browser.WaitForUpdate(CSimpleMdnsSD::kNoLimit); });
        EXPECT_EQ(waiting.wait_for(milliseconds(200)), std::future_status::timeout);
        if (cancel)
            browser.Cancel();
        else
            browser.ForceRefresh();
        ASSERT_EQ(waiting.wait_for(seconds(5)), std::future_status::ready) << "cancel " << cancel;
        EXPECT_EQ(waiting.get(), !cancel); // a refresh empties the full caches: a change
        EXPECT_TRUE(browser.DeviceList().empty());
        EXPECT_EQ(system->Waits() - waits, 1) << "cancel " << cancel; // one sleep, ended early
    }
}

TEST(MdnsDeviceTxt, ValuesAreFoundByServicePrefixAndLowerCaseKey) {
    CSimpleMdnsSD::Device device;
    device.deviceApiTxt = {"sn=12345", "flag", "empty=", "path=/Api=x"};
    device.plcNetApiTxt = {"plcmacaddress=00:11:22:33:44:55"};
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"deviceapi:sn", "12345"}, {"deviceapi:SN", "-"},   {"sn", "-"},
        {"deviceapi:flag", "-"},   {"deviceapi:empty", ""}, {"deviceapi:path", "/Api=x"},
        {"deviceapi:s", "-"},      {"http:sn", "-"},        {"plcnetapi:plcmacaddress", "00:11:22:33:44:55"},
        {"DEVICEAPI:sn", "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device.GetTxtValue(c.key, "-"), c.expected) << c.key;
}

} // namespace
