// The user-operation tasks that are their own status events (pairing, removal, factory
// reset, renaming, the G.hn device password and identification) on a fake clock against
// the simulator core: each ends with the status the client expects, pushed once (or once
// per pulse).

#include "GhnFixtures.h"
#include "messages/CDeviceOperationStatus.h"
#include "tasks/CAddRemoteAdapterTask.h"
#include "tasks/CIdentifyDeviceTask.h"
#include "tasks/CPulseUserEventTask.h"
#include "tasks/CRemoveAdapterTask.h"
#include "tasks/CResetAdapterToFactoryDefaultsTask.h"
#include "tasks/CSetAdapterNameTask.h"
#include "tasks/CUseEncryptionPasswordTask.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace tasktest;
using sim::CSimAdapter;

namespace {

// Must stay equal to the ghn-password line in kConfig; the key made from it is the one the
// simulated G.hn adapter accepts.
const std::string kGhnPassword = "Cellar door";

// One adapter for each family the tasks treat differently, plus a remote one. Its security-id is
// the one addRemote passes on, and its own password differs from the local adapter's. The tests
// find adapters by these names, and the fault lines address them by the same names.
const char* const kConfig = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  password HomePlugAV
  user-name Hall
  reboot-ms 1000
adapter remote
  family thunder
  mac 00:B0:52:10:00:09
  password Somebody else
  security-id QQQQ-RRRR-SSSS-TTTT
adapter gigle
  family gigle
  mac 00:1F:84:30:00:01
  local
  boot-message Gigle\nVersion 3.2.1\n
  reboot-ms 1000
adapter ghn
  family ghn
  mac 02:47:48:00:00:01
  local
  ghn-password Cellar door
  ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS text PLC
  reboot-ms 1000
)";

GhnTools::CfgLayerKey GhnKey() {
    return GhnTools::CfgLayerKey(kGhnPassword);
}

// The event must carry a CDeviceOperationStatus, as the result is dereferenced at once. The tests
// therefore check the queue size with ASSERT_EQ before they look at an event.
const CDeviceOperationStatus& StatusOf(const INetworkEvent& event) {
    return *event.GetXmlMessage().getMessage<CDeviceOperationStatus>();
}

// What one run of a user operation left: the events pushed and the addresses the callback got.
struct Outcome {
    // The tasks push into this queue by reference and the callbacks append to the list beside it,
    // so an Outcome has to outlive the run of its task.
    NetworkEventQueue events;
    std::vector<CMACAddress> called;
    uint64_t finished = 0;
};

// The tables list operations before any bench exists. Each entry is therefore a function that
// builds its task once the case has its own bench and Outcome.
typedef std::function<std::shared_ptr<IPacketTask>(Outcome&, CTaskBench&)> MakeOperation;

} // namespace

TEST(UserOperationTasks, RemovalPasswordFollowsTheTemplate) {
    struct Case {
        const char* rule;
        std::string password;
    };
    const std::string mac = "00:B0:52:10:00:01";
    // Each full %MAC% is replaced, also when it occurs twice. Without the closing percent sign the
    // text stays as it is, and in %%MAC%% only the inner part is taken, which leaves one percent
    // sign on either side.
    for (const Case& c :
         {Case{"%MAC%", mac}, Case{"gone-%MAC%-%MAC%", "gone-" + mac + "-" + mac}, Case{"fixed", "fixed"},
          Case{"", ""}, Case{"%MAC", "%MAC"}, Case{"%%MAC%%", "%" + mac + "%"}})
        EXPECT_EQ(CRemoveAdapterTask::RemovalPassword(c.rule, kThunder), c.password) << c.rule;
}

TEST(UserOperationTasks, EachOperationEndsWithOneCompleteEvent) {
    // A key of five bytes cannot be used to build a G.hn request, which gives the cases where
    // nothing is sent at all.
    const unsigned char shortKey[5] = {1, 2, 3, 4, 5};
    // The arguments are captured by value because the inner function runs long after this call has
    // returned. Only the Outcome is held by reference, for the callback.
    auto remove = [](CMACAddress mac, CKwelDevice::teType type, GhnTools::CfgLayerKey key = GhnKey()) {
        return MakeOperation([=](Outcome& o, CTaskBench& bench) {
            return std::make_shared<CRemoveAdapterTask>(
                o.events, [&o](const CMACAddress& m) { o.called.push_back(m); }, bench, kHost,
                Device(mac, type), key);
        });
    };
    auto reset = [](CMACAddress mac, CKwelDevice::teType type, GhnTools::CfgLayerKey key = GhnKey()) {
        return MakeOperation([=](Outcome& o, CTaskBench& bench) {
            return std::make_shared<CResetAdapterToFactoryDefaultsTask>(
                o.events, [&o](const CMACAddress& m) { o.called.push_back(m); }, bench, kHost,
                Device(mac, type), key);
        });
    };
    // Renaming takes no callback, so its cases expect an empty address list even when the result
    // is ok.
    auto rename = [](CMACAddress mac, CKwelDevice::teType type, std::string name) {
        return MakeOperation([=](Outcome& o, CTaskBench& bench) {
            return std::make_shared<CSetAdapterNameTask>(o.events, bench, kHost, Device(mac, type), GhnKey(),
                                                         name);
        });
    };
    // The security ID is that of the adapter named remote in kConfig, while the request goes
    // through the local device given here.
    auto addRemote = [](CMACAddress mac, CKwelDevice::teType type) {
        return MakeOperation([=](Outcome& o, CTaskBench& bench) {
            return std::make_shared<CAddRemoteAdapterTask>(o.events, bench, kHost, Device(mac, type),
                                                           "QQQQ-RRRR-SSSS-TTTT");
        });
    };
    // Status is the address the event must report. Callback tells whether that address must also
    // be handed to the callback, and sends whether any frame may leave the host.
    struct Case {
        const char* what;
        MakeOperation make;
        const char* fault; // simulator lines, or none
        INetworkEvent::Type type;
        CMACAddress status;
        std::string result;
        bool callback;
        bool sends;
    };
    const CKwelDevice::teType thunder = CKwelDevice::eTypeThunder, ghn = CKwelDevice::eTypeSpirit;
    // HomePlug AV needs a confirmed operation for ok, so a silent thunder gives a timeout and no
    // callback. Where a request cannot be built, as with an unknown family, an unusable key or a
    // name of 1500 characters, the result is also a timeout, but with nothing sent.
    const std::vector<Case> cases = {
        {"remove thunder", remove(kThunder, thunder), nullptr, INetworkEvent::eRemoveAdapter, kThunder, "ok",
         true, true},
        {"remove silent thunder", remove(kThunder, thunder), "adapter thunder\nsilent on\n",
         INetworkEvent::eRemoveAdapter, kThunder, "timeout", false, true},
        {"remove ghn", remove(kGhn, ghn), nullptr, INetworkEvent::eRemoveAdapter, kGhn, "ok", true, true},
        // A G.hn adapter may leave or restart before it answers: a request that went out
        // counts as done, whatever comes back; one that could not be built never left.
        {"remove silent ghn", remove(kGhn, ghn), "adapter ghn\nsilent on\n", INetworkEvent::eRemoveAdapter,
         kGhn, "ok", true, true},
        {"remove ghn, refused", remove(kGhn, ghn), "adapter ghn\nstatus 1\n", INetworkEvent::eRemoveAdapter,
         kGhn, "ok", true, true},
        {"remove ghn, key unusable", remove(kGhn, ghn, GhnTools::CfgLayerKey(shortKey, 5)), nullptr,
         INetworkEvent::eRemoveAdapter, kGhn, "timeout", false, false},
        {"remove family 7", remove(kThunder, static_cast<CKwelDevice::teType>(7)), nullptr,
         INetworkEvent::eRemoveAdapter, kThunder, "timeout", false, false},
        {"reset thunder", reset(kThunder, thunder), nullptr, INetworkEvent::eResetAdapterToFactoryDefaults,
         kThunder, "ok", true, true},
        {"reset silent thunder", reset(kThunder, thunder), "adapter thunder\nsilent on\n",
         INetworkEvent::eResetAdapterToFactoryDefaults, kThunder, "timeout", false, true},
        {"reset ghn", reset(kGhn, ghn), nullptr, INetworkEvent::eResetAdapterToFactoryDefaults, kGhn, "ok",
         true, true},
        {"reset silent ghn", reset(kGhn, ghn), "adapter ghn\nsilent on\n",
         INetworkEvent::eResetAdapterToFactoryDefaults, kGhn, "ok", true, true},
        {"reset ghn, refused", reset(kGhn, ghn), "adapter ghn\nstatus 1\n",
         INetworkEvent::eResetAdapterToFactoryDefaults, kGhn, "ok", true, true},
        {"reset ghn, key unusable", reset(kGhn, ghn, GhnTools::CfgLayerKey(shortKey, 5)), nullptr,
         INetworkEvent::eResetAdapterToFactoryDefaults, kGhn, "timeout", false, false},
        {"rename thunder", rename(kThunder, thunder, "Attic"), nullptr, INetworkEvent::eSetAdapterName,
         kThunder, "ok", false, true},
        {"rename gigle", rename(kGigle, CKwelDevice::eTypeGigle, "Attic"), nullptr,
         INetworkEvent::eSetAdapterName, kGigle, "ok", false, true},
        {"rename ghn", rename(kGhn, ghn, "Attic"), nullptr, INetworkEvent::eSetAdapterName, kGhn, "ok", false,
         true},
        {"rename silent ghn", rename(kGhn, ghn, "Attic"), "adapter ghn\nsilent on\n",
         INetworkEvent::eSetAdapterName, kGhn, "timeout", false, true},
        {"rename ghn, name over the frame", rename(kGhn, ghn, std::string(1500, 'n')), nullptr,
         INetworkEvent::eSetAdapterName, kGhn, "timeout", false, false},
        {"add remote", addRemote(kThunder, thunder), nullptr, INetworkEvent::eAddRemoteAdapter, kThunder,
         "ok", false, true},
        {"add remote through ghn", addRemote(kGhn, ghn), nullptr, INetworkEvent::eAddRemoteAdapter, kGhn,
         "timeout", false, false},
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        if (c.fault) {
            // A fault line the simulator did not accept would leave a healthy adapter behind and
            // make the case test something else, so it stops here.
            ASSERT_EQ(bench.sim.Control(c.fault), "ok\n");
        }
        Outcome o;
        const std::shared_ptr<IPacketTask> task = c.make(o, bench);
        EXPECT_TRUE(o.events.empty()) << c.what << ": nothing before the outcome";
        // An upper bound on the fake clock, enough for the restarts; the exact duration is not the
        // point of this test.
        EXPECT_LE(bench.Run(*task), 60000u) << c.what;
        EXPECT_TRUE(task->Successful()) << c.what << ": the sequence ends successfully whatever the result";
        ASSERT_EQ(o.events.size(), 1u) << c.what;
        const INetworkEvent& event = *o.events.front();
        // Event and task are two bases of one object, so the event pointer is cast across to the
        // task base before the addresses are compared.
        EXPECT_EQ(dynamic_cast<const IPacketTask*>(&event), task.get())
            << c.what << ": the task is its own event";
        EXPECT_EQ(event.GetType(), c.type) << c.what;
        EXPECT_EQ(StatusOf(event).getStatus(), "complete") << c.what;
        EXPECT_EQ(StatusOf(event).getResult(), c.result) << c.what;
        EXPECT_EQ(StatusOf(event).getMACAddress(), c.status) << c.what;
        // Comparing the whole list also catches a second call or a call with another address.
        EXPECT_EQ(o.called, c.callback ? std::vector<CMACAddress>{c.status} : std::vector<CMACAddress>())
            << c.what;
        // This separates a timeout after an unanswered request from one where no request could be
        // built, which the client sees as the same result.
        EXPECT_EQ(!bench.sent.empty(), c.sends) << c.what;
    }
}

// A G.hn removal or reset whose request the port refused never reached the adapter: it
// times out, and the adapter is not dropped from the lists.
TEST(UserOperationTasks, GhnRequestsThePortRefusedAreNotTakenAsSent) {
    for (const bool removal : {true, false}) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        // Unlike a silent adapter, where the frame does leave and a G.hn removal ends with ok,
        // here the port itself turns every send down.
        bench.refuseSends = true;
        Outcome o;
        const auto done = [&o](const CMACAddress& m) { o.called.push_back(m); };
        std::shared_ptr<IPacketTask> task;
        if (removal)
            task = std::make_shared<CRemoveAdapterTask>(o.events, done, bench, kHost,
                                                        Device(kGhn, CKwelDevice::eTypeSpirit), GhnKey());
        else
            task = std::make_shared<CResetAdapterToFactoryDefaultsTask>(
                o.events, done, bench, kHost, Device(kGhn, CKwelDevice::eTypeSpirit), GhnKey());
        EXPECT_LE(bench.Run(*task), 60000u);
        ASSERT_EQ(o.events.size(), 1u);
        EXPECT_EQ(StatusOf(*o.events.front()).getResult(), "timeout") << removal;
        EXPECT_TRUE(o.called.empty()) << removal;
    }
}

TEST(UserOperationTasks, OperationsReachTheAdapter) {
    // All five runs share this Outcome, so the queue grows by one event per run up to the count
    // checked at the end.
    Outcome o;
    // The bench is handed back because the simulated adapter lives in it. Each new assignment to
    // bench destroys the previous one, so the adapter's state must be read before the next run.
    auto run = [&](const MakeOperation& make) {
        auto bench = std::make_unique<CTaskBench>();
        bench->LoadSim(kConfig);
        auto task = make(o, *bench);
        bench->Run(*task);
        EXPECT_TRUE(task->Successful());
        return bench;
    };
    auto bench = run([](Outcome& o, CTaskBench& b) {
        return std::make_shared<CRemoveAdapterTask>(o.events, nullptr, b, kHost,
                                                    Device(kThunder, CKwelDevice::eTypeThunder), GhnKey());
    });
    // This reference points into the current bench and is good only until bench is assigned again
    // below.
    const CSimAdapter& thunder = *bench->sim.Find("thunder");
    // The 16 bytes at offset 100 of the stored parameter block hold the network key. It must equal
    // the key derived from the MAC text with colons. The task gets no callback here and must work
    // without one.
    EXPECT_EQ(sim::GetRange(thunder.PibOf(thunder.stored), 100, 16),
              sim::NmkFromPassword("00:B0:52:10:00:01"))
        << "the default removal password is the adapter's MAC text";

    bench = run([](Outcome& o, CTaskBench& b) {
        return std::make_shared<CRemoveAdapterTask>(o.events, nullptr, b, kHost,
                                                    Device(kGhn, CKwelDevice::eTypeSpirit), GhnKey());
    });
    // The simulator marks an adapter that has left with its own address, written without colons,
    // so this shows that the leave request was carried out and not just sent.
    EXPECT_EQ(bench->sim.Find("ghn")->network, "left:024748000001");

    bench = run([](Outcome& o, CTaskBench& b) {
        return std::make_shared<CSetAdapterNameTask>(
            o.events, b, kHost, Device(kThunder, CKwelDevice::eTypeThunder), GhnKey(), "Den");
    });
    // The name is a text field of 64 bytes at offset 116, and the old value from kConfig was Hall.
    EXPECT_EQ(sim::GetText(bench->sim.Find("thunder")->Pib(), 116, 64), "Den");
    EXPECT_EQ(bench->sim.Find("thunder")->reboots, 1u) << "renaming restarts a HomePlug AV adapter";

    bench = run([](Outcome& o, CTaskBench& b) {
        return std::make_shared<CSetAdapterNameTask>(o.events, b, kHost,
                                                     Device(kGhn, CKwelDevice::eTypeSpirit), GhnKey(), "Den");
    });
    // A G.hn adapter keeps its name as a named parameter instead, and the value is the bare text
    // without a closing zero.
    EXPECT_EQ(bench->sim.Find("ghn")->ghnParams["NODE.GENERAL.DEVICE_NAME"].value, (Bytes{'D', 'e', 'n'}));

    bench = run([](Outcome& o, CTaskBench& b) {
        return std::make_shared<CResetAdapterToFactoryDefaultsTask>(
            o.events, nullptr, b, kHost, Device(kGhn, CKwelDevice::eTypeSpirit), GhnKey());
    });
    EXPECT_EQ(bench->sim.Find("ghn")->factoryResets, 1u);
    EXPECT_EQ(o.events.size(), 5u);
}

TEST(UserOperationTasks, EncryptionPasswordIsKeptOnlyWhenTheAdapterTakesIt) {
    const std::string emptyKey = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    struct Case {
        const char* fault;
        std::string password;
        std::string result;
    };
    // The product class read decides the case: if that parameter fails, the password counts as bad
    // even though it is the right one. An adapter that answers after 1200 ms is as good as silent,
    // since the task has given up by then.
    const std::vector<Case> cases = {
        {nullptr, kGhnPassword, "ok"},
        {nullptr, "Not the cellar", "bad_password"},
        {"ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS fail", kGhnPassword, "bad_password"},
        {"silent on", kGhnPassword, "timeout"},
        {"delay-ms 1200", kGhnPassword, "timeout"},
        {"ghn-key E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855", "", "ok"},
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        if (c.fault) {
            ASSERT_EQ(bench.sim.Control(std::string("adapter ghn\n") + c.fault + "\n"), "ok\n");
        }
        NetworkEventQueue events;
        std::vector<std::pair<CMACAddress, util::CSecureText>> stored;
        // Declared before it is built because the callback captures it by reference and asks it
        // for its status while the task runs.
        std::shared_ptr<CUseEncryptionPasswordTask> task;
        task = std::make_shared<CUseEncryptionPasswordTask>(
            events,
            [&](const CMACAddress& mac, const util::CSecureText& password) {
                // The password must be handed over first, so that a client who sees the final
                // status can rely on it being stored already.
                EXPECT_EQ(task->getStatus(), "running") << "handed over before the status is set";
                stored.emplace_back(mac, password);
            },
            bench, kHost, Device(kGhn, CKwelDevice::eTypeSpirit), c.password);
        EXPECT_LE(bench.Run(*task), 1000u);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front()->GetType(), INetworkEvent::eUseEncryptionPassword);
        EXPECT_EQ(StatusOf(*events.front()).getResult(), c.result)
            << c.password << " " << (c.fault ? c.fault : "");
        EXPECT_EQ(StatusOf(*events.front()).getMACAddress(), kGhn);
        if (c.result == "ok")
            EXPECT_EQ(stored, (std::vector<std::pair<CMACAddress, util::CSecureText>>{{kGhn, c.password}}));
        else
            EXPECT_TRUE(stored.empty()) << c.result;
        // Even a silent adapter is asked no more than twice within the time limit.
        EXPECT_LE(GhnTimes(bench, kReadRequest).size(), 2u);
        // Short passwords are left out of the search: an empty one would be found in any log, and
        // a very short one could turn up by chance.
        EXPECT_FALSE(c.password.size() > 3 && bench.log.Has(c.password)) << "the password is not logged";
    }
}

TEST(UserOperationTasks, IdentifyPulsesAHomePlugAvAdapter121Times) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    NetworkEventQueue events;
    auto task = std::make_shared<CIdentifyDeviceTask>(events, bench, kHost,
                                                      Device(kThunder, CKwelDevice::eTypeThunder), GhnKey());
    // At every pulse the client has one "running" event per pulse before it.
    size_t pulses = 0;
    // The script runs for every request sent and adds no answer of its own; the simulator still
    // confirms each pulse. At the first pulse the queue is empty, at the second it holds one
    // event, and at the last 120.
    bench.script = [&](const Bytes&) {
        EXPECT_EQ(events.size(), pulses);
        EXPECT_EQ(task->getStatus(), "running");
        ++pulses;
        return std::vector<CTaskBench::Answer>();
    };
    const uint64_t took = bench.Run(*task);
    EXPECT_EQ(pulses, 121u);
    const auto times = bench.Times(0xA0BC);
    ASSERT_EQ(times.size(), 121u);
    EXPECT_EQ(times[1] - times[0], 1000u) << "a pause of 1000 ms after each confirmed pulse";
    // The pause also follows the last pulse: it goes out at 120,000 ms and the task ends at
    // 121,000 ms.
    EXPECT_EQ(took, times.back() + 1000);
    EXPECT_EQ(bench.sim.Find("thunder")->gpioEvents, 121u);
    // One event follows each pulse: 120 while the task is running and a last one when it is
    // complete.
    ASSERT_EQ(events.size(), 121u);
    for (size_t i = 0; i < events.size(); ++i, events.pop())
        EXPECT_EQ(events.front().get(), static_cast<INetworkEvent*>(task.get()));
    EXPECT_EQ(task->getStatus(), "complete");
    EXPECT_EQ(task->getResult(), "ok");
}

TEST(UserOperationTasks, IdentifyEndsAtTheFirstUnconfirmedPulse) {
    // The time is exact here because it shows which limits and pauses apply. A thunder pulse that
    // is refused is resent up to 1500 ms and then followed by the pause of 250 ms, which gives
    // 1750. A G.hn adapter gets no pause: 0 ms when it answers, 1500 when it does not.
    struct Case {
        CMACAddress mac;
        CKwelDevice::teType type;
        const char* fault;
        std::string result;
        uint64_t took;
    };
    // A failed pulse is reported after the pause that follows every pulse.
    for (const Case& c :
         {Case{kThunder, CKwelDevice::eTypeThunder, "adapter thunder\nstatus 1\n", "failed", 1750},
          Case{kGhn, CKwelDevice::eTypeSpirit, nullptr, "ok", 0},
          Case{kGhn, CKwelDevice::eTypeSpirit, "adapter ghn\nsilent on\n", "failed", 1500}}) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        if (c.fault)
            bench.sim.Control(c.fault);
        NetworkEventQueue events;
        // The last argument is the pause between pulses in milliseconds. It is set to 250 so that
        // it can be told apart from the 500 ms between resends.
        auto task =
            std::make_shared<CIdentifyDeviceTask>(events, bench, kHost, Device(c.mac, c.type), GhnKey(), 250);
        EXPECT_EQ(bench.Run(*task), c.took) << c.result;
        ASSERT_EQ(events.size(), 1u) << c.result;
        EXPECT_EQ(StatusOf(*events.front()).getResult(), c.result);
        EXPECT_EQ(StatusOf(*events.front()).getStatus(), "complete");
        if (c.type == CKwelDevice::eTypeThunder)
            EXPECT_EQ(bench.Times(0xA0BC), (std::vector<uint64_t>{0, 500, 1000}))
                << "resent until the time limit";
        else
            EXPECT_EQ(
                RequestEntries(bench.sent.at(0).frame, sim::GhnKeyFromPassword(kGhnPassword)).at(0).value,
                Bytes{1});
    }

    // With a shorter pause the pulses follow one another faster.
    CTaskBench bench;
    bench.LoadSim(kConfig);
    NetworkEventQueue events;
    auto task = std::make_shared<CIdentifyDeviceTask>(
        events, bench, kHost, Device(kThunder, CKwelDevice::eTypeThunder), GhnKey(), 20);
    bench.Run(*task);
    const auto times = bench.Times(0xA0BC);
    ASSERT_EQ(times.size(), 121u);
    // The first pulse goes out at 0, so 121 pulses have 120 pauses between them and the last is
    // sent at 2400 ms.
    EXPECT_EQ(times.back(), 120u * 20);
}

TEST(UserOperationTasks, PulseCountsOnlyTheDevicesConfirmOnTheHostInterface) {
    CTaskBench bench;
    bench.LoadSim(kConfig);
    HomePlugAvTasks::CPulseUserEventTask pulse(bench, kHost, kThunder);
    // Called directly instead of through bench.Run, so the request goes out but its answer is not
    // delivered to the task. The test can then take the confirm from the simulator and hand it
    // over in altered forms.
    pulse.Drumbeat();
    Bytes confirm = bench.sim.TakeDue(bench.clock.Now()).at(0);
    Bytes fromOther = confirm;
    // The sender's address starts at byte 6, after the destination. Only this field differs from
    // the real confirm.
    sim::PutMac(fromOther, 6, kGigle);
    // The unchanged confirm comes in on a different host interface and must be refused for that
    // reason alone.
    EXPECT_FALSE(Indicate(pulse, CMACAddress(0x02, 0, 0, 0, 0, 2), confirm));
    EXPECT_FALSE(Indicate(pulse, kHost, fromOther));
    EXPECT_FALSE(pulse.Complete());
    // The same confirm is accepted on the right interface, which shows that the earlier refusals
    // were due to the address and the interface. It has to come last, because it completes the
    // task.
    EXPECT_TRUE(Indicate(pulse, kHost, confirm));
    EXPECT_TRUE(pulse.Successful());
}
