// The network layer's life, its worker, the hand-over of tasks and the delivery of events,
// in process over the virtual port on a fake clock.
#include "LayerFixture.h"
#include "messages/CNetworkEvent.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "support/WaitUntil.h"
#include "tasks/CUserOperationTask.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using nettest::CVirtualPort;
using nettest::LayerFixture;
using vxtest::WaitUntil;

namespace {

// A task that counts its beats and asks for the next one after `delay`.
class CountingTask : public IPacketTask, public IPacketReceiver {
public:
    explicit CountingTask(unsigned long delay = 10) : m_delay(delay) {}
    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override {
        ++beats;
        return m_delay;
    }
    bool Complete() override { return false; }
    bool Successful() override { return false; }
    bool PacketIndication(const CMACAddress&, const IPacket&) override { return false; }

    std::atomic<int> beats{0};

private:
    unsigned long m_delay;
};

// A rename that is its own status event: it reports twice in its only step, changing
// its result in between.
class TwiceReportingTask : public CNetworkEvent<CSetAdapterNameStatus, INetworkEvent::eSetAdapterName>,
                           public IPacketTask,
                           public IPacketReceiver,
                           public std::enable_shared_from_this<TwiceReportingTask> {
public:
    explicit TwiceReportingTask(NetworkEventQueue& events)
        : CNetworkEvent(CSetAdapterNameStatus(CMACAddress(std::string("02:56:58:00:00:09")))),
          m_events(events) {}
    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override {
        m_events.push(shared_from_this());
        setResultOK();
        m_events.push(shared_from_this());
        m_done = true;
        return 0;
    }
    bool Complete() override { return m_done; }
    bool Successful() override { return m_done; }
    bool PacketIndication(const CMACAddress&, const IPacket&) override { return false; }

private:
    NetworkEventQueue& m_events;
    bool m_done = false;
};

// A port that is never idle: each receive call offers frames back to back (a management
// frame of a kind no task takes, from ever new stations) until a receiver takes one or
// the test gives up, whatever its time limit and however often it is woken.
class FloodPort : public IPacketInterface, public IPacketInterfaceFactory {
public:
    FloodPort() : m_frame(60, 0) {
        const unsigned char head[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x56, 0x58, 0x77, 0x00,
                                      0x00, 0x88, 0xE1, 0x00, 0xFC, 0xA0, 0x00, 0x00, 0x00, 0xB0, 0x52};
        std::copy(std::begin(head), std::end(head), m_frame.begin());
    }

    uint64_t Offered() const { return m_offered; }
    void GiveUp() { m_giveUp = true; }
    bool GaveUp() const { return m_giveUp; }

    const std::set<CMACAddress>& GetAdapters() override { return m_adapters; }
    bool RefreshAdapters() override { return true; }
    bool SendPacket(const CMACAddress&, const IPacket&) override { return true; }
    bool ReceivePackets(IPacketReceiver& receiver, unsigned long) override {
        while (!m_giveUp) {
            const uint64_t n = ++m_offered;
            m_frame[10] = static_cast<unsigned char>(n >> 8);
            m_frame[11] = static_cast<unsigned char>(n);
            if (receiver.PacketIndication(kFloodNic, Frame(m_frame)))
                return true;
        }
        return false;
    }
    void StopReceiving() override {}
    bool SetPacketFilter(const IPacketFilter&) override { return true; }
    bool Release() override { return true; }

    IPacketInterface* CreatePacketInterface() override { return this; }
    IPacketInterface* CreatePacketInterface(const std::string&) override { return this; }
    IPacketInterface* CreatePacketInterface(const CMACAddress&) override { return this; }
    IPacketInterface* CreatePacketInterface(const std::set<CMACAddress>&) override { return this; }
    IPacketFilter* CreatePacketFilter(const std::string&) override { return nullptr; }

private:
    struct Frame : IPacket {
        explicit Frame(const std::vector<unsigned char>& bytes) : bytes(bytes) {}
        const unsigned char* Data() const override { return bytes.data(); }
        unsigned long Size() const override { return static_cast<unsigned long>(bytes.size()); }
        const std::vector<unsigned char>& bytes;
    };
    static inline const CMACAddress kFloodNic{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

    const std::set<CMACAddress> m_adapters{kFloodNic};
    std::vector<unsigned char> m_frame;
    std::atomic<uint64_t> m_offered{0};
    std::atomic<bool> m_giveUp{false};
};

// A network password change over three adapters whose only step throws.
class ThrowingPasswordChange : public CUserOperationTask<ThrowingPasswordChange, CSetNetworkPasswordStatus,
                                                         INetworkEvent::eSetNetworkPassword> {
public:
    explicit ThrowingPasswordChange(NetworkEventQueue& events) : CUserOperationTask(events, Status()) {
        AppendHandler(&ThrowingPasswordChange::Step);
    }

private:
    static CSetNetworkPasswordStatus Status() {
        CSetNetworkPasswordStatus status(CMACAddress(std::string("02:56:58:00:00:08")));
        status.setTotalCount(3);
        return status;
    }
    bool Step() { throw std::runtime_error("password change broke"); }
};

// Moves the stopped clock in steps until `done` holds.
bool AdvanceUntil(LayerFixture& f, uint64_t step, const std::function<bool()>& done) {
    return WaitUntil([&] {
        if (done())
            return true;
        f.port.Advance(step);
        std::this_thread::sleep_for(1ms);
        return done();
    });
}

// Positions of the lines in the log, in the order given; npos for a missing one.
std::vector<size_t> Positions(const std::string& log, const std::vector<std::string>& lines) {
    std::vector<size_t> positions;
    for (const std::string& line : lines)
        positions.push_back(log.find(line));
    return positions;
}

} // namespace

TEST(NetworkLayer, FirstUpdateHalfASecondAfterTheFirstPassAndTeardownInOrderWaitingForTheGatewayThread) {
    LayerFixture f;
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    auto options = LayerFixture::QuietOptions();
    // A gateway discovery that is still busy when the layer goes, and only ends on the
    // stop flag.
    std::atomic<bool> gatewaysAsked{false};
    options.gateways = [&](const std::atomic<bool>& stop) {
        gatewaysAsked = true;
        while (!stop)
            std::this_thread::sleep_for(1ms);
        return std::vector<std::string>{"02:56:58:00:00:02", "garbage", "02:56:58:00:00:01",
                                        "00:00:00:00:00:00", "02:56:58:00:00:02"};
    };
    const uint64_t start = f.clock.Now();
    f.Start(options);
    ASSERT_TRUE(WaitUntil([&] { return f.port.Receives() > 0 && gatewaysAsked; }));
    EXPECT_TRUE(f.Locked([](CNetwork::Detail& layer) { return layer.UpdatePending(); }));
    EXPECT_EQ(f.port.Refreshes(), 1); // once, at construction

    f.port.Advance(499);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(f.sink.Records().empty());
    f.port.Advance(1);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, 0));
    const auto update = f.sink.Of(INetworkEvent::eNetworkUpdate).at(0);
    EXPECT_EQ(update.at, start + 500);
    EXPECT_TRUE(update.devices.empty());
    EXPECT_FALSE(f.Locked([](CNetwork::Detail& layer) { return layer.UpdatePending(); }));
    EXPECT_TRUE(f.Locked([](CNetwork::Detail& layer) { return layer.Gateways().empty(); }));

    f.layer.reset();
    const std::string log = f.log.Text();
    const std::vector<size_t> order = Positions(
        log, {"[network] refresh gateways thread started...\n", "[network] stopping ip device monitor\n",
              "[network] canceling the packet interface receive loop\n",
              "[network] waiting for the packet interface receive loop to return\n",
              "[network] shutdown complete\n"});
    for (size_t i = 0; i < order.size(); ++i)
        ASSERT_NE(order[i], std::string::npos) << i << "\n" << log;
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << log;
    // The discovery ended on the stop flag and handed its set over before the layer was
    // gone: each gateway once, in ascending order.
    const std::vector<size_t> gateways =
        Positions(log, {"[network] gateway: 025658000001\n", "[network] gateway: 025658000002\n"});
    ASSERT_NE(gateways[0], std::string::npos) << log;
    EXPECT_LT(gateways[0], gateways[1]) << log;
    EXPECT_EQ(log.find("gateway: 025658000002", gateways[1] + 12), std::string::npos) << log;
}

TEST(NetworkLayer, GatewaysFoundAreSharedUnderTheLockAndTheThreadAsksNoUpdate) {
    LayerFixture f;
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    auto options = LayerFixture::QuietOptions();
    options.gateways = [](const std::atomic<bool>&) {
        return std::vector<std::string>{"02:56:58:00:00:07", "02:56:58:00:00:07"};
    };
    f.Start(options);
    ASSERT_TRUE(WaitUntil([&] { return f.port.Receives() > 0; }));
    ASSERT_TRUE(f.WaitLocked([](CNetwork::Detail& layer) { return !layer.Gateways().empty(); }));
    EXPECT_EQ(f.Locked([](CNetwork::Detail& layer) { return layer.Gateways(); }),
              std::set<CMACAddress>{CMACAddress(std::string("02:56:58:00:00:07"))});
    f.port.Advance(500);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, 0));
    f.port.Advance(5000);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.sink.Of(INetworkEvent::eNetworkUpdate).size(), 1u);
}

TEST(NetworkLayer, WorkerWaitsAtMostOnePeriodWhileTheMonitorRunsAndNeverSpinsInVirtualTime) {
    LayerFixture f;
    f.port.Simulate(CMACAddress(std::string("02:00:00:00:00:01")), R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  station 00:B0:52:10:00:02 160 150 0x21
adapter kitchen
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
)");
    const uint64_t start = f.clock.Now();
    f.Start();
    ASSERT_TRUE(WaitUntil([&] { return f.clock.Now() - start > 120000; }, 60s));
    const uint64_t receives = f.port.Receives();
    const std::vector<unsigned long> waits = f.port.Waits();
    f.layer.reset();
    // Two minutes of discovery, detail reads and parameter-block reads: the worker waits
    // for something every time, and passes a few times per monitor period on average.
    for (unsigned long wait : waits)
        ASSERT_LE(wait, 250u);
    EXPECT_LT(receives, 120u * 4 * 5) << receives;
    const auto updates = f.sink.Of(INetworkEvent::eNetworkUpdate);
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(nettest::FindInTree(updates.back().devices, CMACAddress(std::string("00:B0:52:10:00:02"))));
    EXPECT_FALSE(f.log.Has("worker passes"));
}

TEST(NetworkLayer, AWorkerThatWouldSpinPausesAfterAThousandPassesInASecond) {
    LayerFixture f;
    f.port.SetMode(CVirtualPort::Mode::Spinning); // every wait returns at once, the clock stands
    f.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return f.log.Has("[network] more than 1000 worker passes in a second, pausing\n"); }));
    const uint64_t before = f.port.Receives();
    std::this_thread::sleep_for(300ms);
    const uint64_t during = f.port.Receives() - before;
    EXPECT_LE(during, 300u / 10 + 5) << during; // one pass per pause of 10 ms
    // The next second of the clock counts afresh.
    f.clock.Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return f.port.Receives() - before > 900; }, 2s));
}

TEST(NetworkLayer, TasksHandedInRunFromTheNextPassAndCancelledOnesStopAtOnce) {
    LayerFixture f;
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    f.Start();
    ASSERT_TRUE(WaitUntil([&] { return f.port.Receives() > 0; }));

    // Handed in and cancelled before the worker's next pass: never runs.
    auto never = std::make_shared<CountingTask>();
    f.Locked([&](CNetwork::Detail& layer) {
        layer.StartTask(never, INetworkEvent::eAddRemoteAdapter);
        layer.StopTask(INetworkEvent::eAddRemoteAdapter);
    });
    // Handed in twice under the same tag: admitted once.
    auto pairing = std::make_shared<CountingTask>();
    auto other = std::make_shared<CountingTask>();
    f.Locked([&](CNetwork::Detail& layer) {
        layer.StartTask(pairing, INetworkEvent::eAddRemoteAdapter);
        layer.StartTask(pairing, INetworkEvent::eAddRemoteAdapter);
        layer.StartTask(other, INetworkEvent::eNone);
    });
    ASSERT_TRUE(WaitUntil([&] { return pairing->beats == 1 && other->beats == 1; }));
    ASSERT_TRUE(AdvanceUntil(f, 10, [&] { return pairing->beats >= 2; }));

    // Running and cancelled: no further beat, and the layer lets go of it.
    const int beaten = f.Locked([&](CNetwork::Detail& layer) {
        layer.StopTask(INetworkEvent::eAddRemoteAdapter);
        return pairing->beats.load();
    });
    const int otherBeaten = other->beats;
    ASSERT_TRUE(AdvanceUntil(f, 10, [&] { return other->beats >= otherBeaten + 3; }));
    EXPECT_EQ(pairing->beats, beaten);
    EXPECT_TRUE(WaitUntil([&] { return pairing.use_count() == 1; }));
    EXPECT_EQ(never->beats, 0);
    EXPECT_EQ(never.use_count(), 1);
    EXPECT_GT(other.use_count(), 1);

    // A layer torn down with a task still running drops it.
    f.layer.reset();
    EXPECT_EQ(other.use_count(), 1);
}

TEST(NetworkLayer, EventsReachTheSinkInOrderOutsideTheLockWithTheStatusOfTheMoment) {
    LayerFixture f;
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    f.Start();
    ASSERT_TRUE(WaitUntil([&] { return f.port.Receives() > 0; }));
    std::atomic<int> lockFree{0};
    f.sink.during = [&](const INetworkEvent&) {
        // Another thread can take the layer lock while the worker notifies.
        auto taken = std::async(std::launch::async, [&] {
            util::CCriticalSectionLocker lock(f.layer->Lock());
            return true;
        });
        lockFree += taken.wait_for(5s) == std::future_status::ready;
    };
    std::weak_ptr<TwiceReportingTask> watched;
    f.Locked([&](CNetwork::Detail& layer) {
        auto task = std::make_shared<TwiceReportingTask>(layer.Events());
        watched = task;
        layer.StartTask(task, INetworkEvent::eNone);
        layer.DataCollection();
        // Nowhere to write: the support document fails.
        CSupportInfoGenerateParams params;
        params.htmlFile = "/nonexistent/support.html";
        params.zipFile = "/nonexistent/support.zip";
        layer.SupportInfoGenerate(params);
    });
    // The support document first probes the networks for 1.5 s of the layer's clock; the
    // clock's moving also brings the first network update.
    const auto reports = [](const std::vector<nettest::CRecordingSink::Record>& all) {
        std::vector<nettest::CRecordingSink::Record> some;
        for (const auto& record : all)
            if (record.type != INetworkEvent::eNetworkUpdate)
                some.push_back(record);
        return some;
    };
    ASSERT_TRUE(f.sink.WaitFor([&](const auto& all) {
        f.port.Advance(50);
        return reports(all).size() >= 4;
    }));
    const auto all = f.sink.Records();
    const auto records = reports(all);
    ASSERT_EQ(records.size(), 4u);
    std::multiset<int> types;
    for (const auto& record : records)
        types.insert(record.type);
    EXPECT_EQ(types, (std::multiset<int>{2, 3, 9, 9}));
    for (const auto& record : records) {
        if (record.type == INetworkEvent::eSetAdapterName) {
            EXPECT_NE(record.body.find("<result>ok</result>"), std::string::npos) << record.body;
        } else if (record.type == INetworkEvent::eSupportInfoGenerate) {
            EXPECT_NE(record.body.find("<result>failed</result>"), std::string::npos) << record.body;
        }
    }
    EXPECT_EQ(lockFree, static_cast<int>(all.size()));
    // Reaped and delivered: nothing keeps the task.
    EXPECT_TRUE(WaitUntil([&] { return watched.expired(); }));
}

TEST(NetworkLayer, RefreshRunsOnTheWorkerWithANewMonitor) {
    LayerFixture f;
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    f.Start();
    ASSERT_TRUE(WaitUntil([&] { return f.port.Receives() > 0; }));
    const CKwelMonitor* first = f.Locked([](CNetwork::Detail& layer) { return &layer.Monitor(); });
    f.layer->RefreshNetwork();
    ASSERT_TRUE(WaitUntil([&] { return f.port.Refreshes() == 2; }));
    // The refresh, the admission of the update it asked for and its first beat are one
    // pass under the lock.
    EXPECT_NE(f.Locked([](CNetwork::Detail& layer) { return &layer.Monitor(); }), first);
    // Its observer call asked for an update, which comes half a second later.
    f.port.Advance(500);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, 0));
}

TEST(NetworkLayer, EveryMonitorHasAChannelEstimationTaskFedWithItsLinksAtEveryChange) {
    LayerFixture f;
    // The local adapter's link to the remote has no rate.
    f.port.Simulate(CMACAddress(std::string("02:00:00:00:00:01")), R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B
  station 00:B0:52:10:00:02 0 0 0x21
adapter garage
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B
  station 00:B0:52:10:00:01 0 0 0x21
)");
    f.Start();
    const std::string forced =
        "[channelestimation] force channel estimation for L 020000000001 @ 00B052100001 > "
        "00B052100002\n";
    const std::string sent = "[channelestimation] TX 00B052100001 AV FrameLoopback Req (Peer 00B052100002)\n";
    ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail&) { return f.log.Has(forced) && f.log.Has(sent); }))
        << f.log.Text();

    // A refresh brings a new monitor and a new task, which sees the link afresh.
    const auto count = [&](const std::string& line) {
        const std::string text = f.log.Text();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    ASSERT_EQ(count(forced), 1u) << "queued once while it stays at zero";
    f.layer->RefreshNetwork();
    ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail&) { return count(forced) == 2 && count(sent) >= 2; }))
        << f.log.Text();
}

TEST(NetworkLayer, TeardownEndsSoonWhileFramesKeepComing) {
    vxtest::CLogCapture log;
    vxtest::FakeClock clock;
    nettest::CRecordingSink sink(clock);
    FloodPort port;
    auto layer = std::make_shared<CNetwork::Detail>(sink, "", port, CNetwork::Detail::MonotonicClock(),
                                                    LayerFixture::QuietOptions());
    ASSERT_TRUE(WaitUntil([&] { return port.Offered() > 10000; }));

    // Should the worker never leave the flood, the port gives up after a while so that
    // the test ends (and fails).
    std::atomic<bool> gone{false};
    std::thread watchdog([&] {
        if (!WaitUntil([&] { return gone.load(); }, 20s))
            port.GiveUp();
    });
    const auto start = std::chrono::steady_clock::now();
    layer.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    gone = true;
    watchdog.join();
    EXPECT_FALSE(port.GaveUp());
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(log.Has("[network] shutdown complete\n"));
}

TEST(NetworkLayer, WhatATaskOrTheTreeBuildThrowsStaysOnTheWorker) {
    LayerFixture f;
    auto options = LayerFixture::QuietOptions();
    std::atomic<int> builds{0};
    options.buildTree = [&](const DeviceTreeInput& input) {
        if (++builds == 1)
            throw std::runtime_error("tree broke");
        return BuildDeviceTree(input);
    };
    f.Start(options);
    // The first build threw: logged, nothing sent, and the pending flag is cleared.
    ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail& layer) { return builds == 1 && !layer.UpdatePending(); }));
    EXPECT_TRUE(f.log.Has("[network] the device tree could not be built: tree broke\n"));
    EXPECT_TRUE(f.sink.Of(INetworkEvent::eNetworkUpdate).empty());
    // So the next change builds again.
    f.layer->OnFaqUpdate({});
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, 0));

    // A user operation that throws is stopped, its status ends as failed (every device
    // counted as failed), and the worker goes on with the next task.
    auto after = std::make_shared<CountingTask>();
    f.Locked([&](CNetwork::Detail& layer) {
        layer.StartTask(std::make_shared<ThrowingPasswordChange>(layer.Events()), INetworkEvent::eNone);
    });
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eSetNetworkPassword, 0));
    EXPECT_EQ(f.sink.Of(INetworkEvent::eSetNetworkPassword).at(0).outcome, "complete 3/0/3");
    EXPECT_TRUE(f.log.Has("[network] a task threw on a beat and is stopped: password change broke\n"));
    f.Locked([&](CNetwork::Detail& layer) { layer.StartTask(after, INetworkEvent::eNone); });
    EXPECT_TRUE(WaitUntil([&] { return after->beats > 0; }));
}

TEST(NetworkLayer, TheMonitorGoesOnAfterABeatThatThrew) {
    LayerFixture f;
    f.port.Simulate(CMACAddress(std::string("02:00:00:00:00:01")), R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B
)");
    f.port.ThrowOnSend(true);
    f.Start();
    const std::string dropped = "[network] the monitor threw on a beat, which is dropped: send broke\n";
    ASSERT_TRUE(WaitUntil([&] { return f.log.Has(dropped); })) << f.log.Text();
    f.port.ThrowOnSend(false);
    ASSERT_TRUE(f.sink.WaitFor([](const std::vector<nettest::CRecordingSink::Record>& records) {
        for (const auto& record : records)
            if (nettest::FindInTree(record.devices, CMACAddress(std::string("00:B0:52:10:00:01"))))
                return true;
        return false;
    })) << f.log.Text();
}
