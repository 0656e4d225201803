// Setting the network password of a local adapter and the remote adapters behind it, over
// mixed chip families, on a fake clock against the simulator core: which adapters are
// changed in which order, when the local adapter is left alone, and how every adapter is
// counted exactly once.

#include "GhnFixtures.h"
#include "tasks/CSetNetworkPasswordTask.h"
#include "tasks/CSpiritSetPairingPassword.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace tasktest;

namespace {

const CMACAddress kThunder2(0x00, 0xB0, 0x52, 0x10, 0x00, 0x02);
const CMACAddress kGhn3(0x02, 0x47, 0x48, 0x00, 0x00, 0x03);
const std::string kGhnPassword = "Cellar door";
const std::string kNewPassword = "Fresh network";

// Every adapter sits on the host's segment, so each answers whatever its network.
const char* const kConfig = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  reboot-ms 1000
adapter thunder2
  family thunder
  mac 00:B0:52:10:00:02
  local
  reboot-ms 1000
adapter gigle
  family gigle
  mac 00:1F:84:30:00:01
  local
  boot-message Gigle\nVersion 3.2.1\n
  reboot-ms 1000
adapter ghn1
  family ghn
  mac 02:47:48:00:00:01
  local
  ghn-password Cellar door
  reboot-ms 1000
adapter ghn2
  family ghn
  mac 02:47:48:00:00:02
  local
  ghn-password Cellar door
  reboot-ms 1000
adapter ghn3
  family ghn
  mac 02:47:48:00:00:03
  local
  ghn-password Cellar door
  reboot-ms 1000
)";

const CKwelDevice::teType kTypeThunder = CKwelDevice::eTypeThunder, kTypeGigle = CKwelDevice::eTypeGigle,
                          kTypeGhn = CKwelDevice::eTypeSpirit;

// The outcome of one run, kept on the heap because the task's callbacks hold its address. Status()
// needs a queued event: on an empty queue front() has nothing to return.
struct Run {
    NetworkEventQueue events;
    int callbacks = 0;
    std::map<CMACAddress, int> keyLookups;
    uint64_t took = 0;

    const CSetNetworkPasswordStatus& Status() const {
        return *events.front()->GetXmlMessage().getMessage<CSetNetworkPasswordStatus>();
    }
};

// Runs the task over `devices` (the local adapter last) with the simulator's faults.
std::unique_ptr<Run> RunTask(CTaskBench& bench,
                             const std::vector<std::pair<CMACAddress, CKwelDevice::teType>>& devices,
                             const CMACAddress& domainMaster, const std::string& faults = "") {
    bench.LoadSim(kConfig);
    if (!faults.empty()) {
        EXPECT_EQ(bench.sim.Control(faults), "ok\n");
    }
    auto run = std::make_unique<Run>();
    // Every entry, the local adapter too, is given the remote topology, so it is the place at the
    // end of the list that marks the local one.
    std::vector<CKwelDevice> list;
    for (const auto& device : devices)
        list.emplace_back(device.first, device.second, CKwelDevice::eTopologyRemote);
    Run* r = run.get();
    // The task is itself the queued event, hence the shared_ptr: the queue keeps it alive after
    // this function returns, and Status() reads from it then. It was given the bench too, so a
    // test declares its bench before the run and destroys it after. The last argument reads the
    // fake clock, so long waits take no real time.
    auto task = std::make_shared<CSetNetworkPasswordTask>(
        run->events, [r] { ++r->callbacks; }, bench, kHost, list,
        [r](const CMACAddress& mac) {
            ++r->keyLookups[mac];
            return GhnTools::CfgLayerKey(kGhnPassword);
        },
        kNewPassword, domainMaster, [&bench] { return static_cast<unsigned long>(bench.clock.Now()); });
    run->took = bench.Run(*task);
    // Success of the task means that it ran to its end; how the adapters fared is found only in
    // the counts of the status.
    EXPECT_TRUE(task->Successful());
    EXPECT_EQ(run->callbacks, 1);
    EXPECT_EQ(run->events.size(), 1u) << "one event, at the end";
    if (!run->events.empty()) {
        EXPECT_EQ(run->events.front().get(), static_cast<INetworkEvent*>(task.get()));
        EXPECT_EQ(run->Status().getStatus(), "complete");
        EXPECT_EQ(run->Status().getTotalCount(), static_cast<int>(devices.size()));
        EXPECT_EQ(run->Status().getSuccessCount() + run->Status().getFailedCount(),
                  static_cast<int>(devices.size()));
        // This takes the last entry, so `devices` must not be empty; the empty list has a test
        // that builds its task by hand.
        EXPECT_EQ(run->Status().getMACAddress(), devices.back().first);
    }
    return run;
}

// The first time (ms after the start) a request reached the adapter, or -1.
long FirstSentTo(const CTaskBench& bench, const CMACAddress& mac) {
    for (const Sent& s : bench.sent)
        if (sim::GetMac(s.frame, 0) == mac)
            return static_cast<long>(s.at);
    return -1;
}

Bytes StoredNmk(const CTaskBench& bench, const char* adapter) {
    const sim::CSimAdapter& a = *const_cast<CTaskBench&>(bench).sim.Find(adapter);
    // For a HomePlug AV adapter the key is read as 16 bytes at offset 100 of its stored PIB, so
    // the tests see what was saved.
    return a.IsHpav() ? sim::GetRange(a.PibOf(a.stored), 100, 16) : a.Nmk();
}

} // namespace

TEST(SetNetworkPassword, MixedFamiliesWithAFailingRemoteLeaveAHomePlugAvLocalAdapterAlone) {
    CTaskBench bench;
    auto run = RunTask(bench,
                       {{kThunder2, kTypeThunder},
                        {kGigle, kTypeGigle},
                        {kGhn, kTypeGhn},
                        {kGhnRemote, kTypeGhn},
                        {kThunder, kTypeThunder}},
                       kGhnRemote, "adapter gigle\nsilent on\n");
    EXPECT_EQ(run->Status().getSuccessCount(), 3) << "Thunder, G.hn and the domain master changed";
    EXPECT_EQ(run->Status().getFailedCount(), 2) << "the Gigle remote and the local adapter left alone";
    // One failed remote is enough to hold back the local change here, so no frame at all goes to
    // the local adapter, and it counts as the second failure beside the silent Gigle.
    EXPECT_EQ(FirstSentTo(bench, kThunder), -1);
    const Bytes fresh = sim::NmkFromPassword(kNewPassword);
    EXPECT_EQ(StoredNmk(bench, "thunder2"), fresh);
    EXPECT_NE(StoredNmk(bench, "thunder"), fresh);
    EXPECT_EQ(bench.sim.Find("ghn1")->network,
              GhnTasks::CSpiritSetPairingPassword::CalcDomainName(kNewPassword));
    // A domain master that was never addressed would give -1 and fail this check as well.
    EXPECT_GT(FirstSentTo(bench, kGhnRemote), FirstSentTo(bench, kGhn))
        << "the domain master after the others";
    // The key is looked up for each device, also for those that are not G.hn and for the untouched
    // local one.
    for (const CMACAddress& mac : {kThunder, kThunder2, kGigle, kGhn, kGhnRemote})
        EXPECT_EQ(run->keyLookups[mac], 1);
}

TEST(SetNetworkPassword, GhnLocalAdapterIsChangedAndEveryRemoteAwaitedByItsFamily) {
    CTaskBench bench;
    auto run = RunTask(bench,
                       {{kThunder2, kTypeThunder},
                        {kThunder, kTypeThunder},
                        {kGigle, kTypeGigle},
                        {kGhnRemote, kTypeGhn},
                        {kGhn, kTypeGhn}},
                       kGhn, "adapter thunder\nsilent on\n");
    // Unlike with a HomePlug AV local adapter, a silent remote does not stop the change here: the
    // G.hn local adapter is changed and counted with the other three.
    EXPECT_EQ(run->Status().getFailedCount(), 1) << "the silent Thunder remote, after its wait";
    EXPECT_EQ(run->Status().getSuccessCount(), 4);
    // This is a lower bound, since the wait for the silent adapter comes on top of the steps
    // before it.
    EXPECT_GE(run->took, 90000u);
    EXPECT_EQ(bench.sim.Find("ghn1")->network,
              GhnTasks::CSpiritSetPairingPassword::CalcDomainName(kNewPassword));
    // After the local change: the Gigle liveness request, the Thunder one, the G.hn probe.
    const long local = static_cast<long>(GhnTimes(bench, kWriteRequest).back());
    auto after = [&](const CMACAddress& mac, auto accept) {
        for (const Sent& s : bench.sent)
            if (static_cast<long>(s.at) >= local && sim::GetMac(s.frame, 0) == mac && accept(s))
                return true;
        return false;
    };
    EXPECT_TRUE(after(kGigle, [](const Sent& s) { return s.Type() == 0xA04C; }));
    EXPECT_TRUE(after(kThunder2, [](const Sent& s) { return s.Type() == 0xA000; }));
    EXPECT_TRUE(after(kGhnRemote, [](const Sent& s) { return GhnOpcode(s.frame) == kReadRequest; }));
}

TEST(SetNetworkPassword, GhnNetworkCountsEachRemoteByItsPairingWhenTheLocalFails) {
    CTaskBench bench;
    auto run = RunTask(bench, {{kGhnRemote, kTypeGhn}, {kGhn3, kTypeGhn}, {kGhn, kTypeGhn}}, kGhn3,
                       "adapter ghn1\nsilent on\nadapter ghn2\nsilent on\n");
    // The domain master answered its own pairing and keeps that success although the local adapter
    // then fails.
    EXPECT_EQ(run->Status().getSuccessCount(), 1) << "the domain master";
    EXPECT_EQ(run->Status().getFailedCount(), 2) << "the silent remote and the silent local adapter";
    EXPECT_TRUE(GhnFrames(bench, kReadRequest).empty()) << "no wait after a failed local change";
}

TEST(SetNetworkPassword, SmallNetworks) {
    struct Case {
        const char* what;
        std::vector<std::pair<CMACAddress, CKwelDevice::teType>> devices;
        CMACAddress domainMaster;
        std::string faults;
        int success;
    };
    // A lone device is the local one, with no remote that could hold it back. In the last case the
    // type 7 matches no family used here: that remote fails, the HomePlug AV local adapter is then
    // left alone, and neither of the two succeeds.
    const std::vector<Case> cases = {
        {"Thunder alone", {{kThunder, kTypeThunder}}, CMACAddress::Null(), "", 1},
        {"silent Thunder alone",
         {{kThunder, kTypeThunder}},
         CMACAddress::Null(),
         "adapter thunder\nsilent on\n",
         0},
        {"G.hn alone", {{kGhn, kTypeGhn}}, kGhn, "", 1},
        {"G.hn local domain master",
         {{kGhnRemote, kTypeGhn}, {kGhn3, kTypeGhn}, {kGhn, kTypeGhn}},
         kGhn,
         "",
         3},
        {"remote of no family",
         {{kThunder2, static_cast<CKwelDevice::teType>(7)}, {kThunder, kTypeThunder}},
         CMACAddress::Null(),
         "",
         0},
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        auto run = RunTask(bench, c.devices, c.domainMaster, c.faults);
        EXPECT_EQ(run->Status().getSuccessCount(), c.success) << c.what;
    }
}

TEST(SetNetworkPassword, EmptyListIsReportedAtOnce) {
    CTaskBench bench;
    NetworkEventQueue events;
    int callbacks = 0;
    // The clock argument is left to its default. With nothing to change, the event is queued
    // within the first tick, at 0 ms, with a total of 0 and no frame sent.
    auto task = std::make_shared<CSetNetworkPasswordTask>(
        events, [&] { ++callbacks; }, bench, kHost, std::vector<CKwelDevice>(),
        [](const CMACAddress&) { return GhnTools::CfgLayerKey(); }, kNewPassword, CMACAddress::Null());
    EXPECT_EQ(bench.Run(*task), 0u);
    ASSERT_EQ(events.size(), 1u);
    const auto& status = *events.front()->GetXmlMessage().getMessage<CSetNetworkPasswordStatus>();
    EXPECT_EQ(status.getStatus(), "complete");
    EXPECT_EQ(status.getTotalCount(), 0);
    EXPECT_TRUE(bench.sent.empty());
}
